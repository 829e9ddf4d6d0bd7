// The session tools: the host's and the connections' state, connect and disconnect.
#include "memory/memory_store.h"
#include "tools/handlers.h"

namespace tessaly::mcp::tools {

namespace {

awaitable<ToolReply> plain(const ToolContext& c, const char* method) {
  co_return pass_through(co_await c.request(method, json::object()));
}

}  // namespace

awaitable<ToolReply> get_host_info(const ToolContext& c) { return plain(c, "getHostInfo"); }
awaitable<ToolReply> get_host_clients(const ToolContext& c) { return plain(c, "getHostClients"); }
awaitable<ToolReply> get_status(const ToolContext& c) { return plain(c, "getStatus"); }
awaitable<ToolReply> get_signaling_status(const ToolContext& c) { return plain(c, "getSignalingStatus"); }
awaitable<ToolReply> refresh_access_code(const ToolContext& c) { return plain(c, "refreshAccessCode"); }
awaitable<ToolReply> list_connections(const ToolContext& c) { return plain(c, "listConnections"); }
awaitable<ToolReply> disconnect_all(const ToolContext& c) { return plain(c, "disconnectAll"); }

awaitable<ToolReply> get_connection_info(const ToolContext& c, const r::DeviceIdParam& p) {
  json params = {{"deviceId", p.device_id}};
  co_return pass_through(co_await c.request("getConnectionInfo", std::move(params)));
}

awaitable<ToolReply> disconnect_device(const ToolContext& c, const r::DeviceIdParam& p) {
  json params = {{"deviceId", p.device_id}};
  co_return pass_through(co_await c.request("disconnectFromHost", std::move(params)));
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
