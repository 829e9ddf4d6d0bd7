#include "transport/http_transport.h"



#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <map>
#include <set>

#include "util/async_mutex.h"
#include "protocol/jsonrpc.h"
#include "tessaly/common/logging.h"
#include "util/uuid_text.h"

namespace tessaly::mcp::http_transport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

constexpr std::size_t kMaxConnections = 1024;
constexpr std::chrono::seconds kWriteTimeout{60};
constexpr const char* kSessionHeader = "Mcp-Session-Id";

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

bool constant_time_equal(std::string_view a, std::string_view b) {
  const std::size_t n = std::max(a.size(), b.size());
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const auto y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

bool is_valid_header_value(std::string_view value) {
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
  }
  return true;
}

struct Session {
  std::shared_ptr<McpBridgeServer> handler;
  Clock::time_point last_active = Clock::now();
  std::size_t busy = 0;  // requests in flight and open streams
  std::unique_ptr<AsyncEvent> ended;
};

struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  bool idle = true;  // waiting for the next request
};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  Impl(tcp::acceptor a, HandlerFactory f, HttpOptions o)
      : acceptor(std::move(a)),
        factory(std::move(f)),
        options(std::move(o)),
        shutdown_event(acceptor.get_executor()),
        closed(acceptor.get_executor()) {}

  tcp::acceptor acceptor;
  HandlerFactory factory;
  HttpOptions options;
  std::map<std::string, std::shared_ptr<Session>> sessions;
  std::set<std::shared_ptr<Connection>> connections;
  std::size_t in_flight = 0;
  bool shutting_down = false;
  AsyncEvent shutdown_event;
  AsyncEvent closed;

  asio::awaitable<void> accept_loop();
  asio::awaitable<void> run_connection(std::shared_ptr<Connection> conn);
  asio::awaitable<bool> handle(Connection& conn, Request& req);
  asio::awaitable<bool> handle_mcp(Connection& conn, Request& req, const std::optional<std::string>& cors_origin);
  asio::awaitable<bool> post_mcp(Connection& conn, Request& req, const std::optional<std::string>& cors_origin);
  asio::awaitable<bool> get_stream(Connection& conn, Request& req, const std::optional<std::string>& cors_origin);
  void reap_idle_sessions();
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

// The answer to a request over the in-flight limit. Built outside the coroutine: g++ 12 destroys
// an aggregate temporary such as RpcError{...} twice when it stands in a coroutine body.
Response busy_response(const Request& req, const json& id, const std::optional<std::string>& cors_origin) {
  const RpcError busy{jsonrpc::kServerBusy, "Too many requests in flight", nullptr};
  return json_response(req, http::status::service_unavailable, jsonrpc::error_reply(id, busy), cors_origin);
}

asio::awaitable<bool> write_response(Connection& conn, Response res) {
  boost::system::error_code ec;
  conn.stream.expires_after(kWriteTimeout);
  if (res.body().empty() && res.result() == http::status::accepted) res.content_length(0);
  co_await http::async_write(conn.stream, res, asio::redirect_error(asio::use_awaitable, ec));
  conn.stream.expires_never();
  co_return !ec && res.keep_alive();
}

bool accepts(const Request& req, std::string_view type) {
  return req[http::field::accept].find(type) != std::string_view::npos;
}

// An event stream: the header once, then chunks, then the last chunk.
class SseWriter {
 public:
  explicit SseWriter(Connection& conn) : conn_(conn) {}

