// The published tool and prompt tables (golden copies), their schemas' validity, the call and
// prompt routes, the event tools and the resources.
#include "tools/event_tools.h"
#include "protocol/jsonrpc.h"
#include "api/ws_client.h"
#include "server/server.h"
#include "support/fake_api.h"
#include "support/published_lists.h"
#include "support/run_sync.h"

#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace tessaly::mcp {
namespace {

using json = nlohmann::json;
using testing::run_sync;

class TablesTest : public ::testing::Test {
 protected:
  std::shared_ptr<McpBridgeServer> make_server(const std::string& url = "ws://127.0.0.1:1") {
    bus = EventBus::create(500);
    auto api = ws_client::WsClient::make(ioc.get_executor(), url, std::nullopt, bus);
    return std::make_shared<McpBridgeServer>(api, bus, std::vector<std::string>{}, AgentServices{});
  }
  json call(McpBridgeServer& server, const std::string& method, const json& params) {
    const std::string line = json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}}.dump();
    auto reply = run_sync(ioc, jsonrpc::dispatch(server, jsonrpc::parse_message(line)));
    return reply ? json::parse(reply->str_copy()) : json();
  }
  std::string tool_text(McpBridgeServer& server, const std::string& name, const json& arguments) {
    const json reply = call(server, "tools/call", {{"name", name}, {"arguments", arguments}});
    return reply["result"]["content"][0]["text"].get<std::string>();
  }
  void publish(std::string event, json data) { bus->publish({std::move(event), std::move(data), ++clock}); }

  boost::asio::io_context ioc;
  std::shared_ptr<EventBus> bus;
  std::uint64_t clock = 1000;
};

// Compares a published list with its golden copy in the test data (scripts/update-golden
// rewrites the copies), and with what the rewriting program would write.
void expect_golden(const std::string& method, const json& value) {
  const auto& list = testing::golden_list(method);
  const std::string path = std::string(TESSALY_MCP_TEST_DATA) + "/" + list.file;
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(golden.str(), testing::golden_text(value)) << "the published list differs from " << path;
  EXPECT_EQ(testing::published_list(list), value);
}

TEST_F(TablesTest, tools_list_publishes_the_sixty_tools_of_the_golden_copy) {
  auto server = make_server();
  const json tools = call(*server, "tools/list", json::object())["result"]["tools"];
  ASSERT_EQ(tools.size(), 60u);
  std::map<std::string, json> by_name;
  for (const auto& tool : tools) {
    EXPECT_EQ(tool.size(), 3u) << tool["name"];
    by_name[tool["name"]] = tool;
  }
  const json empty = {{"type", "object"}, {"properties", json::object()}};
  int without_record = 0;
  for (const auto& tool : tools) without_record += tool["inputSchema"] == empty;
  EXPECT_EQ(without_record, 12);
  EXPECT_EQ(by_name["mouse_move"]["inputSchema"], by_name["mouse_double_click"]["inputSchema"]);
  EXPECT_FALSE(by_name["mouse_move"]["inputSchema"]["properties"].contains("button"));
  EXPECT_EQ(by_name["key_press"]["inputSchema"]["title"], "KeyParam");
  const std::string host = by_name["get_host_info"]["description"];
  EXPECT_EQ(host.size(), 188u);
  EXPECT_TRUE(host.ends_with("No device_id parameter."));
  EXPECT_EQ(by_name["connect_device"]["description"].get<std::string>().size(), 291u);
  EXPECT_EQ(by_name["delete_workflow"]["description"], "Delete a saved workflow.");
  EXPECT_NE(by_name["wait_for_screen_change"]["description"].get<std::string>().find("5\u00d7/s"), std::string::npos);
  EXPECT_NE(by_name["click_text"]["description"].get<std::string>().find("screenshot\u2192find coordinates\u2192click"),
            std::string::npos);
  EXPECT_NE(by_name["get_screen_text"]["description"].get<std::string>().find("frame \u2014 calling"),
            std::string::npos);
  expect_golden("tools/list", tools);
}

TEST_F(TablesTest, prompts_list_publishes_the_nine_prompts_of_the_golden_copy) {
  auto server = make_server();
  const json prompts = call(*server, "prompts/list", json::object())["result"]["prompts"];
  ASSERT_EQ(prompts.size(), 9u);
  std::map<std::string, json> by_name;
  for (const auto& p : prompts) by_name[p["name"]] = p;
  EXPECT_FALSE(by_name["operate_remote_desktop"].contains("arguments"));
  EXPECT_EQ(by_name["operate_remote_desktop"]["description"].get<std::string>().find('\n'),
            std::string("System prompt for AI agents operating a remote desktop via Tessaly.").size());
  const auto names = [&](const std::string& prompt) {
    std::vector<std::string> out;
    for (const auto& a : by_name[prompt]["arguments"]) {
      EXPECT_EQ(a["required"], true);
      out.push_back(a["name"]);
    }
    return out;
  };
  EXPECT_EQ(names("find_and_click"), (std::vector<std::string>{"device_id", "element_description"}));
  EXPECT_EQ(names("run_command"), (std::vector<std::string>{"command", "device_id"}));
  EXPECT_EQ(names("document_procedure"), (std::vector<std::string>{"device_id", "procedure_name"}));
  expect_golden("prompts/list", prompts);
}

