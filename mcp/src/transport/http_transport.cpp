#include "transport/http_transport.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <array>
#include <cerrno>
#include <charconv>
#include <map>
#include <set>
#include <span>

#include <sys/socket.h>

#include "util/async_mutex.h"
#include "protocol/jsonrpc.h"
#include "tessaly/common/logging.h"
#include "tessaly/common/secure_compare.h"
#include "util/uuid_text.h"

namespace tessaly::mcp::http_transport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

// A connection that has not yet made an allowed request has a short time for it, and gives way
// (oldest first) when the table, or its peer's share of it, is full.
constexpr std::chrono::seconds kFirstRequestTimeout{10};
// After an accept fails for want of descriptors or memory, accepting rests this long.
constexpr std::chrono::milliseconds kAcceptPause{250};
constexpr std::size_t kMaxRequestsPerSession = 64;
constexpr std::chrono::seconds kWriteTimeout{60};
constexpr std::chrono::seconds kShutdownGrace{2};
// How late a connection past its read or write time limit may be closed.
constexpr std::chrono::milliseconds kSweepSlack{10};
// A session that never went past initialize is given this long before it expires.
constexpr std::chrono::seconds kUnusedSessionTimeout{60};
constexpr const char* kSessionHeader = "Mcp-Session-Id";
constexpr const char* kVersionHeader = "MCP-Protocol-Version";
// The reconnection hint every event stream opens with (milliseconds).
constexpr const char* kRetryHint = "retry: 3000\n\n";

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string new_session_id() { return random_uuid_text(); }

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string error_body(int code, const std::string& message) {
  return jsonrpc::error_reply(nullptr, RpcError{code, message, nullptr});
}

}  // namespace

bool is_loopback_origin(std::string_view origin) {
  std::string_view rest;
  if (origin.rfind("http://", 0) == 0) {
    rest = origin.substr(7);
  } else if (origin.rfind("https://", 0) == 0) {
    rest = origin.substr(8);
  } else {
    return false;
  }
  for (std::string_view host :
       {std::string_view("localhost"), std::string_view("127.0.0.1"), std::string_view("[::1]")}) {
    if (rest.size() < host.size() || rest.substr(0, host.size()) != host) continue;
    const auto tail = rest.substr(host.size());
    if (tail.empty() || (tail[0] == ':' && all_digits(tail.substr(1)))) return true;
  }
  return false;
}

bool constant_time_equal(std::string_view a, std::string_view b) { return common::constant_time_equal(a, b); }

bool is_loopback_host(std::string_view host) {
  // Strip the port: "[::1]:8080", "localhost:8080", "127.0.0.1".
  std::string_view name = host;
  if (!name.empty() && name.front() == '[') {
    const auto close = name.find(']');
    if (close == std::string_view::npos) return false;
    const auto tail = name.substr(close + 1);
    if (!tail.empty() && !(tail[0] == ':' && all_digits(tail.substr(1)))) return false;
    return name.substr(1, close - 1) == "::1";
  }
  if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
    if (!all_digits(name.substr(colon + 1))) return false;
    name = name.substr(0, colon);
  }
  if (iequals(name, "localhost")) return true;
  if (name.size() > 10 && iequals(name.substr(name.size() - 10), ".localhost")) return true;
  boost::system::error_code ec;
  const auto address = asio::ip::make_address_v4(std::string(name), ec);
  return !ec && address.is_loopback();
}

bool bearer_matches(std::string_view authorization, std::string_view token) {
  // The scheme is case-insensitive; one or more spaces separate it from the credentials.
  constexpr std::string_view scheme = "bearer";
  if (authorization.size() <= scheme.size() || !iequals(authorization.substr(0, scheme.size()), scheme) ||
      authorization[scheme.size()] != ' ') {
    return false;
  }
  auto credentials = authorization.substr(scheme.size());
  while (!credentials.empty() && credentials.front() == ' ') credentials.remove_prefix(1);
  return !credentials.empty() && constant_time_equal(credentials, token);
}

