// The session tools: the host's and the connections' state, connect and disconnect.
#include "memory/memory_store.h"
#include "tools/handlers.h"

#include "tessaly/common/json_writer.h"

namespace tessaly::mcp::tools {

awaitable<ToolReply> get_host_info(const ToolContext& c) { return ask(c, "getHostInfo", json::object()); }
awaitable<ToolReply> get_host_clients(const ToolContext& c) { return ask(c, "getHostClients", json::object()); }
awaitable<ToolReply> get_status(const ToolContext& c) { return ask(c, "getStatus", json::object()); }
awaitable<ToolReply> get_signaling_status(const ToolContext& c) { return ask(c, "getSignalingStatus", json::object()); }
awaitable<ToolReply> refresh_access_code(const ToolContext& c) { return ask(c, "refreshAccessCode", json::object()); }
awaitable<ToolReply> list_connections(const ToolContext& c) { return ask(c, "listConnections", json::object()); }
// A session confined to some devices may not end the sessions of the others.
awaitable<ToolReply> disconnect_all(const ToolContext& c) {
  if (c.allowed_devices && !c.allowed_devices->empty()) {
    co_return ToolReply::failed(
        "disconnect_all would also end sessions outside the allowed device list: use disconnect_device");
  }
  std::string method = "disconnectAll";
  json params = json::object();
  co_return co_await ask(c, std::move(method), std::move(params));
}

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
  if (c.connects) c.connects->mark(p.device_id);  // before the request: its outcome comes later
  auto reply = co_await c.request("connectToHost", std::move(params));
  if (!reply) co_return ToolReply::failed(reply.error());
  json answer = std::move(reply).value();
  // The application names the session it started; an empty name means none was started.
  if (answer.is_object() && answer.contains("deviceId") && answer["deviceId"] == json("")) {
    co_return ToolReply::failed("the connection to " + p.device_id + " could not be started");
  }
  if (c.agent.memory) {
    auto work = [memory = c.agent.memory, device = p.device_id, answer] { memory->record_connection(device, answer); };
    co_await on_store_thread(c.agent, std::move(work));
  }
  // The answer only says that connecting began: whether the code was right and the device is
  // online is known later, so the agent is told where the outcome arrives.
  if (answer.is_object()) {
    answer["status"] = "connecting";
    answer["next"] =
        "Connecting has started, not finished: call wait_for_connection_state with this device_id and state "
        "\"connected\". A wrong access code or an offline device ends there as an error.";
  }
  co_return ToolReply::of(common::json_text(answer, 2));
}

}  // namespace tessaly::mcp::tools
