// HTTP requests to the MCP endpoint: the bytes of the input are sent on one loopback
// connection to a fresh server, then the client's side is closed. The server must answer only
// with HTTP responses, close the connection once the client has stopped sending, and shut down
// cleanly, whatever the request line, headers and body say.
//
// Byte 0 picks the server's options (stateless, bearer token "fuzz-token", a CORS origin
// "https://app.example") and whether a session is opened first, on a connection of its own:
// then every "@SID@" of the input is replaced by that session's id, so that requests can reach
// a live session. The rest is what the client sends.

#include "support/fuzz_check.h"
#include "support/quiet_logs.h"
#include "support/mcp_handler.h"
#include "transport/http_transport.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace asio = boost::asio;
using asio::ip::tcp;
namespace http_transport = tessaly::mcp::http_transport;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  std::string request(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool open_session = data[0] & 8;

  asio::io_context ioc;
  http_transport::HttpOptions options;
  options.stateless = data[0] & 1;
  if (data[0] & 2) options.bearer_token = "fuzz-token";
  if (data[0] & 4) options.cors_origins = std::vector<std::string>{"https://app.example"};
  options.keep_alive = std::chrono::milliseconds(20);
  options.header_timeout = std::chrono::seconds(2);
  tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  auto server = std::make_shared<http_transport::HttpServer>(
      std::move(acceptor), [&ioc] { return fuzz_support::make_mcp_handler(ioc.get_executor()); }, options);
  server->start();
  const auto endpoint = server->local_endpoint();

  std::string response;
  bool client_done = false;
  tcp::socket socket(ioc);
  asio::co_spawn(
      ioc,
      [&]() -> asio::awaitable<void> {
        boost::system::error_code ec;
        if (open_session) {
          tcp::socket first(ioc);
          co_await first.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
          FUZZ_CHECK(!ec);
          const std::string body =
              R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";
          const std::string initialize =
              "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json, text/event-stream\r\n"
              "Content-Type: application/json\r\nAuthorization: Bearer fuzz-token\r\n"
              "Connection: close\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body;
          co_await asio::async_write(first, asio::buffer(initialize), asio::redirect_error(asio::use_awaitable, ec));
          std::string reply;
          co_await asio::async_read(first, asio::dynamic_buffer(reply), asio::redirect_error(asio::use_awaitable, ec));
          std::string id;
          if (const auto at = reply.find("Mcp-Session-Id: "); at != std::string::npos) {
            id = reply.substr(at + 16, reply.find("\r\n", at) - at - 16);
          }
          for (auto at = request.find("@SID@"); at != std::string::npos; at = request.find("@SID@", at + id.size())) {
            request.replace(at, 5, id);
          }
        }
        co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
        FUZZ_CHECK(!ec);
        co_await asio::async_write(socket, asio::buffer(request), asio::redirect_error(asio::use_awaitable, ec));
        socket.shutdown(tcp::socket::shutdown_send, ec);
        co_await asio::async_read(socket, asio::dynamic_buffer(response),
                                  asio::redirect_error(asio::use_awaitable, ec));
        client_done = true;
      },
      [](std::exception_ptr error) { FUZZ_CHECK(!error); });

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (!client_done && std::chrono::steady_clock::now() < deadline) ioc.run_one_for(std::chrono::milliseconds(20));
  // The server closes the connection after the client's end, unless it is streaming events
  // (a GET stream lasts until the session ends or the client goes away).
  if (!client_done) {
    FUZZ_CHECK(response.find("text/event-stream") != std::string::npos);
    boost::system::error_code ignored;
    socket.close(ignored);
  }
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);

  bool closed = false;
  server->shutdown();
  asio::co_spawn(ioc, server->wait_closed(), [&](std::exception_ptr error) {
    FUZZ_CHECK(!error);
    closed = true;
  });
  while (!closed && std::chrono::steady_clock::now() < deadline) ioc.run_one_for(std::chrono::milliseconds(50));
  FUZZ_CHECK(closed);

  // Beast answers in the version of the request: "HTTP/1.0" or "HTTP/1.1".
  if (!response.empty()) FUZZ_CHECK(response.rfind("HTTP/1.1 ", 0) == 0 || response.rfind("HTTP/1.0 ", 0) == 0);
  return 0;
}