bool is_valid_header_value(std::string_view value) {
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
  }
  return true;
}

struct Session {
  std::shared_ptr<jsonrpc::ProtocolSession> protocol;
  Clock::time_point last_active = Clock::now();
  std::size_t streams = 0;  // open server streams
  std::unique_ptr<AsyncEvent> ended;
  bool busy() const { return streams > 0 || protocol->in_flight() > 0; }
  void end(const std::string& reason = jsonrpc::kSessionEnded) {
    protocol->cancel_all(reason);
    ended->set();
  }
};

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

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  Impl(tcp::acceptor a, HandlerFactory f, HttpOptions o)
      : acceptor(std::move(a)),
        factory(std::move(f)),
        options(std::move(o)),
        shutdown_event(acceptor.get_executor()),
        closed(acceptor.get_executor()) {
    budget->limit = options.max_in_flight;
    boost::system::error_code ec;
    const auto local = acceptor.local_endpoint(ec);
    loopback_listener = !ec && local.address().is_loopback();
  }

  tcp::acceptor acceptor;
  HandlerFactory factory;
  HttpOptions options;
  std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions;
  Clock::time_point next_reap{};
  std::set<std::shared_ptr<Connection>> connections;
  Deadlines deadlines{acceptor.get_executor(), connections};
  std::shared_ptr<jsonrpc::InFlightBudget> budget = std::make_shared<jsonrpc::InFlightBudget>();
  bool shutting_down = false;
  bool loopback_listener = false;
  AsyncEvent shutdown_event;
  AsyncEvent closed;

  std::map<std::string, std::size_t, std::less<>> per_peer;  // open connections per peer address
  std::size_t accept_pauses = 0;

  asio::awaitable<void> accept_loop();
  // True when a connection of the peer may be added, after closing one that gives way if needed.
  bool make_room(const std::string& peer);
  asio::awaitable<void> run_connection(std::shared_ptr<Connection> conn);
  asio::awaitable<bool> handle(Connection& conn, Request& req);
  asio::awaitable<bool> handle_mcp(Connection& conn, Request& req, const std::optional<std::string>& cors_origin);
  asio::awaitable<bool> post_mcp(Connection& conn, Request& req, const std::optional<std::string>& cors_origin);
  asio::awaitable<bool> get_stream(Connection& conn, Request& req, const std::optional<std::string>& cors_origin);
  void reap_idle_sessions();
  bool expired(const Session& session, Clock::time_point now) const {
    const auto timeout = session.protocol->past_initialize()
                             ? Clock::duration(options.session_idle_timeout)
                             : std::min<Clock::duration>(kUnusedSessionTimeout, options.session_idle_timeout);
    return !session.busy() && now - session.last_active > timeout;
  }
  // The session named by the header, or none; one that has just expired is ended here, as the
  // walk over the table comes only every so often.
  std::map<std::string, std::shared_ptr<Session>, std::less<>>::iterator find_session(std::string_view id) {
    auto it = sessions.find(id);
    if (it != sessions.end() && expired(*it->second, Clock::now())) {
      it->second->end();
      sessions.erase(it);
      return sessions.end();
    }
    return it;
  }
  bool make_room_for_session();
  std::shared_ptr<Session> new_session();
  void connection_done(const std::shared_ptr<Connection>& conn);
  bool cors_allows(const std::string& origin) const {
    if (!options.cors_origins) return false;
    for (const auto& o : *options.cors_origins) {
      if (o == origin) return true;
    }
    return false;
  }
};