  asio::awaitable<bool> begin(const Request& req, const std::optional<std::string>& cors_origin,
                              const std::optional<std::string>& session_id) {
    http::response<http::empty_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "text/event-stream");
    res.set(http::field::cache_control, "no-cache");
    if (session_id) res.set(kSessionHeader, *session_id);
    add_cors(res, cors_origin);
    res.keep_alive(req.keep_alive());
    res.chunked(true);
    http::response_serializer<http::empty_body> serializer{res};
    boost::system::error_code ec;
    conn_.stream.expires_after(kWriteTimeout);
    co_await http::async_write_header(conn_.stream, serializer, asio::redirect_error(asio::use_awaitable, ec));
    conn_.stream.expires_never();
    co_return !ec;
  }

  asio::awaitable<bool> send(const std::string& text) {
    boost::system::error_code ec;
    conn_.stream.expires_after(kWriteTimeout);
    co_await asio::async_write(conn_.stream, http::make_chunk(asio::buffer(text)),
                               asio::redirect_error(asio::use_awaitable, ec));
    conn_.stream.expires_never();
    co_return !ec;
  }

  asio::awaitable<bool> end() {
    boost::system::error_code ec;
    conn_.stream.expires_after(kWriteTimeout);
    co_await asio::async_write(conn_.stream, http::make_chunk_last(), asio::redirect_error(asio::use_awaitable, ec));
    conn_.stream.expires_never();
    co_return !ec;
  }

 private:
  Connection& conn_;
};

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
  impl.shutdown_event.set();
  for (const auto& conn : impl.connections) {
    if (conn->idle) conn->stream.socket().shutdown(tcp::socket::shutdown_both, ignored), conn->stream.cancel();
  }
  if (impl.connections.empty()) impl.closed.set();
}

asio::awaitable<void> HttpServer::wait_closed() { co_await impl_->closed.wait(); }

tcp::endpoint HttpServer::local_endpoint() const { return impl_->acceptor.local_endpoint(); }

std::size_t HttpServer::session_count() const { return impl_->sessions.size(); }

asio::awaitable<void> HttpServer::Impl::accept_loop() {
  auto self = shared_from_this();
  while (!shutting_down) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (shutting_down || ec == asio::error::operation_aborted) break;
      continue;
    }
    if (connections.size() >= kMaxConnections) continue;  // the socket closes as it goes out of scope
    auto conn = std::make_shared<Connection>(std::move(socket));
    connections.insert(conn);
    asio::co_spawn(acceptor.get_executor(), run_connection(conn), asio::detached);
  }
}

void HttpServer::Impl::connection_done(const std::shared_ptr<Connection>& conn) {
  boost::system::error_code ignored;
  conn->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  conn->stream.close();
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
    conn->stream.expires_after(options.header_timeout);
    boost::system::error_code ec;
    co_await http::async_read(conn->stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    conn->idle = false;
    conn->stream.expires_never();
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
    const std::string_view prefix = "Bearer ";
    const bool ok = authorization.size() > prefix.size() && authorization.substr(0, prefix.size()) == prefix &&
                    constant_time_equal(authorization.substr(prefix.size()), *options.bearer_token);
    if (!ok) {
      auto res =
          make_response(req, http::status::unauthorized, "Unauthorized", "text/plain; charset=utf-8", cors_origin);
      res.set(http::field::www_authenticate, "Bearer");
      co_return co_await write_response(conn, std::move(res));
    }
  }
  if (path == "/mcp" || path.rfind("/mcp/", 0) == 0) co_return co_await handle_mcp(conn, req, cors_origin);
  {
    auto response = make_response(req, http::status::not_found, "", nullptr, cors_origin);
    co_return co_await write_response(conn, std::move(response));
  }
}

void HttpServer::Impl::reap_idle_sessions() {
  const auto now = Clock::now();
  for (auto it = sessions.begin(); it != sessions.end();) {
    if (it->second->busy == 0 && now - it->second->last_active > options.session_idle_timeout) {
      it->second->ended->set();
      it = sessions.erase(it);
    } else {
      ++it;
    }
  }
}

