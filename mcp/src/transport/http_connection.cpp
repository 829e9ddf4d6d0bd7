#include "transport/http_connection.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <span>
#include <vector>

#include <sys/socket.h>

namespace tessaly::mcp::http_transport {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::chrono::seconds kWriteTimeout{60};
// How late a connection past its read or write time limit may be closed.
constexpr std::chrono::milliseconds kSweepSlack{10};

// Writes the buffers: at once while the socket takes them (a small reply in one system call, with
// no extra turn of the executor for its completion), the rest asynchronously within the write
// time limit.
template <class Buffers>
asio::awaitable<bool> write_all(Connection& conn, Buffers buffers) {
  const std::size_t total = asio::buffer_size(buffers);
  boost::system::error_code ec;
  std::size_t done = conn.socket.write_some(buffers, ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    ec.clear();
    done = 0;
  }
  if (ec) co_return false;
  if (done == total) co_return true;
  conn.limit(kWriteTimeout);
  auto rest = beast::buffers_suffix<Buffers>(buffers);
  rest.consume(done);
  co_await asio::async_write(conn.socket, rest, asio::redirect_error(asio::use_awaitable, ec));
  conn.unlimit();
  co_return !ec;
}

// The status line and the fields as the library's serializer writes them.
std::string response_head(const Response& res) {
  std::string head;
  head.reserve(192);
  head += res.version() == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  head += std::to_string(res.result_int());
  head += ' ';
  head += res.reason();
  head += "\r\n";
  for (const auto& field : res) {
    head += field.name_string();
    head += ": ";
    head += field.value();
    head += "\r\n";
  }
  head += "\r\n";
  return head;
}

}  // namespace

void Deadlines::set(Connection& conn, Clock::duration limit) {
  if (stopped_) return;
  conn.deadline = Clock::now() + limit;
  if (conn.deadline < armed_at_) arm(conn.deadline);
}

void Deadlines::clear(Connection& conn) { conn.deadline = Clock::time_point::max(); }

void Deadlines::arm(Clock::time_point at) {
  armed_at_ = at;
  timer_.expires_at(at);
  timer_.async_wait([this, alive = std::weak_ptr<bool>(alive_)](boost::system::error_code ec) {
    if (ec || alive.expired()) return;
    sweep();
  });
}

void Deadlines::sweep() {
  armed_at_ = Clock::time_point::max();
  if (stopped_) return;
  const auto now = Clock::now();
  auto next = Clock::time_point::max();
  for (const auto& conn : connections_) {
    if (conn->deadline <= now) {
      conn->deadline = Clock::time_point::max();
      conn->close();
    } else {
      next = std::min(next, conn->deadline);
    }
  }
  // Limits that fall close together are handled in one pass: at most one walk per kSweepSlack.
  if (next != Clock::time_point::max()) arm(std::max(next, now + kSweepSlack));
}

void add_cors(http::fields& fields, const std::optional<std::string>& cors_origin) {
  if (!cors_origin) return;
  fields.set(http::field::access_control_allow_origin, *cors_origin);
  fields.set(http::field::vary, "origin");
}

