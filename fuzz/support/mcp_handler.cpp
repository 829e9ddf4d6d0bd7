/*
 * Builds an MCP server around a fixed tool table whose handlers compute their outcome on the spot
 * and wrap it in a coroutine, so a call to one of them waits on no I/O.
 */
#include "support/mcp_handler.h"

#include "api/event_bus.h"
#include "api/ws_client.h"
#include "records/params.h"
#include "tools/tool_table.h"

#include <string>
#include <vector>

namespace fuzz_support {

namespace mcp = tessaly::mcp;
using mcp::ToolOutcome;
using nlohmann::json;

namespace {

// Takes the outcome by value: the coroutine's frame then owns it, and it is still there when the
// body runs after the handler has returned.
boost::asio::awaitable<ToolOutcome> answer(ToolOutcome outcome) { co_return outcome; }

const std::vector<mcp::ToolEntry>& tools() {
  // Static, so the address given to the server stays valid after make_mcp_handler returns.
  static const std::vector<mcp::ToolEntry> table = {
      {"echo", "Echoes its arguments", json{{"type", "object"}},
       [](const mcp::ToolContext&, const json& args) { return answer(args.dump()); }},
      {"click_text", "Decodes its arguments", tessaly::mcp::records::schema_of<tessaly::mcp::records::ClickTextParam>(),
       [](const mcp::ToolContext&, const json& args) {
         auto record = tessaly::mcp::records::decode<tessaly::mcp::records::ClickTextParam>(args);
         // Undecodable arguments answer a JSON-RPC error (-32602, invalid params), while the fail
         // tool answers with ordinary text.
         if (!record)
           return answer(mcp::RpcError{-32602, "failed to deserialize parameters: " + record.error(), nullptr});
         return answer(record->text);
       }},
      {"fail", "Fails", json{{"type", "object"}},
       [](const mcp::ToolContext&, const json&) { return answer(std::string("Error: failed on purpose")); }},
  };
  return table;
}

}  // namespace

std::shared_ptr<mcp::McpBridgeServer> make_mcp_handler(boost::asio::any_io_executor executor) {
  // One bus, shared by the API client and the server.
  auto bus = mcp::EventBus::create(500);
  auto api = mcp::ws_client::WsClient::make(executor, "ws://127.0.0.1:1", std::nullopt, bus);
  return std::make_shared<mcp::McpBridgeServer>(api, bus, std::vector<std::string>{}, mcp::AgentServices{},
                                                mcp::ServerTables{&tools(), &mcp::prompt_table()});
}

}  // namespace fuzz_support
