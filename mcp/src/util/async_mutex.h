#pragma once
// A fair (first come, first served) mutex for coroutines on one single-threaded executor: a
// waiter parks on a timer that the unlocking side cancels, handing the lock over directly.
// Both primitives honour asio cancellation: a cancelled wait throws operation_aborted.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <boost/system/system_error.hpp>
#include <deque>
#include <memory>
#include <optional>

namespace tessaly::mcp {

class AsyncMutex {
 public:
  boost::asio::awaitable<void> lock() {
    if (!locked_) {
      locked_ = true;
      co_return;
    }
    auto timer = std::make_shared<boost::asio::steady_timer>(co_await boost::asio::this_coro::executor,
                                                             boost::asio::steady_timer::time_point::max());
    waiters_.push_back(timer);
    boost::system::error_code ec;
    co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    // unlock() hands the lock over by taking the waiter out of the queue; a waiter still queued
    // was woken by the cancellation of its call and must not believe it holds the lock.
    if (const auto it = std::find(waiters_.begin(), waiters_.end(), timer); it != waiters_.end()) {
      waiters_.erase(it);
      throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
  }

  void unlock() {
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    next->cancel();
  }

  // Unlocks when it goes out of scope.
  class Guard {
   public:
    explicit Guard(AsyncMutex& m) : m_(&m) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { m_->unlock(); }

   private:
    AsyncMutex* m_;
  };

 private:
  bool locked_ = false;
  std::deque<std::shared_ptr<boost::asio::steady_timer>> waiters_;
};

// A one-shot event that any number of coroutines can await (single-threaded executor). Its timer
// exists only once someone waits: most events of a request (a call done, an exchange done) are
// set before anyone would wait, and a timer costs a service lookup under a lock to make.
class AsyncEvent {
 public:
  explicit AsyncEvent(boost::asio::any_io_executor ex) : executor_(std::move(ex)) {}
  boost::asio::awaitable<void> wait() {
    if (set_) co_return;
    if (!timer_) timer_.emplace(executor_, boost::asio::steady_timer::time_point::max());
    boost::system::error_code ec;
    co_await timer_->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    // Woken without the event: the waiting call was cancelled.
    if (!set_) throw boost::system::system_error(boost::asio::error::operation_aborted);
  }
  void set() {
    set_ = true;
    if (timer_) timer_->cancel();
  }
  bool is_set() const { return set_; }

 private:
  boost::asio::any_io_executor executor_;
  std::optional<boost::asio::steady_timer> timer_;
  bool set_ = false;
};

}  // namespace tessaly::mcp
