#include "support/published_lists.h"

#include "api/ws_client.h"
#include "protocol/jsonrpc.h"
#include "server/server.h"
#include "support/run_sync.h"

#include <boost/asio/io_context.hpp>

#include <stdexcept>

namespace tessaly::mcp::testing {

const std::vector<GoldenList>& golden_lists() {
  static const std::vector<GoldenList> lists = {
      {"tools_list.json", "tools/list", "tools"},
      {"prompts_list.json", "prompts/list", "prompts"},
  };
  return lists;
}

const GoldenList& golden_list(const std::string& method) {
  for (const auto& list : golden_lists())
    if (list.method == method) return list;
  throw std::invalid_argument("no golden copy of " + method);
}

nlohmann::json published_list(const GoldenList& list) {
  boost::asio::io_context ioc;
  auto bus = EventBus::create(500);
  auto api = ws_client::WsClient::make(ioc.get_executor(), "ws://127.0.0.1:1", std::nullopt, bus);
  auto server = std::make_shared<McpBridgeServer>(api, bus, std::vector<std::string>{}, AgentServices{});
  const nlohmann::json request = {
      {"jsonrpc", "2.0"}, {"id", 1}, {"method", list.method}, {"params", nlohmann::json::object()}};
  const auto reply = run_sync(ioc, jsonrpc::dispatch(*server, jsonrpc::parse_message(request.dump())));
  if (!reply) throw std::runtime_error(list.method + " gave no reply");
  return nlohmann::json::parse(reply->str_copy()).at("result").at(list.member);
}

std::string golden_text(const nlohmann::json& list) { return list.dump(2) + "\n"; }

}  // namespace tessaly::mcp::testing