// The parts of JSON Schema draft 2020-12 that the published schemas use, checked structurally.
void check_schema(const json& s, const json& root, const std::string& where) {
  static const std::set<std::string> known = {
      "$schema",     "$defs",   "$ref",   "title",   "type",  "properties",           "required",
      "description", "default", "format", "minimum", "items", "additionalProperties", "anyOf"};
  static const std::set<std::string> types = {"null", "boolean", "object", "array", "number", "string", "integer"};
  ASSERT_TRUE(s.is_object()) << where;
  for (const auto& [key, value] : s.items()) {
    EXPECT_TRUE(known.contains(key)) << where << ": " << key;
    if (key == "type") {
      if (value.is_string()) {
        EXPECT_TRUE(types.contains(value.get<std::string>())) << where;
      } else {
        ASSERT_TRUE(value.is_array() && !value.empty()) << where;
        std::set<std::string> seen;
        for (const auto& t : value) {
          EXPECT_TRUE(t.is_string() && types.contains(t.get<std::string>())) << where;
          EXPECT_TRUE(seen.insert(t.get<std::string>()).second) << where << ": repeated type";
        }
      }
    } else if (key == "properties" || key == "$defs") {
      ASSERT_TRUE(value.is_object()) << where;
      for (const auto& [name, sub] : value.items()) check_schema(sub, root, where + "/" + key + "/" + name);
    } else if (key == "required") {
      ASSERT_TRUE(value.is_array()) << where;
      std::set<std::string> seen;
      for (const auto& r : value) {
        ASSERT_TRUE(r.is_string()) << where;
        EXPECT_TRUE(seen.insert(r.get<std::string>()).second) << where;
        EXPECT_TRUE(s.contains("properties") && s["properties"].contains(r.get<std::string>())) << where << ": " << r;
      }
    } else if (key == "items") {
      check_schema(value, root, where + "/items");
    } else if (key == "anyOf") {
      ASSERT_TRUE(value.is_array() && !value.empty()) << where;
      for (const auto& sub : value) check_schema(sub, root, where + "/anyOf");
    } else if (key == "additionalProperties") {
      EXPECT_TRUE(value.is_boolean() || value.is_object()) << where;
    } else if (key == "minimum") {
      EXPECT_TRUE(value.is_number()) << where;
    } else if (key == "$ref") {
      ASSERT_TRUE(value.is_string()) << where;
      const std::string ref = value;
      ASSERT_TRUE(ref.starts_with("#/$defs/")) << where;
      EXPECT_TRUE(root.contains("$defs") && root["$defs"].contains(ref.substr(8))) << where << ": dangling " << ref;
    } else if (key == "$schema") {
      EXPECT_EQ(value, "https://json-schema.org/draft/2020-12/schema") << where;
      EXPECT_EQ(where, "") << "$schema only at the root";
    } else if (key != "default") {
      EXPECT_TRUE(value.is_string()) << where << ": " << key;
    }
  }
}

TEST_F(TablesTest, every_published_schema_is_a_draft_2020_12_schema) {
  for (const auto& tool : tool_table()) {
    SCOPED_TRACE(tool.name);
    check_schema(tool.input_schema, tool.input_schema, "");
    EXPECT_EQ(tool.input_schema["type"], "object");
  }
}

TEST_F(TablesTest, routes_decode_first_and_answer_a_text) {
  auto server = make_server();
  const json no_args = call(*server, "tools/call", {{"name", "get_ui_state"}});
  EXPECT_EQ(no_args["error"]["code"], -32602);
  EXPECT_EQ(no_args["error"]["message"], "failed to deserialize parameters: missing field `device_id`");
  EXPECT_EQ(call(*server, "tools/call", {{"name", "get_ui_state"}, {"arguments", json::object()}})["error"]["message"],
            "failed to deserialize parameters: missing field `device_id`");
  EXPECT_EQ(
      call(*server, "tools/call",
           {{"name", "mouse_click"}, {"arguments", {{"device_id", "d"}, {"x", "1"}, {"y", 2}}}})["error"]["message"],
      "failed to deserialize parameters: invalid type: string \"1\", expected f64");

  // Arguments of a tool without a record are ignored; an unreachable application is a text.
  const json status = call(*server, "tools/call", {{"name", "get_status"}, {"arguments", {{"x", 1}}}});
  EXPECT_TRUE(status["result"]["content"][0]["text"].get<std::string>().starts_with("Error: ")) << status.dump();
  EXPECT_EQ(status["result"]["isError"], true);
}