asio::awaitable<bool> HttpServer::Impl::handle_mcp(Connection& conn, Request& req,
                                                   const std::optional<std::string>& cors_origin) {
  reap_idle_sessions();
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
    const auto session = sessions.find(std::string(sid->value()));
    if (session == sessions.end()) {
      {
        auto response =
            json_response(req, http::status::not_found, error_body(-32001, "Session not found"), cors_origin);
        co_return co_await write_response(conn, std::move(response));
      }
    }
    if (req.method() == http::verb::delete_) {
      session->second->ended->set();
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
  auto session = sessions.at(std::string(req[kSessionHeader]));
  ++session->busy;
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
  --session->busy;
  session->last_active = Clock::now();
  co_return false;  // a server stream's connection is not reused
}

asio::awaitable<bool> HttpServer::Impl::post_mcp(Connection& conn, Request& req,
                                                 const std::optional<std::string>& cors_origin) {
  auto message = jsonrpc::parse_message(req.body());
  if (message.kind == jsonrpc::Message::Kind::Invalid) {
    {
      auto response = json_response(req, http::status::bad_request, message.invalid_reply, cors_origin);
      co_return co_await write_response(conn, std::move(response));
    }
  }
  std::shared_ptr<Session> session;
  std::optional<std::string> new_session_id_header;
  if (options.stateless) {
    session = std::make_shared<Session>();
    session->handler = factory();
    session->ended = std::make_unique<AsyncEvent>(acceptor.get_executor());
  } else if (const auto sid = req.find(kSessionHeader); sid != req.end()) {
    const auto found = sessions.find(std::string(sid->value()));
    if (found == sessions.end()) {
      {
        auto response =
            json_response(req, http::status::not_found, error_body(-32001, "Session not found"), cors_origin);
        co_return co_await write_response(conn, std::move(response));
      }
    }
    session = found->second;
  } else {
    if (!jsonrpc::is_initialize_request(message)) {
      {
        auto response = json_response(req, http::status::bad_request,
                                      error_body(-32600, "Bad Request: missing Mcp-Session-Id"), cors_origin);
        co_return co_await write_response(conn, std::move(response));
      }
    }
    if (sessions.size() >= options.max_sessions) {
      {
        auto response = json_response(req, http::status::service_unavailable,
                                      error_body(jsonrpc::kServerBusy, "Too many sessions"), cors_origin);
        co_return co_await write_response(conn, std::move(response));
      }
    }
    session = std::make_shared<Session>();
    session->handler = factory();
    session->ended = std::make_unique<AsyncEvent>(acceptor.get_executor());
    const auto id = new_session_id();
    sessions.emplace(id, session);
    new_session_id_header = id;
  }
  session->last_active = Clock::now();

  if (message.kind != jsonrpc::Message::Kind::Request) {
    co_await jsonrpc::dispatch(*session->handler, message);
    {
      auto response = make_response(req, http::status::accepted, "", nullptr, cors_origin);
      co_return co_await write_response(conn, std::move(response));
    }
  }
  if (in_flight >= options.max_in_flight) {
    {
      auto response = busy_response(req, message.id, cors_origin);
      co_return co_await write_response(conn, std::move(response));
    }
  }

  // The call runs on its own, so a client that goes away mid-call cannot cut it short or leak it:
  // it ends with its own time limits and only its reply is dropped.
  struct Call {
    explicit Call(const asio::any_io_executor& ex) : done(ex) {}
    AsyncEvent done;
    std::string reply;
  };
  auto call = std::make_shared<Call>(acceptor.get_executor());
  ++in_flight;
  ++session->busy;
  asio::co_spawn(
      acceptor.get_executor(),
      [self = shared_from_this(), session, call, message = std::move(message)]() -> asio::awaitable<void> {
        try {
          call->reply = (co_await jsonrpc::dispatch(*session->handler, message)).value_or("");
        } catch (const std::exception& e) {
          call->reply =
              jsonrpc::internal_error_reply(message.id, e.what());
        }
        --self->in_flight;
        --session->busy;
        session->last_active = Clock::now();
        call->done.set();
      },
      asio::detached);

  if (!accepts(req, "text/event-stream")) {
    co_await call->done.wait();
    auto res = json_response(req, http::status::ok, std::move(call->reply), cors_origin);
    if (new_session_id_header) res.set(kSessionHeader, *new_session_id_header);
    co_return co_await write_response(conn, std::move(res));
  }
  // (named results: g++ 12 mishandles temporaries of a co_await inside a condition)
  SseWriter sse(conn);
  bool ok = co_await sse.begin(req, cors_origin, new_session_id_header);
  asio::steady_timer timer(acceptor.get_executor());
  while (ok && !call->done.is_set()) {
    timer.expires_after(options.keep_alive);
    const auto which = co_await (call->done.wait() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (which.index() == 0) break;
    ok = co_await sse.send(kKeepAlive);
  }
  if (!ok) co_return false;  // the client has gone; the call finishes on its own
  const std::string event = "event: message\ndata: " + call->reply + "\n\n";
  ok = co_await sse.send(event);
  if (ok) ok = co_await sse.end();
  co_return ok&& req.keep_alive();
}

}  // namespace tessaly::mcp::http_transport
