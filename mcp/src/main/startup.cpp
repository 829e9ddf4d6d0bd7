#include "main/startup.h"

#include "util/uuid_text.h"

#include "util/async_mutex.h"
#include "transport/http_transport.h"
#include "server/server.h"
#include "transport/stdio_transport.h"
#include "memory/memory_store.h"
#include "tessaly/common/json.h"
#include "tessaly/common/logging.h"
#include "api/api_token.h"
#include "api/ws_client.h"
#include "trust/trust_engine.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <csignal>
#include <charconv>
#include <cstdio>
#include <future>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

namespace tessaly::mcp {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = common::logger("tessaly_mcp");
  return logger;
}

const std::shared_ptr<spdlog::logger>& http_log() {
  static const auto logger = common::logger("tessaly_mcp::http_transport");
  return logger;
}

std::string address_text(const tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  const auto port = std::to_string(endpoint.port());
  return address.is_v6() ? "[" + address.to_string() + "]:" + port : address.to_string() + ":" + port;
}

void fatal(const std::string& error) { common::write_stderr("Error: " + debug_quote(error) + "\n"); }

// Completes on Ctrl-C (or SIGTERM, the staged stop of whoever started us) or at the end of
// standard input, whichever comes first. The signal set is made by the caller before it
// announces its address, so a signal sent on seeing that line is never the default kill.
asio::awaitable<void> shutdown_signal(asio::signal_set& signals) {
  const auto executor = co_await asio::this_coro::executor;
  auto stdin_closed = std::make_shared<AsyncEvent>(executor);
  std::thread([executor, weak = std::weak_ptr<AsyncEvent>(stdin_closed)] {
    char byte;
    for (;;) {
      const auto n = ::read(STDIN_FILENO, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
    }
    asio::post(executor, [weak] {
      if (auto e = weak.lock()) e->set();
    });
  }).detach();
  co_await (signals.async_wait(asio::as_tuple(asio::use_awaitable)) || stdin_closed->wait());
  http_log()->info("Shutting down HTTP server...");
}

asio::awaitable<int> serve_http(const AppConfig& config, HandlerFactory factory) {
  const auto executor = co_await asio::this_coro::executor;
  // Connections are descriptors: the soft limit goes up to the hard one before listening.
  if (struct rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  http_transport::HttpOptions options;
  options.stateless = config.stateless;
  if (config.http_token && !config.http_token->empty()) options.bearer_token = config.http_token;
  if (config.cors_origin) {
    std::vector<std::string> usable;
    for (const auto& origin : *config.cors_origin) {
      if (http_transport::is_valid_header_value(origin)) usable.push_back(origin);
    }
    options.cors_origins = std::move(usable);
    http_log()->info("CORS enabled for origins: {}", common::debug_quote_list(*config.cors_origin));
  }

  tcp::resolver resolver(executor);
  boost::system::error_code ec;
  const std::string service = std::to_string(config.port);
  const auto endpoints =
      co_await resolver.async_resolve(config.host, service, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    fatal(ec.message());
    co_return 1;
  }
  if (endpoints.empty()) {
    fatal("could not resolve to any address");
    co_return 1;
  }
  std::optional<tcp::acceptor> acceptor;
  boost::system::error_code bind_error;
  for (const auto& entry : endpoints) {
    tcp::acceptor candidate(executor);
    boost::system::error_code step;
    candidate.open(entry.endpoint().protocol(), step);
    if (!step) candidate.set_option(tcp::acceptor::reuse_address(true), step);
    if (!step) candidate.bind(entry.endpoint(), step);
    if (!step) candidate.listen(asio::socket_base::max_listen_connections, step);
    if (!step) {
      acceptor.emplace(std::move(candidate));
      break;
    }
    bind_error = step;
  }
  if (!acceptor) {
    fatal(bind_error.message());
    co_return 1;
  }
  const auto local = acceptor->local_endpoint(ec);
  if (ec) {
    fatal(ec.message());
    co_return 1;
  }
  asio::signal_set signals(executor);
  signals.add(SIGINT, ec);
  signals.add(SIGTERM, ec);
  const auto address = address_text(local);
  http_log()->info("MCP HTTP server listening on http://{}", address);
  http_log()->info("  MCP endpoint: http://{}/mcp", address);
  http_log()->info("  Health check: http://{}/health", address);
  http_log()->info("  Session mode: {}", config.stateless ? "stateless" : "stateful");

  auto server =
      std::make_shared<http_transport::HttpServer>(std::move(*acceptor), std::move(factory), std::move(options));
  server->start();
  co_await shutdown_signal(signals);
  server->shutdown();
  co_await server->wait_closed();
  co_return 0;
}

// Once serving has ended: the store work handed over before now (the rows of the calls that
// ended last, cancelled ones among them, which do not wait for their rows) is done, and the
// history rows it queued are committed, before the process exits. The serving thread waits for
// it in place (nothing is served any more): a reply posted from the store thread back into the
// context could still be within that post while the context goes.
void write_handed_rows(const AgentServices& agent) {
  auto done = std::make_shared<std::promise<void>>();
  auto written = done->get_future();
  // The stores are held by the caller until the wait ends: the task owns no part of them.
  agent.store_thread->post([memory = agent.memory.get(), trust = agent.trust.get(), done] {
    if (memory) memory->flush();
    // The rows kept while another process held the file: one last try, which waits at most one
    // busy time-out; what the file still refuses is lost (and logged so).
    if (trust) (void)trust->write_unwritten_audit_rows();
    done->set_value();
  });
  written.wait();
}

asio::awaitable<int> run(const AppConfig& config) {
  const auto executor = co_await asio::this_coro::executor;
  log()->info("Connecting to Tessaly at {}", config.ws_url);
  auto bus = EventBus::create(500);
  std::optional<std::string> token = config.token ? config.token : config.readonly_token;
  // Which token applies is logged, never its value.
  if (token) {
    log()->info("API token: {}",
                config.token ? "TESSALY_TOKEN (or --token-file)" : "TESSALY_READONLY_TOKEN (or --readonly-token-file)");
  } else {
    const auto file = ws_client::default_token_file(process_env());
    token = ws_client::read_token_file(file);
    if (token)
      log()->info("API token: the file {}", file.string());
    else
      log()->info("API token: none (TESSALY_TOKEN is unset and {} is missing); connecting without one", file.string());
  }
  auto client = co_await ws_client::WsClient::create(executor, config.ws_url, std::move(token), bus);
  if (!client) {
    fatal(client.error());
    co_return 1;
  }
  if (config.allowed_devices) log()->info("Allowed devices: {}", common::debug_quote_list(*config.allowed_devices));
  if (config.rate_limit > 0) log()->info("Rate limit: {} requests/minute", config.rate_limit);
  if (config.session_timeout > 0) log()->info("Session timeout: {}s", config.session_timeout);

  const auto tessaly_dir = default_tessaly_dir();
  if (const auto home = process_env()("HOME"); !home || home->empty()) {
    log()->warn("HOME is not set: the stores are in {}", tessaly_dir.string());
  }
  auto agent = open_agent_services(tessaly_dir);
  if (!agent) {
    fatal(agent.error());
    co_return 1;
  }
  asio::co_spawn(executor,
                 sync_emergency_stop_from_gui(bus->subscribe(),
                                              [agent = agent.value()](bool active, const std::string& reason) {
                                                mirror_emergency_stop(agent, active, reason);
                                              }),
                 asio::detached);

  // A stop set before this server started, or while it was away, is learnt when it connects,
  // not only from the events that come after.
  {
    auto ask = [executor, weak = std::weak_ptr<ws_client::WsClient>(client.value()), trust = agent.value().trust] {
      asio::co_spawn(executor, learn_emergency_stop(weak, trust), asio::detached);
    };
    client.value()->on_connected(ask);
    ask();
  }

  const auto devices = config.allowed_devices.value_or(std::vector<std::string>{});
  if (config.transport == TransportMode::Stdio) {
    log()->info("Starting MCP server on stdio...");
    auto handler = std::make_shared<McpBridgeServer>(client.value(), bus, devices, agent.value());
    StdioOptions stdio;
    stdio.end_on_signals = true;
    // How long a client that closed its input may leave its replies unread; tests shorten it.
    if (const auto ms = process_env()("TESSALY_STDOUT_TIMEOUT_MS")) {
      long long value = 0;
      const auto [end, ec] = std::from_chars(ms->data(), ms->data() + ms->size(), value);
      if (ec == std::errc() && end == ms->data() + ms->size() && value >= 0) {
        stdio.drain_timeout = std::chrono::milliseconds(value);
      }
    }
    auto status = co_await serve_stdio(std::move(handler), stdio);
    write_handed_rows(agent.value());
    if (!status) {
      fatal(status.error());
      co_return 1;
    }
    co_return 0;
  }
  // Stateless HTTP makes a handler per request: its requests share one session id, so that one
  // request cannot answer the confirmation another one waits on.
  const std::string shared_session = config.stateless ? random_uuid_text() : std::string();
  HandlerFactory factory = [api = client.value(), bus, devices, services = agent.value(), shared_session] {
    return std::make_shared<McpBridgeServer>(api, bus, devices, services, ServerTables{}, shared_session);
  };
  const int status = co_await serve_http(config, std::move(factory));
  write_handed_rows(agent.value());
  co_return status;
}

}  // namespace

asio::awaitable<void> sync_emergency_stop_from_gui(event_bus::Subscription subscription, EmergencyMirror mirror) {
  for (;;) {
    auto received = co_await subscription.next();
    if (std::holds_alternative<event_bus::Subscription::Closed>(received)) co_return;
    auto* event = std::get_if<event_bus::BusEvent>(&received);
    if (!event) continue;  // lagged: go on with the events still held
    if (event->event == "emergencyStopActivated") {
      const auto& data = event->data;
      const std::string reason = data.is_object() && data.contains("reason") && data["reason"].is_string()
                                     ? data["reason"].get<std::string>()
                                     : "gui";
      mirror(true, reason);
      log()->info("Emergency stop synced from GUI: {}", reason);
    } else if (event->event == "emergencyStopDeactivated") {
      mirror(false, "");
      log()->info("Emergency stop deactivated from GUI");
    }
  }
}

asio::awaitable<void> learn_emergency_stop(std::weak_ptr<ws_client::WsClient> weak,
                                           std::shared_ptr<trust::TrustEngine> trust) {
  auto client = weak.lock();
  if (!client || !trust) co_return;
  const auto asked_at = trust->emergency_generation();
  std::string method = "getEmergencyStatus";
  auto status = co_await client->send_request(std::move(method), ws_client::json::object(), std::chrono::seconds(10));
  if (!status) co_return;
  const ws_client::json& got = status.value();
  if (!got.is_object() || !got.contains("active") || !got["active"].is_boolean()) co_return;
  if (got["active"] == true) {
    const auto reason = got.find("reason");
    const std::string text =
        reason != got.end() && reason->is_string() && !reason->get_ref<const std::string&>().empty()
            ? reason->get<std::string>()
            : std::string("gui");
    trust->activate_emergency_stop(text);
    log()->info("Emergency stop learnt from the application: {}", text);
    co_return;
  }
  std::optional<trust::TrustEngine::UnsentStop> unsent;
  if (trust->take_application_lift(asked_at, &unsent)) {
    log()->info("Emergency stop lifted: the application lifted it while this server was away");
    co_return;
  }
  if (!unsent) co_return;
  // This server's own stop, which the application never took: it is the whole system's.
  ws_client::json params = {{"reason", unsent->reason}, {"session_id", unsent->owner}};
  std::string stop = "emergencyStop";
  auto sent = co_await client->send_request(std::move(stop), std::move(params), std::chrono::seconds(10));
  if (sent) {
    trust->note_stop_held_by_application();
    log()->info("Emergency stop set here while the application was away was sent to it");
  }
}

bool http_needs_token(const std::string& host) {
  asio::io_context ioc;
  tcp::resolver resolver(ioc);
  boost::system::error_code ec;
  const auto results = resolver.resolve(host, "0", ec);
  if (ec) return false;  // the bind step reports the look-up failure
  for (const auto& entry : results) {
    if (!entry.endpoint().address().is_loopback()) return true;
  }
  return false;
}

int run_server(const AppConfig& config) {
  if (config.transport == TransportMode::Http && (!config.http_token || config.http_token->empty()) &&
      http_needs_token(config.host)) {
    std::fprintf(stderr,
                 "error: listening on '%s', which is not a loopback address, needs a bearer token for HTTP clients: "
                 "set TESSALY_HTTP_TOKEN (or --http-token-file)\n",
                 config.host.c_str());
    return 2;
  }
  asio::io_context ioc(1);
  int status = 1;
  asio::co_spawn(ioc, run(config), [&](std::exception_ptr error, int result) {
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        fatal(e.what());
      } catch (...) {
        fatal("unknown error");
      }
      status = 1;
    } else {
      status = result;
    }
    ioc.stop();  // the API reader and the emergency-stop task end with the process
  });
  ioc.run();
  return status;
}

}  // namespace tessaly::mcp
