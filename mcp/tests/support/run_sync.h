#pragma once
// Runs one coroutine on a test's io_context until it completes, and gives its result.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <exception>
#include <optional>

namespace tessaly::mcp::testing {

template <class T>
T run_sync(boost::asio::io_context& ioc, boost::asio::awaitable<T> task) {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  boost::asio::co_spawn(
      ioc, [&]() -> boost::asio::awaitable<void> { result.emplace(co_await std::move(task)); },
      [&](std::exception_ptr e) {
        error = e;
        done = true;
      });
  ioc.restart();
  while (!done) {
    ioc.run_one_for(std::chrono::milliseconds(50));
    if (ioc.stopped()) ioc.restart();
  }
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

// Lets the io_context handle what is ready for a moment (events arriving on a socket, say).
inline void run_for(boost::asio::io_context& ioc, std::chrono::milliseconds d) {
  ioc.restart();
  ioc.run_for(d);
}

// Runs what is ready now, and what that makes ready, without waiting for anything: a task just
// spawned reaches its first wait (a subscription, say), published events reach their readers.
inline void run_ready(boost::asio::io_context& ioc) {
  ioc.restart();
  ioc.poll();
}

// Runs the io_context until it has no work left: every timer fired or cancelled, every task
// ended. What a test then finds is all there will be, with no guess at how long to wait.
inline void run_all(boost::asio::io_context& ioc) {
  ioc.restart();
  ioc.run();
}

// Runs the io_context until done() holds or the limit passes (a loaded machine, a sanitizer
// build): tests wait for a state instead of guessing how long it takes.
template <typename Done>
void run_until(boost::asio::io_context& ioc, Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  ioc.restart();
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    ioc.run_one_for(std::chrono::milliseconds(5));
    if (ioc.stopped()) ioc.restart();
  }
}

}  // namespace tessaly::mcp::testing
