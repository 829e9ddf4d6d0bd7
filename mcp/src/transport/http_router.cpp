// The routes of the HTTP transport: the access checks every request passes (host, origin, CORS
// preflight, bearer token), /health, and POST, GET and DELETE on /mcp with their sessions, the
// replies as JSON or as event streams, and the cancellation of calls whose client has gone.
#include "transport/http_access.h"
#include "transport/http_server_impl.h"

#include "util/uuid_text.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

// g++ 12 takes asio's own allocation of coroutine frames (its recycling operator new and delete,
// a matching pair) for a mismatched one once it inlines them into these routes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace tessaly::mcp::http_transport {

namespace http = boost::beast::http;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

constexpr std::size_t kMaxRequestsPerSession = 64;
constexpr const char* kVersionHeader = "MCP-Protocol-Version";

std::string new_session_id() { return random_uuid_text(); }

std::string error_body(int code, const std::string& message) {
  return jsonrpc::error_reply(nullptr, RpcError{code, message, nullptr});
}

// Whether a browser sends this request only after a CORS preflight. A POST of JSON always waits
// for one; a POST of anything else (plain text, a form, a body of no type) may go without. A GET
// or HEAD goes without one unless it carries a header beyond the safelisted ones, as the session
// header is; /health is open to any page all the same: it runs nothing and tells only "ok". Every
// other method waits for a preflight.
bool sent_after_a_preflight(const Request& req, const std::string& path) {
  switch (req.method()) {
    case http::verb::post: {
      const auto type = req.find(http::field::content_type);
      return type != req.end() && is_json_media_type(type->value());
    }
    case http::verb::get:
    case http::verb::head: return path == "/health" || req.find(kSessionHeader) != req.end();
    default: return true;
  }
}

}  // namespace

asio::awaitable<bool> HttpServer::Impl::handle(Connection& conn, Request& req) {
  std::string_view target(req.target().data(), req.target().size());
  const std::string path(target.substr(0, target.find('?')));
  std::optional<std::string> cors_origin;  // the origin to echo in CORS headers
  // HTTP/1.1 refuses a request with more than one Host header: it names no single host, and
  // checking one of them would let the other pass unchecked. Two Origin headers likewise name no
  // single page.
  for (const auto& [field, text] : {std::pair{http::field::host, "Bad Request: more than one Host header"},
                                    std::pair{http::field::origin, "Bad Request: more than one Origin header"}}) {
    if (req.count(field) > 1) {
      auto response = make_response(req, http::status::bad_request, text, "text/plain; charset=utf-8", std::nullopt);
      response.keep_alive(false);
      co_return co_await write_response(conn, std::move(response));
    }
  }
  // HTTP/1.1 requires Host (HTTP/1.0 did not have it): without one the request names no host to
  // check, and would pass the loopback check below unchecked.
  if (req.version() >= 11 && req.find(http::field::host) == req.end()) {
    auto response = make_response(req, http::status::bad_request, "Bad Request: no Host header",
                                  "text/plain; charset=utf-8", std::nullopt);
    response.keep_alive(false);
    co_return co_await write_response(conn, std::move(response));
  }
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
    // A page of an unlisted origin (another port of this machine) can still have its browser send
    // a "simple" request, which goes without a preflight: a GET, or a POST of plain text, of a form
    // or of a body of no type, with no header of its own. It is refused before anything runs. What
    // is served is what a browser sends only after a preflight, which this server grants to listed
    // origins alone: a POST of JSON, a GET that names its session, any other method.
    if (!listed && !sent_after_a_preflight(req, path)) {
      auto response = make_response(req, http::status::forbidden, "Forbidden: origin not allowed for this request",
                                    "text/plain; charset=utf-8", std::nullopt);
      co_return co_await write_response(conn, std::move(response));
    }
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

std::shared_ptr<Session> HttpServer::Impl::new_session() {
  auto session = std::make_shared<Session>();
  session->protocol = std::make_shared<jsonrpc::ProtocolSession>(acceptor.get_executor(), factory(),
                                                                 kMaxRequestsPerSession, !options.stateless, budget);
  session->ended = std::make_unique<AsyncEvent>(acceptor.get_executor());
  return session;
}

asio::awaitable<bool> HttpServer::Impl::handle_mcp(Connection& conn, Request& req,
                                                   const std::optional<std::string>& cors_origin) {
  sessions.reap_idle();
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
    const auto session = sessions.find(sid->value());
    if (!session) {
      {
        auto response =
            json_response(req, http::status::not_found, error_body(-32001, "Session not found"), cors_origin);
        co_return co_await write_response(conn, std::move(response));
      }
    }
    if (req.method() == http::verb::delete_) {
      sessions.remove(sid->value());
      {
        auto response = make_response(req, http::status::ok, "", nullptr, cors_origin);
        co_return co_await write_response(conn, std::move(response));
      }
    }
    co_return co_await get_stream(conn, req, session, cors_origin);
  }
  auto res = make_response(req, http::status::method_not_allowed, "", nullptr, cors_origin);
  res.set(http::field::allow, options.stateless ? "POST" : "GET,POST,DELETE");
  co_return co_await write_response(conn, std::move(res));
}