TEST_F(TablesTest, prompts_get_inserts_arguments_and_words_its_errors) {
  auto server = make_server();
  const json missing = call(*server, "prompts/get", {{"name", "server_health_check"}});
  EXPECT_EQ(missing["error"]["code"], -32602);
  EXPECT_EQ(missing["error"]["message"], "Missing required parameters: missing field `device_id`");
  EXPECT_EQ(call(*server, "prompts/get",
                 {{"name", "server_health_check"}, {"arguments", json::object()}})["error"]["message"],
            "Failed to parse parameters: missing field `device_id`");
  EXPECT_EQ(call(*server, "prompts/get", {{"name", "document_procedure"}})["error"]["message"],
            "Missing required parameters: missing field `procedure_name`");

  const json run = call(*server, "prompts/get",
                        {{"name", "run_command"}, {"arguments", {{"command", "ipconfig /all"}, {"device_id", "s1"}}}});
  ASSERT_TRUE(run.contains("result")) << run.dump();
  EXPECT_FALSE(run["result"].contains("description"));
  ASSERT_EQ(run["result"]["messages"].size(), 1u);
  EXPECT_EQ(run["result"]["messages"][0]["role"], "user");
  const std::string text = run["result"]["messages"][0]["content"]["text"];
  EXPECT_TRUE(
      text.starts_with("Run the following command on the remote desktop: `ipconfig /all`\nDevice / session id: s1\n"));
  EXPECT_EQ(text.find("with text=\"ipconfig /all\"."), text.rfind("with text=\"ipconfig /all\"."));
  EXPECT_NE(text.find("with text=\"ipconfig /all\"."), std::string::npos);

  const json doc = call(*server, "prompts/get",
                        {{"name", "document_procedure"},
                         {"arguments", {{"procedure_name", "a \"<device_id>\"\nb"}, {"device_id", "s"}}}});
  const std::string doc_text = doc["result"]["messages"][0]["content"]["text"];
  EXPECT_TRUE(doc_text.starts_with("Document the following procedure on the remote desktop: \"a \"<device_id>\"\nb\""));
  EXPECT_NE(doc_text.find("# Procedure: a \"<device_id>\"\nb\n"), std::string::npos);

  const json guide = call(*server, "prompts/get", {{"name", "operate_remote_desktop"}, {"arguments", {{"x", 1}}}});
  const std::string guide_text = guide["result"]["messages"][0]["content"]["text"];
  EXPECT_TRUE(guide_text.starts_with("You are controlling a remote desktop through Tessaly MCP tools."));
  EXPECT_TRUE(guide_text.ends_with("| System | get_host_info, get_status |"));
}

TEST_F(TablesTest, event_tools_read_the_bus) {
  auto server = make_server();
  EXPECT_EQ(tool_text(*server, "get_recent_events", json::object()), "[]");
  publish("clipboardChanged", {{"deviceId", "a"}, {"text", "x"}});
  publish("connectionStateChanged", {{"deviceId", "a"}, {"state", "connected"}});
  publish("connectionStateChanged", {{"deviceId", "a"}, {"state", "disconnected"}});
  publish("connectionStateChanged", {{"deviceId", "b"}, {"state", "connected"}});

  const json recent =
      json::parse(tool_text(*server, "get_recent_events", {{"event_type", "connectionStateChanged"}, {"limit", 2}}));
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0]["data"]["state"], "disconnected");
  EXPECT_EQ(tool_text(*server, "get_recent_events", {{"limit", 0}}), "[]");
  EXPECT_EQ(tool_text(*server, "get_recent_events", {{"event_type", ""}}), "[]");
  const std::string one = tool_text(*server, "get_recent_events", {{"limit", 1}});
  EXPECT_LT(one.find("\"event\""), one.find("\"data\""));
  EXPECT_LT(one.find("\"data\""), one.find("\"timestamp\""));

  // The newest state of the device decides: "a" is disconnected now, "b" is connected.
  EXPECT_EQ(
      tool_text(*server, "wait_for_connection_state", {{"device_id", "a"}, {"state", "connected"}, {"timeout_ms", 0}}),
      "Error: Timeout waiting for event 'connectionStateChanged' after 0ms");
  EXPECT_EQ(json::parse(tool_text(*server, "wait_for_connection_state",
                                  {{"device_id", "b"}, {"state", "connected"}}))["data"]["deviceId"],
            "b");
  // Waits without cache search ignore what happened before the call.
  EXPECT_EQ(tool_text(*server, "wait_for_clipboard_change", {{"device_id", "a"}, {"timeout_ms", 0}}),
            "Error: Timeout waiting for event 'clipboardChanged' after 0ms");
  EXPECT_EQ(tool_text(*server, "wait_for_screen_change", {{"device_id", "a"}, {"timeout_ms", 0}}),
            "Error: Timeout waiting for event 'screenChanged' after 0ms");

  const json types = json::parse(tool_text(*server, "list_event_types", json::object()));
  ASSERT_EQ(types.size(), 13u);
  EXPECT_EQ(types[0]["event"], "connectionStateChanged");
  EXPECT_EQ(types[5]["data_fields"], json({"deviceId", "frameHash", "timestamp"}));
  // The host-client events name the fields the application really sends.
  EXPECT_EQ(types[8]["event"], "hostClientConnected");
  EXPECT_EQ(types[8]["data_fields"], json({"connectionId", "deviceId"}));
  EXPECT_EQ(types[9]["data_fields"], json({"connectionId", "reason"}));
}

