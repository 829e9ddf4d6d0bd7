#pragma once
// Start-up and serving of tessaly-mcp: the fixed start-up order (API client, stores, the
// emergency-stop mirror), then MCP over standard input/output or streamable HTTP.

#include "tools/agent_services.h"
#include "main/config.h"
#include "api/event_bus.h"
#include "api/ws_client.h"
#include "tessaly/common/result.h"

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tessaly/common/utf8.h"

namespace tessaly::mcp {

// Runs the program with its options; gives the exit status.
int run_server(const AppConfig& config);

// The fatal-error report shows its error text quoted in this form.
using common::debug_quote;

// Mirrors "emergencyStopActivated" (reason: the data's text `reason`, else "gui") and
// "emergencyStopDeactivated" from the bus into the trust engine, until the bus closes.
using EmergencyMirror = std::function<void(bool active, const std::string& reason)>;
boost::asio::awaitable<void> sync_emergency_stop_from_gui(event_bus::Subscription subscription, EmergencyMirror mirror);
// Asks the application whether its emergency stop holds (after every connection): a stop that
// holds there holds here; one lifted there while this server was away is lifted here (never one
// that a session of this server set and the application never heard of: that one is sent to it
// again, in that session's name).
boost::asio::awaitable<void> learn_emergency_stop(std::weak_ptr<ws_client::WsClient> client,
                                                  std::shared_ptr<trust::TrustEngine> trust);

// The stores, opened in order (memory, workflows, trust; the first failure is the error, with
// its "Failed to init ..." prefix), with the operation history pruned to 90 days.
common::Result<AgentServices> open_agent_services(const std::filesystem::path& tessaly_dir);
// Sets or clears the trust engine's emergency stop.
void mirror_emergency_stop(const AgentServices& agent, bool active, const std::string& reason);

// True when a bearer token is needed: the host resolves to any address that is not loopback.
bool http_needs_token(const std::string& host);

}  // namespace tessaly::mcp