namespace {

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

// The whole response in one write (one system call for a small one): head and body side by side,
// the body as one chunk and the last chunk where the response is chunked.
asio::awaitable<bool> write_response(Connection& conn, Response res) {
  boost::system::error_code ec;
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
std::string sse_event(std::string data, std::string_view before = {}) {
  std::string head(before);
  head += "event: message\ndata: ";
  data.insert(0, head);
  data += "\n\n";
  return data;
}

// An event stream: the header with the reconnection hint, then chunks, then the last chunk.
class SseWriter {
 public:
  explicit SseWriter(Connection& conn) : conn_(conn) {}

  asio::awaitable<bool> begin(const Request& req, const std::optional<std::string>& cors_origin,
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

  asio::awaitable<bool> send(const std::string& text) {
    co_return co_await write_all(conn_, http::make_chunk(asio::buffer(text)));
  }

  // The last event and the end of the stream, in one write.
  asio::awaitable<bool> finish(const std::string& text) {
    co_return co_await write_all(conn_,
                                 beast::buffers_cat(http::make_chunk(asio::buffer(text)), http::make_chunk_last()));
  }

  asio::awaitable<bool> end() { co_return co_await write_all(conn_, http::make_chunk_last()); }

 private:
  Connection& conn_;
};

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

const std::string kKeepAlive = ": keep-alive\n\n";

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
  for (const auto& [id, session] : impl.sessions) session->end(jsonrpc::kServerStopping);
  impl.sessions.clear();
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

asio::awaitable<void> HttpServer::Impl::run_connection(std::shared_ptr<Connection> conn) {
  auto self = shared_from_this();
  beast::flat_buffer buffer;
  while (!shutting_down) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(options.max_body_bytes);
    parser.header_limit(64 * 1024);
    conn->idle = true;
    conn->limit(conn->proven ? options.header_timeout
                             : std::min<Clock::duration>(options.header_timeout, kFirstRequestTimeout));
    boost::system::error_code ec;
    co_await http::async_read(conn->socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    conn->idle = false;
    conn->unlimit();
    if (ec == http::error::body_limit) {
      Request req;
      req.version(11);
      req.keep_alive(false);
      auto response = make_response(req, http::status::payload_too_large, "Payload Too Large",
                                    "text/plain; charset=utf-8", std::nullopt);
      co_await write_response(*conn, std::move(response));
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

asio::awaitable<bool> HttpServer::Impl::handle(Connection& conn, Request& req) {
  std::string_view target(req.target().data(), req.target().size());
  const std::string path(target.substr(0, target.find('?')));
  std::optional<std::string> cors_origin;  // the origin to echo in CORS headers
  // DNS rebinding: a page of another site whose name now points at 127.0.0.1 still sends its own
  // name as Host. A loopback listener serves loopback names only.
  if (loopback_listener) {
    if (const auto it = req.find(http::field::host); it != req.end() && !is_loopback_host(it->value())) {
      auto response = make_response(req, http::status::forbidden, "Forbidden: host not allowed",
                                    "text/plain; charset=utf-8", std::nullopt);
      co_return co_await write_response(conn, std::move(response));
    }
  }
  if (const auto it = req.find(http::field::origin); it != req.end()) {
    const std::string origin(it->value());
    const bool listed = cors_allows(origin);
    if (!listed && !is_loopback_origin(origin)) {
      {
        auto response = make_response(req, http::status::forbidden, "Forbidden: origin not allowed",
                                      "text/plain; charset=utf-8", std::nullopt);
        co_return co_await write_response(conn, std::move(response));
      }
    }
    if (listed) cors_origin = origin;
  }
  // CORS preflight: browsers send it without credentials.
  if (req.method() == http::verb::options && options.cors_origins &&
      req.find(http::field::access_control_request_method) != req.end()) {
    Response res{http::status::ok, req.version()};
    if (cors_origin) {
      add_cors(res, cors_origin);
      res.set(http::field::access_control_allow_methods, "*");
      res.set(http::field::access_control_allow_headers, "*");
    }
    res.keep_alive(req.keep_alive());
    res.prepare_payload();
    co_return co_await write_response(conn, std::move(res));
  }
  if (path == "/health") {
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      auto res = make_response(req, http::status::method_not_allowed, "", nullptr, cors_origin);
      res.set(http::field::allow, "GET,HEAD");
      co_return co_await write_response(conn, std::move(res));
    }
    auto res = make_response(req, http::status::ok, "ok", "text/plain; charset=utf-8", cors_origin);
    if (req.method() == http::verb::head) {
      res.body().clear();
      res.content_length(2);
    }
    co_return co_await write_response(conn, std::move(res));
  }
  if (options.bearer_token) {
    const std::string_view authorization = req[http::field::authorization];
    if (!bearer_matches(authorization, *options.bearer_token)) {
      auto res =
          make_response(req, http::status::unauthorized, "Unauthorized", "text/plain; charset=utf-8", cors_origin);
      res.set(http::field::www_authenticate, "Bearer");
      co_return co_await write_response(conn, std::move(res));
    }
  }
  conn.proven = true;
  if (path == "/mcp" || path.rfind("/mcp/", 0) == 0) co_return co_await handle_mcp(conn, req, cors_origin);
  {
    auto response = make_response(req, http::status::not_found, "", nullptr, cors_origin);
    co_return co_await write_response(conn, std::move(response));
  }
}

// At most a few times per timeout, not on every request: the walk is over the whole table.
void HttpServer::Impl::reap_idle_sessions() {
  const auto now = Clock::now();
  const auto unused_timeout = std::min<Clock::duration>(kUnusedSessionTimeout, options.session_idle_timeout);
  if (now < next_reap) return;
  next_reap = now + std::min<Clock::duration>(std::chrono::seconds(1), unused_timeout / 4);
  for (auto it = sessions.begin(); it != sessions.end();) {
    if (expired(*it->second, now)) {
      it->second->end();
      it = sessions.erase(it);
    } else {
      ++it;
    }
  }
}

// With the table full, the oldest idle session that never went past initialize gives way, so
// that a flood of initialize requests cannot lock out the clients that use their sessions.
bool HttpServer::Impl::make_room_for_session() {
  if (sessions.size() < options.max_sessions) return true;
  auto oldest = sessions.end();
  for (auto it = sessions.begin(); it != sessions.end(); ++it) {
    const auto& session = *it->second;
    if (session.protocol->past_initialize() || session.busy()) continue;
    if (oldest == sessions.end() || session.last_active < oldest->second->last_active) oldest = it;
  }
  if (oldest == sessions.end()) return false;
  oldest->second->end();
  sessions.erase(oldest);
  return true;
}

std::shared_ptr<Session> HttpServer::Impl::new_session() {
  auto session = std::make_shared<Session>();
  session->protocol = std::make_shared<jsonrpc::ProtocolSession>(acceptor.get_executor(), factory(),
                                                                 kMaxRequestsPerSession, !options.stateless, budget);
  session->ended = std::make_unique<AsyncEvent>(acceptor.get_executor());
  return session;
}

asio::awaitable<bool> HttpServer::Impl::handle_mcp(Connection& conn, Request& req,
                                                   const std::optional<std::string>& cors_origin) {
  reap_idle_sessions();
  if (const auto version = req.find(kVersionHeader);
      version != req.end() && !jsonrpc::is_supported_protocol_version(version->value())) {
    auto response = json_response(
        req, http::status::bad_request,
        error_body(-32600, "Bad Request: unsupported MCP-Protocol-Version: " + std::string(version->value())),
        cors_origin);
    co_return co_await write_response(conn, std::move(response));
  }
  if (req.method() == http::verb::post) co_return co_await post_mcp(conn, req, cors_origin);
  if (req.method() == http::verb::get || req.method() == http::verb::delete_) {
    if (options.stateless) {
      auto res = make_response(req, http::status::method_not_allowed, "", nullptr, cors_origin);
      res.set(http::field::allow, "POST");
      co_return co_await write_response(conn, std::move(res));
    }
    const auto sid = req.find(kSessionHeader);
    if (sid == req.end()) {
      {
        auto response = json_response(req, http::status::bad_request,
                                      error_body(-32600, "Bad Request: missing Mcp-Session-Id"), cors_origin);
        co_return co_await write_response(conn, std::move(response));
      }
    }
    const auto session = find_session(sid->value());
    if (session == sessions.end()) {
      {
        auto response =
            json_response(req, http::status::not_found, error_body(-32001, "Session not found"), cors_origin);
        co_return co_await write_response(conn, std::move(response));
      }
    }
    if (req.method() == http::verb::delete_) {
      session->second->end();
      sessions.erase(session);
      {
        auto response = make_response(req, http::status::ok, "", nullptr, cors_origin);
        co_return co_await write_response(conn, std::move(response));
      }
    }
    co_return co_await get_stream(conn, req, cors_origin);
  }
  auto res = make_response(req, http::status::method_not_allowed, "", nullptr, cors_origin);
  res.set(http::field::allow, options.stateless ? "POST" : "GET,POST,DELETE");
  co_return co_await write_response(conn, std::move(res));
}

asio::awaitable<bool> HttpServer::Impl::get_stream(Connection& conn, Request& req,
                                                   const std::optional<std::string>& cors_origin) {
  if (!accepts(req, "text/event-stream")) {
    {
      auto response =
          json_response(req, http::status::not_acceptable,
                        error_body(-32600, "Not Acceptable: client must accept text/event-stream"), cors_origin);
      co_return co_await write_response(conn, std::move(response));
    }
  }
  auto session = sessions.find(std::string_view(req[kSessionHeader]))->second;
  ++session->streams;
  SseWriter sse(conn);
  bool ok = co_await sse.begin(req, cors_origin, std::nullopt);
  asio::steady_timer timer(acceptor.get_executor());
  while (ok && !session->ended->is_set() && !shutting_down) {
    timer.expires_after(options.keep_alive);
    const auto which = co_await (session->ended->wait() || shutdown_event.wait() ||
                                 timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (which.index() != 2) break;
    ok = co_await sse.send(kKeepAlive);
  }
  if (ok) co_await sse.end();
  --session->streams;
  session->last_active = Clock::now();
  co_return false;  // a server stream's connection is not reused
}

asio::awaitable<bool> HttpServer::Impl::post_mcp(Connection& conn, Request& req,
                                                 const std::optional<std::string>& cors_origin) {
  auto incoming = jsonrpc::parse_incoming(req.body());
  if (!incoming.invalid_reply.empty() ||
      (!incoming.batch && incoming.messages.front().kind == jsonrpc::Message::Kind::Invalid)) {
    std::string body =
        incoming.invalid_reply.empty() ? incoming.messages.front().invalid_reply : incoming.invalid_reply;
    auto response = json_response(req, http::status::bad_request, std::move(body), cors_origin);
    co_return co_await write_response(conn, std::move(response));
  }
  std::shared_ptr<Session> session;
  std::optional<std::string> new_session_id_header;
  if (options.stateless) {
    session = new_session();
  } else if (const auto sid = req.find(kSessionHeader); sid != req.end()) {
    const auto found = find_session(sid->value());
    if (found == sessions.end()) {
      auto response = json_response(req, http::status::not_found, error_body(-32001, "Session not found"), cors_origin);
      co_return co_await write_response(conn, std::move(response));
    }
    session = found->second;
  } else {
    if (incoming.batch || !jsonrpc::is_initialize_request(incoming.messages.front())) {
      auto response = json_response(req, http::status::bad_request,
                                    error_body(-32600, "Bad Request: missing Mcp-Session-Id"), cors_origin);
      co_return co_await write_response(conn, std::move(response));
    }
    if (!make_room_for_session()) {
      auto response = json_response(req, http::status::service_unavailable,
                                    error_body(jsonrpc::kServerBusy, "Too many sessions"), cors_origin);
      co_return co_await write_response(conn, std::move(response));
    }
    session = new_session();
    const auto id = new_session_id();
    sessions.emplace(id, session);
    new_session_id_header = id;
  }
  session->last_active = Clock::now();

  auto exchange = session->protocol->receive(std::move(incoming));
  if (exchange->session_error()) {
    auto response = json_response(req, http::status::bad_request,
                                  error_body(-32600, "Bad Request: " + *exchange->session_error()), cors_origin);
    co_return co_await write_response(conn, std::move(response));
  }
  if (!exchange->has_requests()) {
    // Notifications and responses only: accepted; a refused message (a batch where batches are
    // not spoken, an unreadable element) answers its error.
    const auto text = exchange->take_reply_text();
    auto response = text.empty() ? make_response(req, http::status::accepted, "", nullptr, cors_origin)
                                 : json_response(req, http::status::bad_request, text, cors_origin);
    co_return co_await write_response(conn, std::move(response));
  }
  if (exchange->busy()) {
    auto response = json_response(req, http::status::service_unavailable, exchange->take_reply_text(), cors_origin);
    co_return co_await write_response(conn, std::move(response));
  }

  // The calls belong to this connection: when the client goes away before they answer, they
  // are cancelled and their slots freed at once. Calls cancelled otherwise (their session ended,
  // the server stops, the client cancelled them) still answer this request, with the reason.
  const bool stream = accepts(req, "text/event-stream");
  // Most calls answer within one turn of the executor: let them, before arming the watches.
  if (!exchange->is_done()) co_await asio::post(acceptor.get_executor(), asio::use_awaitable);
  if (!stream) {
    // (named results: g++ 12 mishandles temporaries of a co_await inside a condition)
    if (!exchange->is_done()) {
      const auto which = co_await (exchange->wait() || client_gone(conn) || shutdown_event.wait());
      if (which.index() == 1) {
        session->protocol->cancel(*exchange);
        co_return false;
      }
      if (which.index() == 2) session->protocol->cancel(*exchange, jsonrpc::kServerStopping);
    }
    session->last_active = Clock::now();
    auto res = json_response(req, http::status::ok, exchange->take_reply_text(true), cors_origin);
    if (new_session_id_header) res.set(kSessionHeader, *new_session_id_header);
    co_return co_await write_response(conn, std::move(res));
  }
  // An event stream. A reply that is ready before the first keep-alive is due goes out with the
  // header in one write; a longer call gets the header, then keep-alive comments.
  asio::steady_timer timer(acceptor.get_executor());
  std::size_t first = 0;  // which wait ended first: 0 the calls, 1 the client, 2 shutdown, 3 keep-alive
  if (!exchange->is_done()) {
    timer.expires_after(options.keep_alive);
    const auto which = co_await (exchange->wait() || client_gone(conn) || shutdown_event.wait() ||
                                 timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    first = which.index();
  }
  if (first == 1) {
    session->protocol->cancel(*exchange);
    co_return false;
  }
  if (first == 2) session->protocol->cancel(*exchange, jsonrpc::kServerStopping);
  if (first != 3) {
    session->last_active = Clock::now();
    http::response<http::string_body> res{http::status::ok, req.version()};
    for (const auto& field : sse_header(req, cors_origin, new_session_id_header))
      res.set(field.name_string(), field.value());
    res.keep_alive(req.keep_alive());
    res.chunked(true);
    res.body() = sse_event(exchange->take_reply_text(true), kRetryHint);
    co_return co_await write_response(conn, std::move(res));
  }
  SseWriter sse(conn);
  bool ok = co_await sse.begin(req, cors_origin, new_session_id_header);
  while (ok && !exchange->is_done()) {
    timer.expires_after(options.keep_alive);
    const auto which = co_await (exchange->wait() || client_gone(conn) || shutdown_event.wait() ||
                                 timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (which.index() == 0) break;
    if (which.index() == 1) {
      ok = false;
    } else if (which.index() == 2) {
      session->protocol->cancel(*exchange, jsonrpc::kServerStopping);
      break;
    } else {
      ok = co_await sse.send(kKeepAlive);
    }
  }
  session->last_active = Clock::now();
  if (!ok) {
    session->protocol->cancel(*exchange);  // the client has gone
    co_return false;
  }
  ok = co_await sse.finish(sse_event(exchange->take_reply_text(true)));
  co_return ok&& req.keep_alive();
}

}  // namespace tessaly::mcp::http_transport