TEST_F(TablesTest, a_wait_answers_an_event_published_while_it_waits) {
  auto server = make_server();
  const json arguments = {{"event", "hostReady"}, {"filter", {{"deviceId", "h"}}}, {"timeout_ms", 5000}};
  std::optional<std::string> text;
  boost::asio::co_spawn(
      ioc,
      [&]() -> boost::asio::awaitable<void> {
        const auto& tools = tool_table();
        const auto wait =
            std::find_if(tools.begin(), tools.end(), [](const ToolEntry& t) { return t.name == "wait_for_event"; });
        auto outcome = co_await wait->route(server->tool_context(), arguments);
        text = std::get<AnswerText>(outcome).flat();
      },
      boost::asio::detached);
  testing::run_ready(ioc);
  publish("hostReady", {{"deviceId", "other"}});
  publish("hostReady", {{"deviceId", "h"}, {"accessCode", "1"}});
  for (int i = 0; i < 100 && !text; ++i) testing::run_for(ioc, std::chrono::milliseconds(10));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(json::parse(*text)["data"]["deviceId"], "h");
}

TEST_F(TablesTest, resources_are_read_through_the_api) {
  testing::FakeApi api;
  api.on_request([](testing::FakeApi::Peer& peer, const json& request) {
    const std::string method = request["method"];
    if (method == "listConnections") {
      peer.reply(request["id"], {{"connections", json::array({{{"deviceId", "s1"}}, {{"state", "x"}}})}});
    } else if (method == "getConnectionInfo" && request["params"]["deviceId"] == "") {
      peer.reply_error(request["id"], 400, "Missing 'deviceId'");
    } else {
      peer.reply(request["id"], {{"zeta", 1}, {"alpha", json::array()}, {"params", request["params"]}});
    }
  });
  auto server = make_server(api.url());
  const json list = run_sync(ioc, resource_list(server->tool_context()));
  const json& resources = list["resources"];
  ASSERT_EQ(resources.size(), 4u) << list.dump();
  EXPECT_EQ(resources[0]["uri"], "tessaly://host");
  EXPECT_EQ(resources[2]["uri"], "tessaly://device/s1");
  EXPECT_EQ(resources[3]["name"], "Remote session unknown");

  const json read = call(*server, "resources/read", {{"uri", "tessaly://device/a%2F/b"}});
  ASSERT_TRUE(read.contains("result")) << read.dump();
  const json& content = read["result"]["contents"][0];
  EXPECT_EQ(content["uri"], "tessaly://device/a%2F/b");
  EXPECT_EQ(content["mimeType"], "application/json");
  const std::string text = content["text"];
  EXPECT_LT(text.find("\"alpha\": []"), text.find("\"zeta\""));
  EXPECT_NE(text.find("\"deviceId\": \"a%2F/b\""), std::string::npos);

  EXPECT_EQ(call(*server, "resources/read", {{"uri", "tessaly://device/"}})["error"]["code"], -32603);
  EXPECT_EQ(call(*server, "resources/read", {{"uri", "tessaly://device/"}})["error"]["message"], "Missing 'deviceId'");
  const json unknown = call(*server, "resources/read", {{"uri", "tessaly://host/"}});
  EXPECT_EQ(unknown["error"]["code"], -32602);
  EXPECT_EQ(unknown["error"]["message"], "Unknown resource URI: tessaly://host/");
  EXPECT_EQ(resource_template_list()["resourceTemplates"].size(), 1u);
}

TEST_F(TablesTest, resources_list_keeps_the_fixed_entries_when_the_api_is_unreachable) {
  auto server = make_server();
  const json list = run_sync(ioc, resource_list(server->tool_context()));
  EXPECT_EQ(list["resources"].size(), 2u) << list.dump();
  EXPECT_EQ(call(*server, "resources/read", {{"uri", "tessaly://host"}})["error"]["code"], -32603);
}

}  // namespace
}  // namespace tessaly::mcp
