// The session tools: the host's and the connections' state, connect and disconnect.
#include "memory/memory_store.h"
#include "tools/handlers.h"

namespace tessaly::mcp::tools {

awaitable<ToolReply> get_host_info(const ToolContext& c) { return ask(c, "getHostInfo", json::object()); }
awaitable<ToolReply> get_host_clients(const ToolContext& c) { return ask(c, "getHostClients", json::object()); }
awaitable<ToolReply> get_status(const ToolContext& c) { return ask(c, "getStatus", json::object()); }
awaitable<ToolReply> get_signaling_status(const ToolContext& c) { return ask(c, "getSignalingStatus", json::object()); }
awaitable<ToolReply> refresh_access_code(const ToolContext& c) { return ask(c, "refreshAccessCode", json::object()); }
awaitable<ToolReply> list_connections(const ToolContext& c) { return ask(c, "listConnections", json::object()); }
awaitable<ToolReply> disconnect_all(const ToolContext& c) { return ask(c, "disconnectAll", json::object()); }

awaitable<ToolReply> get_connection_info(const ToolContext& c, const r::DeviceIdParam& p) {
  return ask(c, "getConnectionInfo", json{{"deviceId", p.device_id}});
}

awaitable<ToolReply> disconnect_device(const ToolContext& c, const r::DeviceIdParam& p) {
  return ask(c, "disconnectFromHost", json{{"deviceId", p.device_id}});
}

// The allowed-device check is the chain's; the access code is never logged or stored.
awaitable<ToolReply> connect_device(const ToolContext& c, const r::ConnectDeviceParam& p) {
  json params = {{"deviceId", p.device_id}, {"accessCode", p.access_code}};
  if (p.server_url) params["serverUrl"] = *p.server_url;
  if (p.show_window) params["showWindow"] = *p.show_window;
  auto reply = co_await c.request("connectToHost", std::move(params));
  if (reply && c.agent.memory) c.agent.memory->record_connection(p.device_id, reply.value());
  co_return pass_through(reply);
}

}  // namespace tessaly::mcp::tools
