// The listener of the HTTP transport and each connection's read loop; what a request gets is
// http_router.cpp's, the sessions are http_sessions.h's and the writes http_connection.h's.
#include "transport/http_server_impl.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>

#include <cerrno>

namespace tessaly::mcp::http_transport {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// A connection that has not yet made an allowed request has a short time for it, and gives way
// (oldest first) when the table, or its peer's share of it, is full.
constexpr std::chrono::seconds kFirstRequestTimeout{10};
// After an accept fails for want of descriptors or memory, accepting rests this long.
constexpr std::chrono::milliseconds kAcceptPause{250};
constexpr std::chrono::seconds kShutdownGrace{2};
// A request's header section, and a chunked body's trailer.
constexpr std::size_t kHeaderLimitBytes = 64 * 1024;
// After a refused request, what the client still sends is read and dropped for this long, up to
// this many bytes, before the connection closes.
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::size_t kLingerBytes = 64u * 1024 * 1024;

}  // namespace

HttpServer::HttpServer(tcp::acceptor acceptor, HandlerFactory factory, HttpOptions options)
    : impl_(std::make_shared<Impl>(std::move(acceptor), std::move(factory), std::move(options))) {}

HttpServer::~HttpServer() { shutdown(); }

void HttpServer::start() { asio::co_spawn(impl_->acceptor.get_executor(), impl_->accept_loop(), asio::detached); }

void HttpServer::shutdown() {
  auto& impl = *impl_;
  if (impl.shutting_down) return;
  impl.shutting_down = true;
  boost::system::error_code ignored;
  impl.acceptor.close(ignored);
  impl.deadlines.stop();
  impl.shutdown_event.set();
  // Calls end with their sessions; their clients get an error reply where one can still reach them.
  impl.sessions.end_all(jsonrpc::kServerStopping);
  for (const auto& conn : impl.connections) {
    if (conn->idle) conn->socket.shutdown(tcp::socket::shutdown_both, ignored), conn->socket.cancel(ignored);
  }
  if (impl.connections.empty()) {
    impl.closed.set();
    return;
  }
  // A client that stops reading must not hold the shutdown: what is still open after the grace
  // time is closed.
  auto timer = std::make_shared<asio::steady_timer>(impl.acceptor.get_executor(), kShutdownGrace);
  timer->async_wait([weak = std::weak_ptr<Impl>(impl_), timer](boost::system::error_code) {
    auto alive = weak.lock();
    if (!alive) return;
    for (const auto& conn : alive->connections) conn->close();
  });
}

asio::awaitable<void> HttpServer::wait_closed() { co_await impl_->closed.wait(); }

tcp::endpoint HttpServer::local_endpoint() const { return impl_->acceptor.local_endpoint(); }

std::size_t HttpServer::session_count() const { return impl_->sessions.size(); }

asio::awaitable<void> HttpServer::Impl::accept_loop() {
  auto self = shared_from_this();
  asio::steady_timer pause(acceptor.get_executor());
  while (!shutting_down) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (shutting_down || ec == asio::error::operation_aborted) break;
      // Out of descriptors (or memory): the pending connection stays in the backlog and every
      // accept fails again at once, so rest instead of spinning.
      if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
          ec.value() == ENFILE) {
        ++accept_pauses;
        pause.expires_after(kAcceptPause);
        boost::system::error_code ignored;
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      }
      continue;
    }
    boost::system::error_code peer_ec;
    const auto remote = socket.remote_endpoint(peer_ec);
    std::string peer = peer_ec ? std::string() : remote.address().to_string();
    if (!make_room(peer)) continue;  // the socket closes as it goes out of scope
    // Replies go out as soon as they are written: no waiting for the client's delayed ACK.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    // Writes are tried at once and fall back to waiting (write_all); reads wait as before.
    socket.non_blocking(true, ignored);
    auto conn = std::make_shared<Connection>(std::move(socket), deadlines);
    conn->peer = std::move(peer);
    ++per_peer[conn->peer];
    connections.insert(conn);
    asio::co_spawn(acceptor.get_executor(), run_connection(conn), asio::detached);
  }
}