asio::awaitable<bool> HttpServer::Impl::get_stream(Connection& conn, Request& req, std::shared_ptr<Session> session,
                                                   const std::optional<std::string>& cors_origin) {
  if (!accepts(req, "text/event-stream")) {
    {
      auto response =
          json_response(req, http::status::not_acceptable,
                        error_body(-32600, "Not Acceptable: client must accept text/event-stream"), cors_origin);
      co_return co_await write_response(conn, std::move(response));
    }
  }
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
  sessions.touch(*session);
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
    session = sessions.find(sid->value());
    if (!session) {
      auto response = json_response(req, http::status::not_found, error_body(-32001, "Session not found"), cors_origin);
      co_return co_await write_response(conn, std::move(response));
    }
  } else {
    if (incoming.batch || !jsonrpc::is_initialize_request(incoming.messages.front())) {
      auto response = json_response(req, http::status::bad_request,
                                    error_body(-32600, "Bad Request: missing Mcp-Session-Id"), cors_origin);
      co_return co_await write_response(conn, std::move(response));
    }
    if (!sessions.make_room()) {
      auto response = json_response(req, http::status::service_unavailable,
                                    error_body(jsonrpc::kServerBusy, "Too many sessions"), cors_origin);
      co_return co_await write_response(conn, std::move(response));
    }
    session = new_session();
    const auto id = new_session_id();
    sessions.add(id, session);
    new_session_id_header = id;
  }
  sessions.touch(*session);

  auto exchange = session->protocol->receive(std::move(incoming));
  if (exchange->session_error()) {
    auto response = json_response(req, http::status::bad_request,
                                  error_body(-32600, "Bad Request: " + *exchange->session_error()), cors_origin);
    co_return co_await write_response(conn, std::move(response));
  }
  if (!exchange->has_requests()) {
    // Notifications and responses only: accepted; a refused message (a batch where batches are
    // not spoken, an unreadable element) answers its error.
    auto text = exchange->take_reply_text().str();
    auto response = text.empty() ? make_response(req, http::status::accepted, "", nullptr, cors_origin)
                                 : json_response(req, http::status::bad_request, std::move(text), cors_origin);
    co_return co_await write_response(conn, std::move(response));
  }
  if (exchange->busy()) {
    auto response =
        json_response(req, http::status::service_unavailable, exchange->take_reply_text().str(), cors_origin);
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
    sessions.touch(*session);
    auto res = json_response(req, http::status::ok, "", cors_origin);
    if (new_session_id_header) res.set(kSessionHeader, *new_session_id_header);
    auto reply = exchange->take_reply_text(true);
    co_return co_await write_response(conn, std::move(res), std::move(reply));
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
    sessions.touch(*session);
    http::response<http::string_body> res{http::status::ok, req.version()};
    for (const auto& field : sse_header(req, cors_origin, new_session_id_header))
      res.set(field.name_string(), field.value());
    res.keep_alive(req.keep_alive());
    res.chunked(true);
    res.body() = sse_event(exchange->take_reply_text(true).str(), kRetryHint);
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
  sessions.touch(*session);
  if (!ok) {
    session->protocol->cancel(*exchange);  // the client has gone
    co_return false;
  }
  ok = co_await sse.finish(sse_event(exchange->take_reply_text(true).str()));
  co_return ok&& req.keep_alive();
}

}  // namespace tessaly::mcp::http_transport
