#pragma once
// MCP over streamable HTTP: POST /mcp carries one JSON-RPC message (the reply comes as JSON or as
// an event stream with keep-alive comments while a call runs), GET /mcp opens a server stream,
// DELETE /mcp ends a session; /health answers "ok".
//
// Sessions (stateful mode) are named by the Mcp-Session-Id header; each has its own handler
// object from the factory. In stateless mode every request gets a fresh handler.
//
// Safe forms: a request with an Origin that is neither a loopback origin nor an allowed CORS
// origin gets 403; with a bearer token configured, every request but /health must carry
// "Authorization: Bearer <token>" (compared in constant time). Bodies are limited to 16 MiB;
// requests in flight and sessions are bounded, and idle sessions expire.

#include "protocol/request_handler.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::mcp::http_transport {

struct HttpOptions {
  bool stateless = false;
  std::optional<std::vector<std::string>> cors_origins;  // the CORS layer exists when set
  std::optional<std::string> bearer_token;
  std::chrono::milliseconds keep_alive{15000};
  std::chrono::milliseconds session_idle_timeout{std::chrono::minutes(30)};
  std::chrono::milliseconds header_timeout{std::chrono::seconds(30)};
  std::size_t max_sessions = 1024;
  std::size_t max_connections = 1024;
  std::size_t max_connections_per_peer = 512;
  std::size_t max_in_flight = 256;
  std::size_t max_body_bytes = 16u * 1024 * 1024;
  // The clock of session expiry; the steady clock when empty. Connection time limits always run
  // on the steady clock (they are timers).
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// "http://localhost[:port]", "http://127.0.0.1[:port]", "http://[::1][:port]" (http or https).
bool is_loopback_origin(std::string_view origin);
// Compares without leaking where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);
// A value is usable in a header when it has no control characters.
bool is_valid_header_value(std::string_view value);

class HttpServer : public std::enable_shared_from_this<HttpServer> {
 public:
  HttpServer(boost::asio::ip::tcp::acceptor acceptor, HandlerFactory factory, HttpOptions options);
  ~HttpServer();

  void start();
  // Stops accepting, ends server streams and idle connections; calls in progress finish.
  void shutdown();
  // Completes once shutdown has begun and every connection has ended.
  boost::asio::awaitable<void> wait_closed();

  boost::asio::ip::tcp::endpoint local_endpoint() const;
  std::size_t session_count() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tessaly::mcp::http_transport