bool HttpServer::Impl::make_room(const std::string& peer) {
  const bool peer_full = per_peer[peer] >= options.max_connections_per_peer;
  if (!peer_full && connections.size() < options.max_connections) return true;
  // The oldest idle connection (of this peer when it is the peer that is full) that never made
  // an allowed request gives way: idle strangers cannot lock the real client out.
  std::shared_ptr<Connection> oldest;
  for (const auto& conn : connections)
    if (!conn->proven && conn->idle && (!peer_full || conn->peer == peer) &&
        (!oldest || conn->accepted_at < oldest->accepted_at))
      oldest = conn;
  if (!oldest) return false;
  oldest->close();        // its reader ends and removes it
  oldest->proven = true;  // not chosen twice
  if (--per_peer[oldest->peer] == 0) per_peer.erase(oldest->peer);
  oldest->peer_counted = false;
  return true;
}

void HttpServer::Impl::connection_done(const std::shared_ptr<Connection>& conn) {
  conn->close();
  if (conn->peer_counted) {
    conn->peer_counted = false;
    if (--per_peer[conn->peer] == 0) per_peer.erase(conn->peer);
  }
  connections.erase(conn);
  if (shutting_down && connections.empty()) closed.set();
}

// A client that writes its whole request before it reads (an oversized body, a header past the
// limit) is still sending when its answer goes out. Closed over unread bytes, the connection
// sends a reset, which can take the answer from the client before it is read. So the sending
// side is shut first, and what still comes is read and dropped, within a bound of time and bytes.
namespace {

asio::awaitable<void> linger(Connection& conn) {
  boost::system::error_code ec;
  conn.socket.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) co_return;
  conn.idle = true;         // nothing owed: a shutdown of the server ends it at once
  conn.limit(kLingerTime);  // the sweep closes the socket, which ends the read
  std::array<char, 16 * 1024> scratch;
  for (std::size_t dropped = 0; dropped < kLingerBytes;) {
    const std::size_t n =
        co_await conn.socket.async_read_some(asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    dropped += n;
  }
  conn.unlimit();
}

}  // namespace

asio::awaitable<void> HttpServer::Impl::run_connection(std::shared_ptr<Connection> conn) {
  auto self = shared_from_this();
  // The parser's header limit does not cover a chunked body's trailer, which it holds whole before
  // it reads the fields, and a trailer field longer than a field may be (64 KiB) throws from
  // within the read, which ends the process. What the buffer may hold unparsed bounds both: the
  // body is taken from it as it comes, a header section or trailer stays until it is whole.
  beast::flat_buffer buffer(kHeaderLimitBytes);
  while (!shutting_down) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(options.max_body_bytes);
    parser.header_limit(kHeaderLimitBytes);
    conn->idle = true;
    conn->limit(conn->proven ? options.header_timeout
                             : std::min<Clock::duration>(options.header_timeout, kFirstRequestTimeout));
    boost::system::error_code ec;
    co_await http::async_read(conn->socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    conn->idle = false;
    conn->unlimit();
    // A request the parser refuses is answered before the connection closes; one cut short by
    // the client or by its time limit has nobody to answer.
    const bool refused = ec && ec.category() == http::make_error_code(http::error::end_of_stream).category() &&
                         ec != http::error::end_of_stream && ec != http::error::partial_message;
    if (refused) {
      Request req;
      req.version(11);
      req.keep_alive(false);
      auto response = ec == http::error::body_limit
                          ? make_response(req, http::status::payload_too_large, "Payload Too Large",
                                          "text/plain; charset=utf-8", std::nullopt)
                      : ec == http::error::header_limit || ec == http::error::buffer_overflow
                          ? make_response(req, http::status::request_header_fields_too_large,
                                          "Request Header Fields Too Large", "text/plain; charset=utf-8", std::nullopt)
                          : make_response(req, http::status::bad_request, "Bad Request: " + ec.message(),
                                          "text/plain; charset=utf-8", std::nullopt);
      co_await write_response(*conn, std::move(response));
      co_await linger(*conn);
      break;
    }
    if (ec) break;
    Request req = parser.release();
    bool keep_alive = false;
    try {
      keep_alive = co_await handle(*conn, req);
    } catch (const std::exception&) {
      keep_alive = false;
    }
    if (!keep_alive) break;
  }
  connection_done(conn);
}

}  // namespace tessaly::mcp::http_transport
