#pragma once
// The inside of HttpServer, shared by its two halves: the listener and the connections' read loop
// (http_transport.cpp), and the routing of each request to its answer (http_router.cpp).

#include "transport/http_connection.h"
#include "transport/http_sessions.h"
#include "transport/http_transport.h"

#include "protocol/jsonrpc.h"
#include "util/async_mutex.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tessaly::mcp::http_transport {

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  Impl(tcp::acceptor a, HandlerFactory f, HttpOptions o)
      : acceptor(std::move(a)),
        factory(std::move(f)),
        options(std::move(o)),
        sessions(options.session_idle_timeout, options.max_sessions, options.clock),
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
  SessionTable sessions;
  std::set<std::shared_ptr<Connection>> connections;
  Deadlines deadlines{acceptor.get_executor(), connections};
  std::shared_ptr<jsonrpc::InFlightBudget> budget = std::make_shared<jsonrpc::InFlightBudget>();
  bool shutting_down = false;
  bool loopback_listener = false;
  AsyncEvent shutdown_event;
  AsyncEvent closed;

  std::map<std::string, std::size_t, std::less<>> per_peer;  // open connections per peer address
  std::size_t accept_pauses = 0;

  // The listener and the connections (http_transport.cpp).
  asio::awaitable<void> accept_loop();
  // True when a connection of the peer may be added, after closing one that gives way if needed.
  bool make_room(const std::string& peer);
  asio::awaitable<void> run_connection(std::shared_ptr<Connection> conn);
  void connection_done(const std::shared_ptr<Connection>& conn);

  // The routes (http_router.cpp). Each gives true when the connection may carry another request.
  asio::awaitable<bool> handle(Connection& conn, Request& req);
  asio::awaitable<bool> handle_mcp(Connection& conn, Request& req, const std::optional<std::string>& cors_origin);
  asio::awaitable<bool> post_mcp(Connection& conn, Request& req, const std::optional<std::string>& cors_origin);
  asio::awaitable<bool> get_stream(Connection& conn, Request& req, std::shared_ptr<Session> session,
                                   const std::optional<std::string>& cors_origin);
  std::shared_ptr<Session> new_session();
  bool cors_allows(const std::string& origin) const {
    if (!options.cors_origins) return false;
    for (const auto& o : *options.cors_origins) {
      if (o == origin) return true;
    }
    return false;
  }
};

}  // namespace tessaly::mcp::http_transport