Response make_response(const Request& req, http::status status, std::string body, const char* content_type,
                       const std::optional<std::string>& cors_origin) {
  Response res{status, req.version()};
  if (content_type) res.set(http::field::content_type, content_type);
  add_cors(res, cors_origin);
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

Response json_response(const Request& req, http::status status, std::string body,
                       const std::optional<std::string>& cors_origin) {
  return make_response(req, status, std::move(body), "application/json", cors_origin);
}

// The whole response in one write (one system call for a small one): head and body side by side,
// the body as one chunk and the last chunk where the response is chunked.
asio::awaitable<bool> write_response(Connection& conn, Response res) {
  if (res.body().empty() && res.result() == http::status::accepted) res.content_length(0);
  const std::string head = response_head(res);
  const std::string& body = res.body();
  std::string chunk_head;
  std::array<asio::const_buffer, 4> buffers{asio::buffer(head)};
  std::size_t count = 1;
  if (res.chunked()) {
    if (!body.empty()) {
      char hex[24];
      const auto end = std::to_chars(hex, hex + sizeof hex, body.size(), 16).ptr;
      chunk_head.assign(hex, end);
      chunk_head += "\r\n";
      buffers[count++] = asio::buffer(chunk_head);
      buffers[count++] = asio::buffer(body);
      buffers[count++] = asio::buffer(std::string_view("\r\n0\r\n\r\n"));
    } else {
      buffers[count++] = asio::buffer(std::string_view("0\r\n\r\n"));
    }
  } else if (!body.empty()) {
    buffers[count++] = asio::buffer(body);
  }
  co_return co_await write_all(conn, std::span(buffers.data(), count)) && res.keep_alive();
}

asio::awaitable<bool> write_response(Connection& conn, Response res, ReplyText body) {
  res.chunked(false);
  res.content_length(body.size());
  const std::string head = response_head(res);
  std::vector<asio::const_buffer> buffers;
  buffers.reserve(body.pieces().size() + 1);
  buffers.push_back(asio::buffer(head));
  for (const auto& piece : body.pieces()) buffers.push_back(asio::buffer(piece));
  co_return co_await write_all(conn, std::span(buffers.data(), buffers.size())) && res.keep_alive();
}

bool accepts(const Request& req, std::string_view type) {
  return req[http::field::accept].find(type) != std::string_view::npos;
}

http::response<http::empty_body> sse_header(const Request& req, const std::optional<std::string>& cors_origin,
                                            const std::optional<std::string>& session_id) {
  http::response<http::empty_body> res{http::status::ok, req.version()};
  res.set(http::field::content_type, "text/event-stream");
  res.set(http::field::cache_control, "no-cache");
  if (session_id) res.set(kSessionHeader, *session_id);
  add_cors(res, cors_origin);
  res.keep_alive(req.keep_alive());
  res.chunked(true);
  return res;
}

// Framed in the reply's own buffer (a long reply leaves room at its end): not copied again.
std::string sse_event(std::string data, std::string_view before) {
  std::string head(before);
  head += "event: message\ndata: ";
  data.insert(0, head);
  data += "\n\n";
  return data;
}

asio::awaitable<bool> SseWriter::begin(const Request& req, const std::optional<std::string>& cors_origin,
                                       const std::optional<std::string>& session_id) {
  auto res = sse_header(req, cors_origin, session_id);
  http::response_serializer<http::empty_body> serializer{res};
  boost::system::error_code ec;
  conn_.limit(kWriteTimeout);
  co_await http::async_write_header(conn_.socket, serializer, asio::redirect_error(asio::use_awaitable, ec));
  conn_.unlimit();
  if (ec) co_return false;
  co_return co_await send(kRetryHint);
}

asio::awaitable<bool> SseWriter::send(const std::string& text) {
  co_return co_await write_all(conn_, http::make_chunk(asio::buffer(text)));
}

asio::awaitable<bool> SseWriter::finish(const std::string& text) {
  co_return co_await write_all(conn_,
                               beast::buffers_cat(http::make_chunk(asio::buffer(text)), http::make_chunk_last()));
}

asio::awaitable<bool> SseWriter::end() { co_return co_await write_all(conn_, http::make_chunk_last()); }

// Completes when the client has closed its side of the connection. A client that sends more
// while it waits (pipelining) is not watched further.
asio::awaitable<void> client_gone(Connection& conn) {
  auto& socket = conn.socket;
  boost::system::error_code ec;
  co_await socket.async_wait(tcp::socket::wait_read, asio::redirect_error(asio::use_awaitable, ec));
  if (!ec) {
    char byte;
    const auto n = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) co_return;
  } else if (ec != asio::error::operation_aborted) {
    co_return;
  }
  asio::steady_timer forever(socket.get_executor(), asio::steady_timer::time_point::max());
  co_await forever.async_wait(asio::use_awaitable);
}

}  // namespace tessaly::mcp::http_transport
