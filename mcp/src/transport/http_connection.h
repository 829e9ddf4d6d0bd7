#pragma once
// One connection of the HTTP transport and what is written on it: the socket with its read and
// write time limits (kept for every connection by one Deadlines timer), whole responses in one
// write where the socket takes them, and event streams (the header, chunks, the last chunk).

#include "protocol/reply_text.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tessaly::mcp::http_transport {

using Clock = std::chrono::steady_clock;
using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

inline constexpr const char* kSessionHeader = "Mcp-Session-Id";
// The reconnection hint every event stream opens with (milliseconds).
inline constexpr const char* kRetryHint = "retry: 3000\n\n";
inline const std::string kKeepAlive = ": keep-alive\n\n";

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct Connection;

// The time limits of every connection's reads and writes, kept by one timer. Setting a limit only
// stores a time: the timer is moved only when the new limit is earlier than the one it waits for,
// so a request costs no timer syscalls. When the timer fires, connections past their limit are
// closed (their reads or writes end with an error) and it waits for the next earliest limit.
class Deadlines {
 public:
  Deadlines(const asio::any_io_executor& executor, const std::set<std::shared_ptr<Connection>>& connections)
      : timer_(executor), connections_(connections) {}
  void set(Connection& conn, Clock::duration limit);
  static void clear(Connection& conn);
  // No more limits: the shutdown's own grace time bounds what is left.
  void stop() {
    stopped_ = true;
    armed_at_ = Clock::time_point::max();
    timer_.cancel();
  }

 private:
  void arm(Clock::time_point at);
  void sweep();

  asio::steady_timer timer_;
  const std::set<std::shared_ptr<Connection>>& connections_;
  Clock::time_point armed_at_ = Clock::time_point::max();
  bool stopped_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct Connection {
  Connection(tcp::socket s, Deadlines& d) : socket(std::move(s)), deadlines(d) {}
  tcp::socket socket;
  Deadlines& deadlines;
  Clock::time_point deadline = Clock::time_point::max();
  bool idle = true;     // waiting for the next request
  bool proven = false;  // it made an allowed request (with the bearer token when one is set)
  bool peer_counted = true;
  std::string peer;
  Clock::time_point accepted_at = Clock::now();
  void limit(Clock::duration d) { deadlines.set(*this, d); }
  void unlimit() { Deadlines::clear(*this); }
  void close() {
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }
};

void add_cors(boost::beast::http::fields& fields, const std::optional<std::string>& cors_origin);
Response make_response(const Request& req, boost::beast::http::status status, std::string body,
                       const char* content_type, const std::optional<std::string>& cors_origin);
Response json_response(const Request& req, boost::beast::http::status status, std::string body,
                       const std::optional<std::string>& cors_origin);
// The whole response in one write (one system call for a small one); true when the connection
// may carry another request.
asio::awaitable<bool> write_response(Connection& conn, Response res);
// The same with the body given in pieces (a reply whose large answer is never joined into one
// string), sent with its length; the response's own body is empty.
asio::awaitable<bool> write_response(Connection& conn, Response res, ReplyText body);
// The request's Accept header names the type.
bool accepts(const Request& req, std::string_view type);

boost::beast::http::response<boost::beast::http::empty_body> sse_header(const Request& req,
                                                                        const std::optional<std::string>& cors_origin,
                                                                        const std::optional<std::string>& session_id);
// One "message" event with the text as its data, after `before` (the reconnection hint).
std::string sse_event(std::string data, std::string_view before = {});

// An event stream: the header with the reconnection hint, then chunks, then the last chunk.
class SseWriter {
 public:
  explicit SseWriter(Connection& conn) : conn_(conn) {}

  asio::awaitable<bool> begin(const Request& req, const std::optional<std::string>& cors_origin,
                              const std::optional<std::string>& session_id);
  asio::awaitable<bool> send(const std::string& text);
  // The last event and the end of the stream, in one write.
  asio::awaitable<bool> finish(const std::string& text);
  asio::awaitable<bool> end();

 private:
  Connection& conn_;
};

// Completes when the client has closed its side of the connection. A client that sends more
// while it waits (pipelining) is not watched further.
asio::awaitable<void> client_gone(Connection& conn);

}  // namespace tessaly::mcp::http_transport
