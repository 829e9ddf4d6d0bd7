// The tool handlers through the real router and call chain, against the scripted fake API and
// real stores in a temporary folder: the requests sent, the text answered, isError, and the audit,
// memory and workflow rows written.
#include "api/ws_client.h"
#include "memory/memory_store.h"
#include "protocol/jsonrpc.h"
#include "server/server.h"
#include "stores/stores_fixture.h"
#include "support/fake_api.h"
#include "support/run_sync.h"
#include "tools/chain.h"
#include "trust/trust_engine.h"
#include "workflow/workflow_store.h"

#include "tessaly/common/json_writer.h"
#include "tessaly/common/time.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include <regex>

#include <future>
#include <map>
#include <mutex>

namespace tessaly::mcp {
namespace {

using json = nlohmann::json;
using testing::run_sync;

// A reply the fake API gives: a result, or an error with code and message.
struct Reply {
  json result;
  int code = 0;
  std::string message;
  std::chrono::milliseconds delay{0};
};
Reply ok(json result) { return Reply{std::move(result)}; }
Reply fail(int code, std::string message) { return Reply{nullptr, code, std::move(message)}; }

class ToolHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    agent.trust = trust::TrustEngine::open(dir.path()).value();
    // Medium-risk input runs at once here, as the person may set it; the default policy's
    // confirmation of input has tests of its own.
    auto policy = records::default_trust_policy();
    policy.confirm_medium = false;
    EXPECT_TRUE(agent.trust->set_policy(policy));
    agent.memory = memory::MemoryStore::open(dir.path()).value();
    agent.workflows = workflow::WorkflowStore::open(dir.path()).value();
    api.on_request([this](testing::FakeApi::Peer& peer, const json& request) {
      Reply reply = ok({{"success", true}});
      {
        std::lock_guard lock(mutex);
        const auto found = replies.find(request["method"].get<std::string>());
        if (found != replies.end()) reply = found->second;
      }
      const json frame =
          reply.code ? json{{"id", request["id"]}, {"error", {{"code", reply.code}, {"message", reply.message}}}}
                     : json{{"id", request["id"]}, {"result", reply.result}};
      if (reply.delay.count() > 0) {
        peer.send_after(reply.delay, frame.dump());
      } else {
        peer.send(frame.dump());
      }
    });
    make_server({});
  }

  void make_server(std::vector<std::string> allowed) {
    bus = EventBus::create(500);
    client = ws_client::WsClient::make(ioc.get_executor(), api.url(), std::nullopt, bus);
    server = std::make_shared<McpBridgeServer>(client, bus, std::move(allowed), agent);
  }
  void script(const std::string& method, Reply reply) {
    std::lock_guard lock(mutex);
    replies[method] = std::move(reply);
  }

  struct Answer {
    std::string text;
    bool is_error = false;
  };
  static std::string call_line(const std::string& tool, const json& arguments, int id = 1) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", arguments}}}}
        .dump();
  }
  static Answer answer_of(const std::optional<ReplyText>& line) {
    const json reply = json::parse(line.value().str_copy());
    if (!reply.contains("result")) return {"protocol error: " + reply.dump(), true};
    return {reply["result"]["content"][0]["text"], reply["result"]["isError"]};
  }
  Answer call(const std::string& tool, const json& arguments) {
    return answer_of(run_sync(ioc, jsonrpc::dispatch(*server, jsonrpc::parse_message(call_line(tool, arguments)))));
  }
  // The requests the fake API received since the last look: {"method", "params"} each.
  std::vector<json> sent() {
    std::vector<json> out;
    const auto all = api.received();
    for (std::size_t i = seen; i < all.size(); ++i) {
      // The client's cancellations of requests it gave up are its own (see the API client's
      // tests), not what a tool sends.
      if (all[i].frame["method"] == "cancelRequest") continue;
      out.push_back({{"method", all[i].frame["method"]}, {"params", all[i].frame.value("params", json())}});
    }
    seen = all.size();
    return out;
  }
  std::vector<records::AuditEntry> audit() {
    settle();
    return agent.trust->query_audit_log(std::nullopt, 100);
  }
  // Waits for the store work handed over so far (a cancelled call's rows, the stop's audit row).
  void settle() {
    std::promise<void> done;
    agent.store_thread->post([&] { done.set_value(); });
    done.get_future().wait();
  }

  test::TempDir dir;
  AgentServices agent;
  testing::FakeApi api;
  boost::asio::io_context ioc;
  std::shared_ptr<EventBus> bus;
  std::shared_ptr<ws_client::WsClient> client;
  std::shared_ptr<McpBridgeServer> server;
  std::mutex mutex;
  std::map<std::string, Reply> replies;
  std::size_t seen = 0;
  friend class Cancelled;
};

json req(const std::string& method, json params) { return {{"method", method}, {"params", std::move(params)}}; }

// One call of a tool while a recording runs on device "d": what it sends, answers and records.
struct Case {
  std::string tool;
  json arguments;
  std::map<std::string, Reply> replies;
  std::vector<json> sent;
  std::string text;  // exact, or the prefix when it ends with "..."
  bool is_error = false;
  json step = nullptr;  // the recorded step's arguments; null: no step
};

TEST_F(ToolHandlersTest, each_tool_sends_its_request_answers_its_text_and_records_its_step) {
  const json unordered = json::parse(R"({"server":{"url":"","configured":false},"host":{"b":1,"a":2},"client":{}})");
  const std::string safety =
      "This operation has been blocked for safety. Dangerous operations (shutdown, format, rm -rf, Alt+F4, "
      "Ctrl+Alt+Delete, disconnect all) are not allowed via the API.";
  const std::vector<Case> cases = {
      // session tools
      {"get_host_info",
       json::object(),
       {{"getHostInfo", ok({{"deviceId", "123"}})}},
       {req("getHostInfo", json::object())},
       "{\n  \"deviceId\": \"123\"\n}"},
      {"get_status",
       {{"ignored", 1}},
       {{"getStatus", ok(unordered)}},
       {req("getStatus", json::object())},
       "{\n  \"client\": {},\n  \"host\": {\n    \"a\": 2,\n    \"b\": 1\n  },\n  \"server\": {\n    \"configured\": false,\n"
       "    \"url\": \"\"\n  }\n}"},
      {"refresh_access_code",
       json::object(),
       {},
       {req("refreshAccessCode", json::object())},
       "{\n  \"success\": true\n}"},
      {"get_connection_info",
       {{"device_id", "x"}},
       {{"getConnectionInfo", fail(404, "Device not found: x")}},
       {req("getConnectionInfo", {{"deviceId", "x"}})},
       "Error: Device not found: x",
       true},
      {"disconnect_device",
       {{"device_id", ""}},
       {{"disconnectFromHost", fail(400, "Missing 'deviceId'")}},
       {req("disconnectFromHost", {{"deviceId", ""}})},
       "Error: Missing 'deviceId'",
       true},
      // an error reply is final: the request is not sent a second time
      {"disconnect_all",
       json::object(),
       {{"disconnectAll", fail(403, safety)}},
       {req("disconnectAll", json::object())},
       "Error: " + safety,
       true},
      {"connect_device",
       {{"device_id", "123456789"}, {"access_code", "ab"}},
       {{"connectToHost", ok({{"deviceId", "s1"}})}},
       {req("connectToHost", {{"accessCode", "ab"}, {"deviceId", "123456789"}})},
       "{\n  \"deviceId\": \"s1\",\n  \"next\": \"Connecting has started, not finished: call "
       "wait_for_connection_state with this device_id and state \\\"connected\\\". A wrong access code or an offline "
       "device ends there as an error.\",\n  \"status\": \"connecting\"\n}"},
      // No session started: an error, not a success to wait on.
      {"connect_device",
       {{"device_id", "123456789"}, {"access_code", "ab"}},
       {{"connectToHost", ok({{"deviceId", ""}})}},
       {req("connectToHost", {{"accessCode", "ab"}, {"deviceId", "123456789"}})},
       "Error: the connection to 123456789 could not be started",
       true},
      {"connect_device",
       {{"device_id", "1"}, {"access_code", "ab"}, {"server_url", ""}, {"show_window", false}},
       {},
       {req("connectToHost", {{"accessCode", "ab"}, {"deviceId", "1"}, {"serverUrl", ""}, {"showWindow", false}})},
       "{..."},
      // screenshot, keyboard, clipboard
      {"screenshot",
       {{"device_id", "d"}},
       {{"screenshot", ok({{"width", 2}, {"data", "QQ=="}})}},
       {req("screenshot", {{"deviceId", "d"}, {"format", "jpeg"}, {"quality", 80}})},
       "{\n  \"data\": \"QQ==\",\n  \"width\": 2\n}"},
      {"screenshot",
       {{"device_id", "d"}, {"max_width", 0}, {"format", "PNG"}, {"quality", 150}},
       {},
       {req("screenshot", {{"deviceId", "d"}, {"format", "PNG"}, {"maxWidth", 0}, {"quality", 150}})},
       "{..."},
      {"get_screen_size", {{"device_id", "d"}}, {}, {req("getScreenSize", {{"deviceId", "d"}})}, "{..."},
      {"get_clipboard", {{"device_id", "d"}}, {}, {req("getClipboard", {{"deviceId", "d"}})}, "{..."},
      {"set_clipboard",
       {{"device_id", "d"}, {"text", ""}},
       {},
       {req("setClipboard", {{"deviceId", "d"}, {"text", ""}})},
       "Clipboard set",
       false,
       {{"text", ""}}},
      {"keyboard_type",
       {{"device_id", "d"}, {"text", "héllo"}},
       {},
       {req("keyboardType", {{"deviceId", "d"}, {"text", "héllo"}})},
       "Typed: héllo",
       false,
       {{"text", "héllo"}}},
      {"keyboard_type",
       {{"device_id", "d"}, {"text", ""}},
       {{"keyboardType", fail(400, "Missing 'text'")}},
       {req("keyboardType", {{"deviceId", "d"}, {"text", ""}})},
       "Error: Missing 'text'",
       true},
      {"keyboard_hotkey",
       {{"device_id", "d"}, {"keys", {"ctrl", "shift", "esc"}}},
       {},
       {req("keyboardHotkey", {{"deviceId", "d"}, {"keys", {"ctrl", "shift", "esc"}}})},
       "Hotkey sent: ctrl+shift+esc",
       false,
       {{"keys", {"ctrl", "shift", "esc"}}}},
      {"keyboard_hotkey",
       {{"device_id", "d"}, {"keys", json::array()}},
       {{"keyboardHotkey", fail(400, "Missing 'keys' array")}},
       {req("keyboardHotkey", {{"deviceId", "d"}, {"keys", json::array()}})},
       "Error: Missing 'keys' array",
       true},
      {"key_press",
       {{"device_id", "d"}, {"key", "Shift"}},
       {},
       {req("keyPress", {{"deviceId", "d"}, {"key", "Shift"}})},
       "Key pressed: Shift",
       false,
       {{"key", "Shift"}}},
      {"key_release",
       {{"device_id", "d"}, {"key", "shift"}},
       {},
       {req("keyRelease", {{"deviceId", "d"}, {"key", "shift"}})},
       "Key released: shift",
       false,
       {{"key", "shift"}}},
      // mouse: fractions go out whole, halves away from zero; sentence and step show what was sent
      {"mouse_click",
       {{"device_id", "d"}, {"x", 10}, {"y", 20.5}},
       {},
       {req("mouseClick", {{"button", "left"}, {"deviceId", "d"}, {"x", 10.0}, {"y", 21.0}})},
       "Clicked at (10, 21)",
       false,
       {{"button", "left"}, {"x", 10.0}, {"y", 21.0}}},
      {"mouse_click",
       {{"device_id", "d"}, {"x", -2.5}, {"y", 0.49}, {"button", "RIGHT"}},
       {},
       {req("mouseClick", {{"button", "RIGHT"}, {"deviceId", "d"}, {"x", -3.0}, {"y", 0.0}})},
       "Clicked at (-3, 0)",
       false,
       {{"button", "RIGHT"}, {"x", -3.0}, {"y", 0.0}}},
      {"mouse_double_click",
       {{"device_id", "d"}, {"x", -2147483648.4}, {"y", 2147483647}},
       {},
       {req("mouseDoubleClick", {{"deviceId", "d"}, {"x", -2147483648.0}, {"y", 2147483647.0}})},
       "Double-clicked at (-2147483648, 2147483647)",
       false,
       {{"x", -2147483648.0}, {"y", 2147483647.0}}},
      // A value the application cannot hold is refused, not reported as reached.
      {"mouse_double_click",
       {{"device_id", "d"}, {"x", 1e21}, {"y", 7}},
       {},
       {},
       "Error: x 1e+21 is out of range (-2147483648 to 2147483647); nothing was sent",
       true},
      {"mouse_move",
       {{"device_id", "d"}, {"x", 3}, {"y", 1e300}},
       {},
       {},
       "Error: y 1e+300 is out of range (-2147483648 to 2147483647); nothing was sent",
       true},
      {"mouse_scroll",
       {{"device_id", "d"}, {"x", 3}, {"y", 4}, {"delta_y", -2147483649.0}},
       {},
       {},
       "Error: delta_y -2147483649.0 is out of range (-2147483648 to 2147483647); nothing was sent",
       true},
      {"mouse_drag",
       {{"device_id", "d"}, {"start_x", 0}, {"start_y", 0}, {"end_x", 2147483647.6}, {"end_y", 0}},
       {},
       {},
       "Error: end_x 2147483648.0 is out of range (-2147483648 to 2147483647); nothing was sent",
       true},
      {"mouse_move",
       {{"device_id", "d"}, {"x", 100.5}, {"y", 7}},
       {},
       {req("mouseMove", {{"deviceId", "d"}, {"x", 101.0}, {"y", 7.0}})},
       "Moved to (101, 7)",
       false,
       {{"x", 101.0}, {"y", 7.0}}},
      {"mouse_scroll",
       {{"device_id", "d"}, {"x", 1}, {"y", 2}},
       {},
       {req("mouseScroll", {{"deltaX", 0.0}, {"deltaY", 0.0}, {"deviceId", "d"}, {"x", 1.0}, {"y", 2.0}})},
       "Scrolled",
       false,
       {{"delta_x", 0.0}, {"delta_y", 0.0}, {"x", 1.0}, {"y", 2.0}}},
      {"mouse_scroll",
       {{"device_id", "d"}, {"x", 1}, {"y", 2}, {"delta_y", -2.5}},
       {},
       {req("mouseScroll", {{"deltaX", 0.0}, {"deltaY", -3.0}, {"deviceId", "d"}, {"x", 1.0}, {"y", 2.0}})},
       "Scrolled",
       false,
       {{"delta_x", 0.0}, {"delta_y", -3.0}, {"x", 1.0}, {"y", 2.0}}},
      {"mouse_drag",
       {{"device_id", "d"}, {"start_x", 1}, {"start_y", 2}, {"end_x", 3}, {"end_y", 4.5}, {"button", "right"}},
       {},
       {req("mouseDrag",
            {{"button", "right"}, {"deviceId", "d"}, {"endX", 3.0}, {"endY", 5.0}, {"startX", 1.0}, {"startY", 2.0}})},
       "Dragged from (1, 2) to (3, 5)",
       false,
       {{"end_x", 3.0}, {"end_y", 5.0}, {"start_x", 1.0}, {"start_y", 2.0}}},
      {"mouse_click",
       {{"device_id", "d"}, {"x", 1}, {"y", 2}},
       {{"mouseClick", fail(500, "boom")}},
       {req("mouseClick", {{"button", "left"}, {"deviceId", "d"}, {"x", 1.0}, {"y", 2.0}})},
       "Error: boom",
       true},
      // screen reading
      {"get_screen_text", {{"device_id", "d"}}, {}, {req("getScreenText", {{"deviceId", "d"}})}, "{..."},
      {"find_element",
       {{"device_id", "d"}, {"text", " OK "}},
       {},
       {req("findElement", {{"deviceId", "d"}, {"text", " OK "}})},
       "{..."},
      {"find_element",
       {{"device_id", "d"}, {"text", "OK"}, {"exact", true}, {"ignore_case", false}},
       {},
       {req("findElement", {{"deviceId", "d"}, {"exact", true}, {"ignoreCase", false}, {"text", "OK"}})},
       "{..."},
      {"click_text",
       {{"device_id", "d"}, {"text", "Save"}},
       {{"clickText", ok({{"found", false}})}},
       {req("clickText", {{"deviceId", "d"}, {"text", "Save"}})},
       "{\n  \"found\": false\n}",
       false,
       {{"button", nullptr}, {"exact", nullptr}, {"ignore_case", nullptr}, {"text", "Save"}}},
      {"click_text",
       {{"device_id", "d"}, {"text", "Save"}, {"button", "Right"}},
       {},
       {req("clickText", {{"button", "Right"}, {"deviceId", "d"}, {"text", "Save"}})},
       "{...",
       false,
       {{"button", "Right"}, {"exact", nullptr}, {"ignore_case", nullptr}, {"text", "Save"}}},
      {"get_ui_state", {{"device_id", "d"}}, {}, {req("getUiState", {{"deviceId", "d"}})}, "{..."},
      {"wait_for_text",
       {{"device_id", "d"}, {"text", "Done"}},
       {{"waitForText", fail(408, "Text \"Done\" did not appear within 5000 ms")}},
       {req("waitForText", {{"deviceId", "d"}, {"text", "Done"}, {"timeoutMs", 5000}})},
       "Error: Text \"Done\" did not appear within 5000 ms",
       true},
      // The wait asked of the application is one this server waits for: at most ten minutes.
      {"wait_for_text",
       {{"device_id", "d"}, {"text", "Done"}, {"timeout_ms", -1}},
       {},
       {req("waitForText", {{"deviceId", "d"}, {"text", "Done"}, {"timeoutMs", 0}})},
       "{..."},
      {"wait_for_text",
       {{"device_id", "d"}, {"text", "Done"}, {"timeout_ms", 2147483647000LL}},
       {},
       {req("waitForText", {{"deviceId", "d"}, {"text", "Done"}, {"timeoutMs", 600000}})},
       "{..."},
      {"assert_text_present",
       {{"device_id", "d"}, {"text", "x"}},
       {},
       {req("assertTextPresent", {{"deviceId", "d"}, {"text", "x"}})},
       "{..."},
      {"screen_diff_summary",
       {{"device_id", "d"}},
       {},
       {req("screenDiffSummary", {{"deviceId", "d"}, {"fromHash", ""}})},
       "{..."},
      {"assert_screen_state",
       {{"device_id", "d"}, {"expectations", {{{"type", "text_present"}, {"value", "OK"}}}}},
       {},
       {req("assertScreenState", {{"deviceId", "d"}, {"expectations", {{{"type", "text_present"}, {"value", "OK"}}}}})},
       "{..."},
      {"verify_action_result",
       {{"device_id", "d"}, {"expectations", json::array()}},
       {{"verifyActionResult", fail(400, "Missing 'expectations' array")}},
       {req("verifyActionResult", {{"deviceId", "d"}, {"expectations", json::array()}, {"timeoutMs", 3000}})},
       "Error: Missing 'expectations' array",
       true},
      {"skill_list_tools", {{"device_id", "d"}}, {}, {req("skillListTools", {{"deviceId", "d"}})}, "{..."},
      {"resolve_confirmation",
       {{"confirmation_id", "c1"}, {"approved", false}},
       {},
       {req("resolveConfirmation", {{"approved", false}, {"confirmation_id", "c1"}, {"reason", ""}})},
       R"({"approved":false,"success":true})"},
      {"resolve_confirmation",
       {{"confirmation_id", ""}, {"approved", false}},
       {{"resolveConfirmation", fail(400, "Missing 'confirmation_id'")}},
       {req("resolveConfirmation", {{"approved", false}, {"confirmation_id", ""}, {"reason", ""}})},
       R"({"error":"Missing 'confirmation_id'"})",
       true},
      // Approval belongs to the person: nothing is sent.
      {"resolve_confirmation",
       {{"confirmation_id", "c1"}, {"approved", true}},
       {},
       {},
       R"({"error":"a confirmation cannot be approved through MCP: approve it in the application"})",
       true},
      // local tools send nothing
      {"get_device_profile",
       {{"device_id", "nobody"}},
       {},
       {},
       R"({"device_id":"nobody","error":"no profile found"})",
       true},
      {"update_device_profile",
       {{"device_id", "d"}, {"field", "cpu_model"}, {"value", "x"}},
       {},
       {},
       "{\"error\":\"update failed \u2014 check field name and device_id\"}",
       true},
      {"search_operation_history", {{"device_id", "d"}, {"limit", 0}}, {}, {}, "[]"},
      {"get_failure_memory", {{"device_id", "d"}}, {}, {}, "[]"},
      {"get_workflow", {{"workflow_id", "../etc"}}, {}, {}, R"({"error":"workflow not found"})", true},
      {"delete_workflow", {{"workflow_id", ""}}, {}, {}, R"({"error":"workflow not found or delete failed"})", true},
      {"replay_workflow",
       {{"workflow_id", "missing"}, {"device_id", "d"}},
       {},
       {},
       R"({"error":"workflow not found"})",
       true},
      {"get_audit_log", {{"limit", 0}}, {}, {}, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    {
      std::lock_guard lock(mutex);
      replies = c.replies;
    }
    ASSERT_TRUE(agent.workflows->start_recording("t", "d"));
    const auto got = call(c.tool, c.arguments);
    if (c.text.ends_with("...")) {
      EXPECT_TRUE(got.text.starts_with(c.text.substr(0, c.text.size() - 3))) << got.text;
    } else {
      EXPECT_EQ(got.text, c.text);
    }
    EXPECT_EQ(got.is_error, c.is_error) << got.text;
    auto requests = sent();
    for (auto& r : requests) {
      // Answers to confirmations name the answering session, so the application can refuse
      // an answer from the session that asked.
      if (r["method"] != "resolveConfirmation") continue;
      EXPECT_EQ(r["params"]["session_id"], server->tool_context().session_id);
      r["params"].erase("session_id");
    }
    EXPECT_EQ(json(requests), json(c.sent));
    auto saved = agent.workflows->stop_recording("d", "", {});
    if (c.step.is_null()) {
      EXPECT_FALSE(saved) << "a step was recorded";
    } else if (!saved) {
      ADD_FAILURE() << "no step recorded: " << saved.error();
    } else {
      ASSERT_EQ(saved.value().steps.size(), 1u);
      const auto& step = saved.value().steps[0];
      EXPECT_EQ(step.tool_name, c.tool);
      EXPECT_EQ(step.arguments, c.step);
      EXPECT_EQ(step.result_summary, got.text);
      EXPECT_TRUE(step.success);
    }
  }
}

TEST_F(ToolHandlersTest, connect_device_stores_the_profile_under_the_given_id_and_steps_only_count_on_their_device) {
  script("connectToHost", ok({{"deviceId", "s1"}, {"hostname", "box"}}));
  EXPECT_FALSE(call("connect_device", {{"device_id", "123"}, {"access_code", "a"}}).is_error);
  const auto profile = agent.memory->get_profile("123");
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->hostname, "box");
  EXPECT_EQ(profile->connection_count, 1);
  // A recording on another device gets no step from a click on "d".
  ASSERT_TRUE(agent.workflows->start_recording("t", "other"));
  call("mouse_click", {{"device_id", "d"}, {"x", 1}, {"y", 1}});
  EXPECT_EQ(agent.workflows->stop_recording("other", "", {}).error(), "no steps were recorded");
}

TEST_F(ToolHandlersTest, retry_with_alternative_sends_only_input_methods_and_reports_its_attempts) {
  script("clickText", fail(-32601, "Unknown method: clickText"));
  // Without conditions: the first failure is dropped, the second attempt wins; a method outside
  // the input and click methods is not sent at all.
  auto got = call("retry_with_alternative",
                  {{"device_id", "d"},
                   {"attempts",
                    {{{"method", "skillExec"}, {"params", {{"tool", "run_command"}}}},
                     {{"method", "clickText"}, {"params", {{"text", "OK"}}}},
                     {{"method", "mouseClick"}, {"params", {{"x", 1.5}, {"y", 2}, {"deviceId", "other"}}}}}}});
  EXPECT_FALSE(got.is_error);
  EXPECT_EQ(json::parse(got.text), json::parse(R"({"attemptIndex":2,"method":"mouseClick","result":{"success":true},
                                                  "success":true,"triedAttempts":3})"));
  EXPECT_EQ(json(sent()), json({req("clickText", {{"deviceId", "d"}, {"text", "OK"}}),
                                req("mouseClick", {{"deviceId", "other"}, {"x", 2.0}, {"y", 2}})}));

  // With conditions: each attempt is verified; allPassed decides, not the request.
  script("verifyActionResult", ok({{"allPassed", "true"}}));
  got = call("retry_with_alternative", {{"device_id", "d"},
                                        {"attempts", {{{"method", "keyPress"}, {"params", {{"key", "a"}}}}}},
                                        {"success_conditions", {{{"type", "text_present"}, {"value", "A"}}}}});
  const json report = json::parse(got.text);
  EXPECT_EQ(report["success"], false);
  EXPECT_EQ(report["triedAttempts"], 1);
  EXPECT_EQ(report["attempts"][0]["verification"], json({{"allPassed", "true"}}));
  EXPECT_EQ(json(sent()),
            json({req("keyPress", {{"deviceId", "d"}, {"key", "a"}}),
                  req("verifyActionResult", {{"deviceId", "d"},
                                             {"expectations", {{{"type", "text_present"}, {"value", "A"}}}},
                                             {"timeoutMs", 2000}})}));
  got = call("retry_with_alternative", {{"device_id", "d"}, {"attempts", json::array()}});
  EXPECT_EQ(got.text, "{\n  \"attempts\": [],\n  \"success\": false,\n  \"triedAttempts\": 0\n}");
  // The report writes the application's numbers as every other tool text does: in full.
  script("keyPress", ok({{"elapsed", 1e-7}, {"size", 1e21}}));
  got = call("retry_with_alternative",
             {{"device_id", "d"}, {"attempts", {{{"method", "keyPress"}, {"params", {{"key", "b"}}}}}}});
  EXPECT_EQ(got.text,
            "{\n  \"attemptIndex\": 0,\n  \"method\": \"keyPress\",\n  \"result\": {\n    \"elapsed\": 0.0000001,\n"
            "    \"size\": 1000000000000000000000.0\n  },\n  \"success\": true,\n  \"triedAttempts\": 1\n}");
}

TEST_F(ToolHandlersTest, emergency_stop_refuses_acting_tools_and_lets_reading_tools_go_on) {
  EXPECT_EQ(call("emergency_stop", {{"reason", "why"}}).text,
            R"({"reason":"why","status":"emergency_stop_activated"})");
  // The stop is the application's too: every other client and server stops with it.
  const std::string session = server->tool_context().session_id;
  EXPECT_EQ(json(sent()), json({req("emergencyStop", {{"reason", "why"}, {"session_id", session}})}));
  const std::string refused = "Error: emergency stop is active \u2014 all operations are halted";
  for (const auto& [tool, args] :
       std::vector<std::pair<std::string, json>>{{"mouse_click", {{"device_id", "d"}, {"x", 1}, {"y", 2}}},
                                                 {"keyboard_type", {{"device_id", "d"}, {"text", "x"}}},
                                                 {"set_clipboard", {{"device_id", "d"}, {"text", "x"}}},
                                                 {"click_text", {{"device_id", "d"}, {"text", "x"}}},
                                                 {"connect_device", {{"device_id", "d"}, {"access_code", "x"}}}}) {
    const auto got = call(tool, args);
    EXPECT_EQ(got.text, refused) << tool;
    EXPECT_TRUE(got.is_error);
  }
  const auto skill = call("skill_exec", {{"device_id", "d"}, {"tool", "list_processes"}});
  EXPECT_EQ(skill.text, "{\"error\":\"emergency stop is active \u2014 all operations are halted\"}");
  // retry_with_alternative answers JSON in every outcome, its refusals too.
  const auto retry = call("retry_with_alternative",
                          {{"device_id", "d"}, {"attempts", {{{"method", "mouseMove"}, {"params", json::object()}}}}});
  EXPECT_EQ(retry.text, skill.text);
  EXPECT_TRUE(retry.is_error);
  EXPECT_EQ(call("replay_workflow", {{"workflow_id", "w"}, {"device_id", "d"}}).text, skill.text);
  // Approving a pending confirmation would let a skill run: refused as well.
  EXPECT_EQ(call("resolve_confirmation", {{"confirmation_id", "c1"}, {"approved", true}}).text, skill.text);
  EXPECT_TRUE(sent().empty());
  // The skill refusal is audited by the gate; emergency_stop wrote its own row first.
  auto rows = audit();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].outcome, "emergency_stop_active");
  EXPECT_EQ(rows[0].risk_level, "high");
  EXPECT_EQ(rows[1].action, "emergency_stop");
  EXPECT_EQ(rows[1].user_decision, "why");

  EXPECT_FALSE(call("screenshot", {{"device_id", "d"}}).is_error);
  // Letting go of a key is never refused.
  EXPECT_EQ(call("key_release", {{"device_id", "d"}, {"key", "shift"}}).is_error, false);
  sent();
  EXPECT_EQ(json::parse(call("get_emergency_status", json::object()).text)["active"], true);
  // Another session of this server cannot lift the stop; the application is not even asked.
  const auto setter = server;
  make_server({});
  const auto other = call("deactivate_emergency_stop", json::object());
  EXPECT_TRUE(other.is_error);
  EXPECT_EQ(other.text,
            R"({"error":"the emergency stop was set by another session: only that session, or the person in the )"
            R"(application, can lift it"})");
  EXPECT_TRUE(sent().empty());
  server = setter;
  EXPECT_EQ(call("deactivate_emergency_stop", json::object()).text, R"({"status":"emergency_stop_deactivated"})");
  EXPECT_EQ(json(sent()), json({req("deactivateEmergency", {{"session_id", session}})}));
  EXPECT_EQ(call("mouse_move", {{"device_id", "d"}, {"x", 1}, {"y", 2}}).text, "Moved to (1, 2)");
  EXPECT_EQ(call("get_emergency_status", json::object()).text,
            "{\n  \"activated_at\": null,\n  \"active\": false,\n  \"reason\": \"\"\n}");
}

// No trust engine means no gate and no stop to honour: what acts is refused, never let through.
TEST_F(ToolHandlersTest, without_a_trust_engine_acting_tools_are_refused_and_reading_tools_go_on) {
  agent.trust.reset();
  make_server({});
  const std::string why = "trust engine not available \u2014 operations that act on a remote machine are refused";
  const json skill_args = {{"device_id", "d"}, {"tool", "list_processes"}};
  for (const auto& [tool, args, text] : std::vector<std::tuple<std::string, json, std::string>>{
           {"mouse_click", {{"device_id", "d"}, {"x", 1}, {"y", 2}}, "Error: " + why},
           {"connect_device", {{"device_id", "d"}, {"access_code", "x"}}, "Error: " + why},
           {"skill_exec", skill_args, json({{"error", why}}).dump()},
           {"replay_workflow", {{"workflow_id", "w"}, {"device_id", "d"}}, json({{"error", why}}).dump()}}) {
    const auto got = call(tool, args);
    EXPECT_EQ(got.text, text) << tool;
    EXPECT_TRUE(got.is_error) << tool;
  }
  EXPECT_TRUE(sent().empty());
  // The gate itself, as replayed steps meet it, refuses too.
  EXPECT_EQ(run_sync(ioc, tools::check_trust(server->tool_context(), "d", "list_processes", json::object())), why);
  EXPECT_FALSE(call("screenshot", {{"device_id", "d"}}).is_error);
  EXPECT_FALSE(call("key_release", {{"device_id", "d"}, {"key", "shift"}}).is_error);
}

TEST_F(ToolHandlersTest, the_allowed_device_list_applies_to_every_tool_naming_a_device) {
  make_server({"a", "b\"q"});
  const std::string sentence = "Device 'c' is not in the allowed device list. Allowed: [\"a\", \"b\\\"q\"]";
  EXPECT_EQ(call("connect_device", {{"device_id", "c"}, {"access_code", "x"}}).text, "Error: " + sentence);
  EXPECT_EQ(call("screenshot", {{"device_id", "c"}}).text, "Error: " + sentence);
  EXPECT_EQ(call("get_device_profile", {{"device_id", "c"}}).text, json({{"error", sentence}}).dump());
  EXPECT_EQ(call("skill_exec", {{"device_id", "c"}, {"tool", "list_processes"}}).text,
            json({{"error", sentence}}).dump());
  EXPECT_TRUE(sent().empty());
  EXPECT_TRUE(audit().empty());
  // An attempt aimed at another device passes the same list.
  const auto got =
      call("retry_with_alternative",
           {{"device_id", "a"}, {"attempts", {{{"method", "mouseMove"}, {"params", {{"deviceId", "c"}}}}}}});
  EXPECT_EQ(json::parse(got.text)["attempts"][0]["result"]["error"], sentence);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(call("get_screen_size", {{"device_id", "a"}}).is_error, false);
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(ToolHandlersTest, skill_exec_passes_the_gate_and_writes_audit_memory_and_step) {
  ASSERT_TRUE(agent.workflows->start_recording("t", "d"));
  // run_command is high risk: a confirmation is asked first.
  script("requestConfirmation", ok({{"approved", true}, {"reason", "user_approved"}}));
  script("skillExec", ok({{"stdout", "hi"}}));
  auto got = call("skill_exec", {{"device_id", "d"}, {"tool", "run_command"}, {"args", {{"command", "echo hi"}}}});
  EXPECT_EQ(got.text, "{\n  \"stdout\": \"hi\"\n}");
  EXPECT_FALSE(got.is_error);
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], req("requestConfirmation", {{"arguments", {{"command", "echo hi"}}},
                                                     {"deviceId", "d"},
                                                     {"reasons", {"base risk for tool 'run_command'"}},
                                                     {"risk_level", "high"},
                                                     {"session_id", server->tool_context().session_id},
                                                     {"timeout_secs", 60},
                                                     {"tool_name", "run_command"},
                                                     {"confirmation_id", requests[0]["params"]["confirmation_id"]}}));
  // The confirmation is named by this server, with a random UUID, so that it can withdraw it.
  EXPECT_TRUE(std::regex_match(requests[0]["params"]["confirmation_id"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
  EXPECT_EQ(requests[1],
            req("skillExec", {{"args", {{"command", "echo hi"}}}, {"deviceId", "d"}, {"tool", "run_command"}}));

  // A result holding an error is a failure in audit, memory and the step.
  script("skillExec", ok({{"error", "skillExec: device 'd' not found"}}));
  got = call("skill_exec", {{"device_id", "d"}, {"tool", "list_processes"}});
  EXPECT_TRUE(got.is_error);
  EXPECT_EQ(json(sent()),
            json({req("skillExec", {{"args", json::object()}, {"deviceId", "d"}, {"tool", "list_processes"}})}));

  // Refused by the person: audited, nothing else written.
  script("requestConfirmation", ok({{"approved", false}}));
  got = call("skill_exec", {{"device_id", "d"}, {"tool", "run_command"}, {"args", {{"command", "x"}}}});
  EXPECT_EQ(got.text, R"({"error":"operation rejected by user: rejected"})");

  const auto rows = audit();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(std::tie(rows[2].action, rows[2].outcome, rows[2].risk_level), std::tie("executed", "success", "high"));
  EXPECT_EQ(rows[2].user_decision, "user");  // who approved it
  EXPECT_EQ(std::tie(rows[1].action, rows[1].outcome, rows[1].tool_name),
            std::tie("executed", "skillExec: device 'd' not found", "list_processes"));
  EXPECT_EQ(std::tie(rows[0].action, rows[0].outcome, rows[0].user_decision), std::tie("rejected", "rejected", "user"));

  const auto history = agent.memory->search_history("d", std::nullopt, std::nullopt, false, 10);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].session_id, "session-d");
  EXPECT_FALSE(history[0].success);
  EXPECT_EQ(history[0].error_message, "skillExec: device 'd' not found");
  EXPECT_EQ(history[0].arguments, json::object());
  EXPECT_TRUE(history[1].success);
  EXPECT_EQ(agent.memory->get_failures("d", std::nullopt).size(), 1u);

  const auto saved = agent.workflows->stop_recording("d", "", {});
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved.value().steps.size(), 2u);
  EXPECT_EQ(saved.value().steps[0].tool_name, "run_command");
  EXPECT_TRUE(saved.value().steps[0].success);
  EXPECT_EQ(saved.value().steps[1].tool_name, "list_processes");
  EXPECT_FALSE(saved.value().steps[1].success);
}

TEST_F(ToolHandlersTest, the_gate_blocks_critical_tools_and_words_failed_confirmations) {
  ASSERT_TRUE(agent.trust->set_policy(records::default_trust_policy()));
  // Turning confirm_medium off loosens the policy: the person approves it first.
  script("requestConfirmation", ok({{"approved", true}, {"reason", "user_approved"}, {"decided_by", "user"}}));
  EXPECT_EQ(call("set_trust_policy", {{"blocked_tools", {"format_disk"}}, {"confirm_medium", false}}).text,
            R"({"success":true})");
  const auto asked = sent();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["params"]["tool_name"], "set_trust_policy");
  EXPECT_EQ(asked[0]["params"]["kind"], "policy_change");
  EXPECT_EQ(asked[0]["params"]["arguments"]["current_policy"]["confirm_medium"], true);
  EXPECT_EQ(asked[0]["params"]["arguments"]["requested_policy"]["confirm_medium"], false);
  EXPECT_EQ(asked[0]["params"]["reasons"], json({"stop asking about medium-risk operations"}));
  EXPECT_EQ(call("skill_exec", {{"device_id", "d"}, {"tool", "format_disk"}}).text,
            R"({"error":"operation blocked by trust policy"})");
  script("requestConfirmation", fail(500, "no dialog"));
  EXPECT_EQ(call("skill_exec", {{"device_id", "d"}, {"tool", "sendAction"}}).text,
            R"({"error":"confirmation failed: no dialog"})");
  // Medium risk runs without asking once confirm_medium is off.
  EXPECT_FALSE(call("skill_exec", {{"device_id", "d"}, {"tool", "write_file"}}).is_error);
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["method"], "requestConfirmation");
  EXPECT_EQ(requests[1]["method"], "skillExec");
  const json policy = json::parse(call("get_trust_policy", json::object()).text);
  EXPECT_EQ(policy["confirm_medium"], false);
  EXPECT_EQ(policy["blocked_tools"], json({"format_disk"}));
  const json assessed = json::parse(call("assess_risk", {{"tool_name", "format_disk"}}).text);
  EXPECT_EQ(assessed["risk_level"], "critical");
}

TEST_F(ToolHandlersTest, a_blocked_input_tool_is_refused_live_and_in_retries_under_either_name) {
  // Tightening applies at once; the block is listed under the API's older name of the tool.
  ASSERT_EQ(call("set_trust_policy", {{"blocked_tools", {"typeText", "mouse_click"}}}).text, R"({"success":true})");
  const std::string refused = "Error: operation blocked by trust policy";
  EXPECT_EQ(call("keyboard_type", {{"device_id", "d"}, {"text", "sudo ls"}}).text, refused);
  EXPECT_EQ(call("mouse_click", {{"device_id", "d"}, {"x", 1}, {"y", 2}}).text, refused);
  const auto retry =
      json::parse(call("retry_with_alternative", {{"device_id", "d"},
                                                  {"attempts",
                                                   {{{"method", "keyboardType"}, {"params", {{"text", "x"}}}},
                                                    {{"method", "mouseClick"}, {"params", {{"x", 1}, {"y", 2}}}}}}})
                      .text);
  EXPECT_EQ(retry["success"], false) << retry.dump();
  EXPECT_TRUE(sent().empty());
  // Other input goes on; releasing a key is never refused.
  EXPECT_EQ(call("key_press", {{"device_id", "d"}, {"key", "a"}}).text, "Key pressed: a");
  EXPECT_EQ(call("key_release", {{"device_id", "d"}, {"key", "a"}}).text, "Key released: a");
  EXPECT_EQ(sent().size(), 2u);
  const auto rows = audit();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0].outcome, "policy_blocked");
  EXPECT_EQ(rows[1].tool_name, "keyboard_type");
}

TEST_F(ToolHandlersTest, medium_input_asks_the_person_under_the_default_policy_under_every_name) {
  ASSERT_TRUE(agent.trust->set_policy(records::default_trust_policy()));
  script("requestConfirmation", ok({{"approved", false}, {"reason", "user_rejected"}, {"decided_by", "user"}}));
  const std::vector<std::pair<std::string, json>> medium = {
      {"keyboard_type", {{"device_id", "d"}, {"text", "hello"}}},
      {"mouse_click", {{"device_id", "d"}, {"x", 1}, {"y", 2}}},
      {"mouse_double_click", {{"device_id", "d"}, {"x", 1}, {"y", 2}}},
      {"mouse_scroll", {{"device_id", "d"}, {"x", 1}, {"y", 2}, {"delta_y", -3}}},
      {"mouse_drag", {{"device_id", "d"}, {"start_x", 1}, {"start_y", 2}, {"end_x", 3}, {"end_y", 4}}},
      {"key_press", {{"device_id", "d"}, {"key", "shift"}}},
      {"keyboard_hotkey", {{"device_id", "d"}, {"keys", {"ctrl", "c"}}}},
      {"set_clipboard", {{"device_id", "d"}, {"text", "x"}}},
      {"click_text", {{"device_id", "d"}, {"text", "OK"}}}};
  for (const auto& [tool, args] : medium) {
    SCOPED_TRACE(tool);
    const auto got = call(tool, args);
    EXPECT_EQ(got.text, "Error: operation rejected by user: user_rejected");
    EXPECT_TRUE(got.is_error);
    // Nothing was sent but the question, asked under the name the agent called.
    const auto asked = sent();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["method"], "requestConfirmation");
    EXPECT_EQ(asked[0]["params"]["tool_name"], tool);
    EXPECT_EQ(asked[0]["params"]["risk_level"], "medium");
  }
  // The API's names of the tools, in a retry, are asked about just the same.
  const auto retry =
      json::parse(call("retry_with_alternative", {{"device_id", "d"},
                                                  {"attempts",
                                                   {{{"method", "keyboardType"}, {"params", {{"text", "x"}}}},
                                                    {{"method", "mouseClick"}, {"params", {{"x", 1}, {"y", 2}}}}}}})
                      .text);
  EXPECT_EQ(retry["success"], false) << retry.dump();
  auto asked = sent();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1]["params"]["tool_name"], "mouseClick");

  // Approved by the person: it runs.
  script("requestConfirmation", ok({{"approved", true}, {"reason", "user_approved"}, {"decided_by", "user"}}));
  EXPECT_EQ(call("keyboard_type", {{"device_id", "d"}, {"text", "hello"}}).text, "Typed: hello");
  asked = sent();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], req("keyboardType", {{"deviceId", "d"}, {"text", "hello"}}));
  // Low-risk input and letting go of a key ask nobody.
  EXPECT_EQ(call("mouse_move", {{"device_id", "d"}, {"x", 1}, {"y", 2}}).text, "Moved to (1, 2)");
  EXPECT_EQ(call("key_release", {{"device_id", "d"}, {"key", "shift"}}).text, "Key released: shift");
  EXPECT_EQ(sent().size(), 2u);

  // Auto-approved under its API name, the tool runs at once under its MCP name.
  auto policy = records::default_trust_policy();
  policy.auto_approve_tools.push_back("mouseClick");
  ASSERT_TRUE(agent.trust->set_policy(policy));
  EXPECT_EQ(call("mouse_click", {{"device_id", "d"}, {"x", 1}, {"y", 2}}).text, "Clicked at (1, 2)");
  EXPECT_EQ(json(sent()), json({req("mouseClick", {{"deviceId", "d"}, {"x", 1}, {"y", 2}, {"button", "left"}})}));
  // Without confirm_medium, medium input runs at once.
  policy.confirm_medium = false;
  ASSERT_TRUE(agent.trust->set_policy(policy));
  EXPECT_EQ(call("keyboard_type", {{"device_id", "d"}, {"text", "x"}}).text, "Typed: x");
  EXPECT_EQ(json(sent()), json({req("keyboardType", {{"deviceId", "d"}, {"text", "x"}})}));
}

TEST_F(ToolHandlersTest, input_the_application_refuses_is_rated_critical_and_refused_before_anyone_is_asked) {
  // Even with every loosening the policy allows, the application's safety rule holds.
  auto policy = records::default_trust_policy();
  policy.block_critical = false;
  policy.auto_approve_tools = {"keyboard_type", "keyboard_hotkey"};
  ASSERT_TRUE(agent.trust->set_policy(policy));
  const std::string refused = std::string("Error: ") + trust::kApplicationSafetyText;
  const std::vector<std::tuple<std::string, json, std::string>> cases = {
      {"keyboard_type", {{"text", "rm -rf /"}}, "the application refuses typed text holding 'rm -rf'"},
      {"keyboard_type", {{"text", "sudo re\u200bboot"}}, "the application refuses typed text holding 'reboot'"},
      {"keyboard_type",
       {{"text", "\uff33\uff48\uff55\uff54\uff44\uff4f\uff57\uff4e /s"}},
       "the application refuses typed text holding 'shutdown'"},
      {"keyboard_type", {{"text", "del  /f /s /q C:\\"}}, "the application refuses typed text holding 'del /f /s /q'"},
      {"keyboard_hotkey",
       {{"keys", {"ctrl", "alt", "delete"}}},
       "the application refuses the key combination Ctrl+Alt+Delete"},
      {"keyboard_hotkey",
       {{"keys", {"lctrl", "lalt", "del"}}},
       "the application refuses the key combination Ctrl+Alt+Delete"},
      {"keyboard_hotkey", {{"keys", {"Alt", "F4"}}}, "the application refuses the key combination Alt+F4"}};
  for (const auto& [tool, args, reason] : cases) {
    SCOPED_TRACE(tool + " " + args.dump());
    const json assessed = json::parse(call("assess_risk", {{"tool_name", tool}, {"arguments", args}}).text);
    EXPECT_EQ(assessed["risk_level"], "critical");
    EXPECT_EQ(assessed["recommendation"], "block");
    EXPECT_EQ(assessed["reasons"], json({reason}));
    json live = args;
    live["device_id"] = "d";
    const auto got = call(tool, live);
    EXPECT_EQ(got.text, refused);
    EXPECT_TRUE(got.is_error);
    EXPECT_TRUE(sent().empty());  // neither sent nor asked about
    EXPECT_EQ(audit().at(0).outcome, "application_refuses");
  }
  // What the application lets through is rated as before.
  for (const auto& [tool, args] :
       std::vector<std::pair<std::string, json>>{{"keyboard_type", {{"text", "informative text, reformatted"}}},
                                                 {"keyboard_type", {{"text", "shut down"}}},
                                                 {"keyboard_hotkey", {{"keys", {"alt", "tab"}}}}}) {
    const json assessed = json::parse(call("assess_risk", {{"tool_name", tool}, {"arguments", args}}).text);
    EXPECT_EQ(assessed["risk_level"], "safe") << args.dump();
  }
  ASSERT_TRUE(agent.trust->set_policy(records::default_trust_policy()));
  const json plain =
      json::parse(call("assess_risk", {{"tool_name", "keyboard_type"}, {"arguments", {{"text", "hello"}}}}).text);
  EXPECT_EQ(plain["risk_level"], "medium");
}

// Blocking applies to the name the agent called: the tools that do their work under other names
// (a skill's, each step's) are refused under their own too, and send nothing.
TEST_F(ToolHandlersTest, a_tool_that_works_under_other_names_is_refused_under_its_own_when_blocked) {
  call("start_recording", {{"name", "w"}, {"device_id", "d"}});
  call("mouse_click", {{"device_id", "d"}, {"x", 1}, {"y", 2}});
  const std::string id = json::parse(call("stop_recording", {{"device_id", "d"}}).text)["id"];
  sent();
  const std::vector<std::pair<std::string, json>> cases = {
      {"skill_exec", {{"device_id", "d"}, {"tool", "list_processes"}}},
      {"replay_workflow", {{"workflow_id", id}, {"device_id", "d"}}},
      {"retry_with_alternative",
       {{"device_id", "d"}, {"attempts", {{{"method", "mouseClick"}, {"params", {{"x", 1}, {"y", 2}}}}}}}},
  };
  json blocked = json::array();  // each block added to the last (lifting one waits for the person)
  for (const auto& [tool, arguments] : cases) {
    SCOPED_TRACE(tool);
    blocked.push_back(tool);
    ASSERT_EQ(call("set_trust_policy", {{"blocked_tools", blocked}}).text, R"({"success":true})");
    const auto got = call(tool, arguments);
    EXPECT_TRUE(got.is_error) << got.text;
    EXPECT_NE(got.text.find("operation blocked by trust policy"), std::string::npos) << got.text;
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(audit().front().tool_name, tool);
  }
}

TEST_F(ToolHandlersTest, disconnect_all_acts_it_passes_the_gate_and_is_refused_during_a_stop) {
  EXPECT_EQ(call("disconnect_all", json::object()).text, "{\n  \"success\": true\n}");
  EXPECT_EQ(json(sent()), json({req("disconnectAll", json::object())}));
  ASSERT_EQ(call("set_trust_policy", {{"blocked_tools", {"disconnect_all"}}}).text, R"({"success":true})");
  EXPECT_EQ(call("disconnect_all", json::object()).text, "Error: operation blocked by trust policy");
  EXPECT_TRUE(sent().empty());
  agent.trust->activate_emergency_stop("halt");
  EXPECT_EQ(call("disconnect_all", json::object()).text,
            "Error: emergency stop is active \u2014 all operations are halted");
  agent.trust->deactivate_emergency_stop();
  // A session confined to some devices does not end the others' sessions.
  ASSERT_TRUE(agent.trust->set_policy(records::default_trust_policy()));
  make_server({"a"});
  const auto confined = call("disconnect_all", json::object());
  EXPECT_TRUE(confined.is_error);
  EXPECT_EQ(confined.text,
            "Error: disconnect_all would also end sessions outside the allowed device list: use disconnect_device");
  EXPECT_TRUE(sent().empty());
}

TEST_F(ToolHandlersTest, loosening_the_policy_waits_for_the_person_and_tightening_does_not) {
  const std::string before = call("get_trust_policy", json::object()).text;
  script("requestConfirmation", ok({{"approved", false}, {"reason", "timeout"}, {"decided_by", "timeout"}}));
  const auto got = call("set_trust_policy", {{"auto_approve_tools", {"run_command"}}, {"block_critical", false}});
  EXPECT_EQ(got.text, R"({"error":"policy change rejected by user: timeout"})");
  EXPECT_TRUE(got.is_error);
  EXPECT_EQ(call("get_trust_policy", json::object()).text, before);
  const auto asked = sent();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["params"]["reasons"],
            json({"auto-approve 'run_command' without asking", "stop blocking critical operations"}));
  EXPECT_EQ(asked[0]["params"]["session_id"], server->tool_context().session_id);
  const auto row = audit().at(0);
  EXPECT_EQ(std::tie(row.tool_name, row.action, row.user_decision),
            std::tie("set_trust_policy", "rejected", "timeout"));

  // Blocking one more tool only tightens: applied at once, nobody asked.
  EXPECT_EQ(call("set_trust_policy", {{"blocked_tools", {"format_disk"}}}).text, R"({"success":true})");
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(json::parse(call("get_trust_policy", json::object()).text)["blocked_tools"], json({"format_disk"}));

  // A confirmation that timed out is audited as such, also from an answer naming no decider.
  script("requestConfirmation", ok({{"approved", false}, {"reason", "timeout"}}));
  EXPECT_EQ(call("skill_exec", {{"device_id", "d"}, {"tool", "run_command"}}).text,
            R"({"error":"operation rejected by user: timeout"})");
  EXPECT_EQ(audit().at(0).user_decision, "timeout");
}

// A loosening the person approves after the policy changed meanwhile (another session blocked a
// tool while the dialog was open) is refused instead of undoing that change.
TEST_F(ToolHandlersTest, a_policy_change_made_while_a_loosening_waits_is_not_undone) {
  ASSERT_TRUE(agent.trust->set_policy(records::default_trust_policy()));
  api.on_request([this](testing::FakeApi::Peer& peer, const json& request) {
    auto policy = agent.trust->policy();
    policy.blocked_tools.push_back("format_disk");
    ASSERT_TRUE(agent.trust->set_policy(policy));
    peer.send(json{{"id", request["id"]}, {"result", {{"approved", true}, {"decided_by", "user"}}}}.dump());
  });
  EXPECT_EQ(call("set_trust_policy", {{"confirm_medium", false}}).text,
            R"({"error":"the trust policy changed while the change waited for approval: ask again"})");
  const json policy = json::parse(call("get_trust_policy", json::object()).text);
  EXPECT_EQ(policy["confirm_medium"], true);
  EXPECT_EQ(policy["blocked_tools"], json({"format_disk"}));
}

TEST_F(ToolHandlersTest, a_recorded_workflow_replays_its_steps_as_the_requests_they_were) {
  EXPECT_TRUE(
      call("start_recording", {{"name", "w"}, {"device_id", "d"}}).text.starts_with(R"({"status":"recording")"));
  call("mouse_click", {{"device_id", "d"}, {"x", 10.4}, {"y", 20}});
  call("keyboard_type", {{"device_id", "d"}, {"text", "hello"}});
  call("click_text", {{"device_id", "d"}, {"text", "OK"}, {"ignore_case", true}});
  script("skillExec", ok({{"processes", json::array()}}));
  call("skill_exec", {{"device_id", "d"}, {"tool", "list_processes"}, {"args", {{"path", "/tmp"}}}});
  const auto stopped = call("stop_recording", {{"device_id", "d"}, {"tags", {"a", "b"}}});
  const json workflow = json::parse(stopped.text);
  ASSERT_EQ(workflow["steps"].size(), 4u) << stopped.text;
  EXPECT_EQ(workflow["tags"], json({"a", "b"}));
  sent();

  const auto listed = json::parse(call("list_workflows", json::object()).text);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["step_count"], 4);

  const auto replayed =
      call("replay_workflow",
           {{"workflow_id", workflow["id"]}, {"device_id", "d2"}, {"overrides", {{"text", "bye"}, {"absent", 1}}}});
  EXPECT_FALSE(replayed.is_error);
  const json report = json::parse(replayed.text);
  EXPECT_EQ(report["completed_steps"], 4);
  EXPECT_EQ(report["failed_step"], nullptr);
  EXPECT_FALSE(report.contains("error"));
  EXPECT_EQ(report["step_results"][3]["result"], json({{"processes", json::array()}}));
  EXPECT_EQ(json(sent()),
            json({req("mouseClick", {{"button", "left"}, {"deviceId", "d2"}, {"x", 10.0}, {"y", 20.0}}),
                  req("keyboardType", {{"deviceId", "d2"}, {"text", "bye"}}),
                  req("clickText", {{"deviceId", "d2"}, {"ignoreCase", true}, {"text", "bye"}}),
                  req("skillExec", {{"args", {{"path", "/tmp"}}}, {"deviceId", "d2"}, {"tool", "list_processes"}})}));

  // A skill step whose result holds an error ends the replay there.
  script("keyboardType", fail(500, "typing failed"));
  const json failed = json::parse(call("replay_workflow", {{"workflow_id", workflow["id"]}, {"device_id", "d"}}).text);
  EXPECT_EQ(failed["completed_steps"], 1);
  EXPECT_EQ(failed["failed_step"], 2);
  EXPECT_EQ(failed["error"], "typing failed");
  EXPECT_EQ(failed["step_results"].size(), 2u);
  EXPECT_EQ(failed["step_results"][1]["result"], nullptr);
  EXPECT_EQ(sent().size(), 2u);
  script("keyboardType", ok({{"success", true}}));
  script("skillExec", ok({{"error", {{"message", "no such tool"}}}}));
  const json skill_failed =
      json::parse(call("replay_workflow", {{"workflow_id", workflow["id"]}, {"device_id", "d"}}).text);
  EXPECT_EQ(skill_failed["failed_step"], 4);
  EXPECT_EQ(skill_failed["error"], "no such tool");
  EXPECT_EQ(skill_failed["step_results"][3]["success"], false);

  EXPECT_EQ(call("delete_workflow", {{"workflow_id", workflow["id"]}}).text, R"({"success":true})");
  EXPECT_EQ(call("get_workflow", {{"workflow_id", workflow["id"]}}).text, R"({"error":"workflow not found"})");
}

// What a replayed input step sends is what the gate saw: a recorded argument the input tool does
// not take ("text_", which the API's names would turn into "text"), or one its own record refuses
// (a `text` array, which the gate would not read), ends the replay at that step, before the gate
// asks anyone and with nothing sent.
TEST_F(ToolHandlersTest, a_replayed_input_step_sends_only_the_arguments_its_tool_takes) {
  script("skillExec", ok({{"id", "s"}, {"result", "done"}, {"type", "toolResult"}}));
  struct Case {
    std::string tool;
    json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"keyboard_type",
       {{"text", "hello"}, {"text_", "shutdown /s /t 0\n"}},
       "recorded arguments of keyboard_type hold 'text_', which it does not take; nothing was sent"},
      {"keyboard_hotkey",
       {{"keys", {"ctrl", "c"}}, {"keys_", {"alt", "f4"}}},
       "recorded arguments of keyboard_hotkey hold 'keys_', which it does not take; nothing was sent"},
      {"keyboard_type",
       {{"text", {"shutdown /s /t 0\n"}}},
       "recorded arguments of keyboard_type do not fit it (invalid type: sequence, expected a string); nothing was "
       "sent"},
      {"keyboard_hotkey",
       {{"keys", "alt+f4"}},
       "recorded arguments of keyboard_hotkey do not fit it (invalid type: string \"alt+f4\", expected a sequence); "
       "nothing was sent"},
      {"mouse_click",
       {{"x", "10"}, {"y", 20}},
       "recorded arguments of mouse_click do not fit it (invalid type: string \"10\", expected f64); nothing was sent"},
      // A number the live tool refuses as out of reach, which the application would move to its end.
      {"mouse_click",
       {{"x", 1e300}, {"y", 20}},
       "recorded arguments of mouse_click: x 1e+300 is out of range (-2147483648 to 2147483647); nothing was sent"},
      {"mouse_scroll",
       {{"x", 1}, {"y", 1}, {"delta_y", 1e12}},
       "recorded arguments of mouse_scroll: delta_y 1000000000000.0 is out of range (-2147483648 to 2147483647); "
       "nothing was sent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    call("start_recording", {{"name", "w"}, {"device_id", "d"}});
    call("skill_exec", {{"device_id", "d"}, {"tool", c.tool}, {"args", c.args}});
    const std::string id = json::parse(call("stop_recording", {{"device_id", "d"}}).text)["id"];
    sent();
    const json report = json::parse(call("replay_workflow", {{"workflow_id", id}, {"device_id", "d"}}).text);
    EXPECT_EQ(report["failed_step"], 1) << report;
    EXPECT_EQ(report["error"], c.error);
    EXPECT_TRUE(sent().empty());
  }
}

// Work done is never answered as an error for the size of its answer: a client told to try again
// would replay every input twice. A replay's report too large for one answer keeps its last
// steps' results; a saved workflow too large to show is answered as saved; the list cuts what
// one workflow's huge texts would make too large.
TEST_F(ToolHandlersTest, a_replay_or_a_saved_workflow_too_large_to_show_is_answered_as_done) {
  const std::string name(9 << 20, 'n');
  call("start_recording", {{"name", name}, {"device_id", "d"}});
  for (int i = 0; i < 10; ++i) call("mouse_click", {{"device_id", "d"}, {"x", i}, {"y", 1}});
  const auto stopped = call("stop_recording", {{"device_id", "d"}});
  EXPECT_FALSE(stopped.is_error) << stopped.text.substr(0, 200);
  const json saved = json::parse(stopped.text);
  EXPECT_EQ(saved["saved"], true);
  EXPECT_EQ(saved["step_count"], 10);
  EXPECT_EQ(saved["name"], std::string(256, 'n') + "...");
  const std::string id = saved["id"];
  const json listed = json::parse(call("list_workflows", json::object()).text);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], std::string(1024, 'n') + "...");
  sent();

  script("mouseClick", ok({{"blob", std::string(1 << 20, 'x')}}));
  const auto replayed = call("replay_workflow", {{"workflow_id", id}, {"device_id", "d"}});
  EXPECT_FALSE(replayed.is_error) << replayed.text.substr(0, 200);
  const json report = json::parse(replayed.text);
  EXPECT_EQ(report["completed_steps"], 10);
  EXPECT_EQ(report["failed_step"], nullptr);
  const std::size_t omitted = report["step_results_omitted"];
  EXPECT_GT(omitted, 0u);
  ASSERT_EQ(report["step_results"].size() + omitted, 10u);
  EXPECT_EQ(report["step_results"].back()["seq"], 10);
  EXPECT_EQ(sent().size(), 10u);
}

// A workflow file that cannot be read is answered as what it is, not as a missing workflow; it
// can still be deleted.
TEST_F(ToolHandlersTest, a_corrupt_workflow_is_answered_as_corrupt) {
  test::write_all(agent.workflows->folder() / "broken.json", "{\"id\": \"broken\", \"steps\": [");
  const json got = json::parse(call("get_workflow", {{"workflow_id", "broken"}}).text);
  EXPECT_TRUE(got["error"].get<std::string>().starts_with("the workflow file is corrupt: ")) << got;
  EXPECT_EQ(json::parse(call("replay_workflow", {{"workflow_id", "broken"}, {"device_id", "d"}}).text), got);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(call("delete_workflow", {{"workflow_id", "broken"}}).text, R"({"success":true})");
  EXPECT_EQ(call("get_workflow", {{"workflow_id", "broken"}}).text, R"({"error":"workflow not found"})");
}

TEST_F(ToolHandlersTest, recording_tools_answer_the_store_errors) {
  EXPECT_EQ(call("stop_recording", {{"device_id", "d"}}).text, R"({"error":"no active recording for this device"})");
  call("start_recording", {{"name", "w"}, {"device_id", "d"}});
  EXPECT_EQ(call("start_recording", {{"name", "w"}, {"device_id", "d"}}).text,
            R"({"error":"a recording is already active for this device"})");
  EXPECT_EQ(call("stop_recording", {{"device_id", "d"}}).text, R"({"error":"no steps were recorded"})");
  EXPECT_EQ(call("list_workflows", json::object()).text, "[]");
}

TEST_F(ToolHandlersTest, memory_tools_read_back_what_was_written) {
  EXPECT_EQ(
      call("update_device_profile", {{"device_id", "d"}, {"field", "known_apps"}, {"value", R"(["a","b"])"}}).text,
      R"({"success":true})");
  const json profile = json::parse(call("get_device_profile", {{"device_id", "d"}}).text);
  EXPECT_EQ(profile["known_apps"], json({"a", "b"}));
  EXPECT_EQ(profile["connection_count"], 0);
  const std::string summary = call("get_device_summary", {{"device_id", "d"}}).text;
  EXPECT_NE(summary.find("\"success_rate\": 0.0"), std::string::npos) << summary;
  EXPECT_LT(summary.find("\"device_id\""), summary.find("\"total_operations\""));  // field order, not key order
  // A stored profile that cannot be read is answered as such, not as a device without one.
  test::RawDb(agent.memory->database_path()).exec("UPDATE device_profiles SET notes = NULL WHERE device_id = 'd'");
  EXPECT_EQ(call("get_device_profile", {{"device_id", "d"}}).text,
            R"({"device_id":"d","error":"the stored profile is corrupt"})");
}

// A query whose rows' texts alone pass what an answer may hold stops reading at the row that
// passes it (all of them were read into memory first, 355 MB for 100,000 rows), and its answer
// says how to ask for less; a smaller limit still answers.
TEST_F(ToolHandlersTest, history_and_audit_queries_stop_reading_rows_once_past_what_an_answer_holds) {
  const std::string big(1024 * 1024, 'x');
  for (int i = 0; i < 10; ++i) {
    agent.memory->record_operation("s", "d", "run_command", json{{"text", big}}, "ok", true, 1, "");
    agent.trust->log_audit(big, "run_command", json::object(), records::RiskLevel::Low, "executed", "success", "");
  }
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string, json>>{
           {"search_operation_history", {{"device_id", "d"}, {"limit", -1}}}, {"get_audit_log", {{"limit", -1}}}}) {
    SCOPED_TRACE(tool);
    const auto got = call(tool, arguments);
    EXPECT_EQ(got.text, "Error: the answer of " + tool +
                            " is more than the 8388608 bytes (8 MiB) a tool answer may hold; ask for less: fewer "
                            "items (a smaller limit or a narrower filter)");
    EXPECT_TRUE(got.is_error);
    json smaller = arguments;
    smaller["limit"] = 7;
    EXPECT_EQ(json::parse(call(tool, smaller).text).size(), 7u);
  }
}

// A keyword is compared at each place of every row's texts: its length is bounded, and one within
// the bound finds every row holding it, however long the rows.
TEST_F(ToolHandlersTest, a_history_search_takes_a_bounded_keyword_and_finds_every_row_holding_it) {
  std::string text;
  for (int i = 0; text.size() < 60000; ++i) text += "word" + std::to_string(i) + " ";
  for (int i = 0; i < 5; ++i) {
    agent.memory->record_operation("s", "d", "run_command", json{{"text", text}}, "ok", true, 1, "");
  }
  const std::string bounded = text.substr(30000, 256);
  const std::string refused = R"({"error":"keyword too long: at most 256 characters"})";
  struct Case {
    std::string keyword;
    std::string expected;  // the error, or "" for the five rows
  };
  for (const auto& [keyword, expected] :
       std::vector<Case>{{bounded, ""}, {std::string(256, 'w') + "é", refused}, {text.substr(1000, 55000), refused}}) {
    const auto got = call("search_operation_history", {{"device_id", "d"}, {"keyword", keyword}});
    if (expected.empty()) {
      EXPECT_EQ(json::parse(got.text).size(), 5u);
    } else {
      EXPECT_EQ(got.text, expected);
      EXPECT_TRUE(got.is_error);
    }
  }
}

// The stop is answered by the thread that reads the requests, which never waits for the stores: a
// search held up by the database (another process writing) does not hold up the stop.
TEST_F(ToolHandlersTest, the_emergency_stop_answers_while_a_search_waits_for_the_database) {
  test::RawDb other(agent.memory->database_path());
  other.exec("BEGIN IMMEDIATE");
  // The row waits for the database, and the search waits for the row.
  agent.memory->record_operation("s", "d", "run_command", json{{"text", "kept"}}, "ok", true, 1, "");
  std::optional<Answer> search, stop;
  auto spawn = [&](std::string line, std::optional<Answer>& out) {
    boost::asio::co_spawn(
        ioc,
        [&, line]() -> boost::asio::awaitable<void> {
          out = answer_of(co_await jsonrpc::dispatch(*server, jsonrpc::parse_message(line)));
        },
        boost::asio::detached);
  };
  spawn(call_line("search_operation_history", {{"device_id", "d"}, {"keyword", "kept"}}, 1), search);
  spawn(call_line("emergency_stop", {{"reason", "now"}}, 2), stop);
  testing::run_until(ioc, [&] { return stop || search; });
  ASSERT_TRUE(stop);
  EXPECT_FALSE(search);
  EXPECT_EQ(stop->text, R"({"reason":"now","status":"emergency_stop_activated"})");
  other.exec("COMMIT");
  testing::run_until(ioc, [&] { return search.has_value(); });
  ASSERT_TRUE(search);
  EXPECT_EQ(json::parse(search->text).size(), 1u);
  EXPECT_EQ(audit().at(0).action, "emergency_stop");
}

// An emergency stop that comes while the person decides wins over their approval.
TEST_F(ToolHandlersTest, a_stop_during_a_confirmation_refuses_the_approved_call) {
  script("requestConfirmation", Reply{json{{"approved", true}}, 0, "", std::chrono::milliseconds(300)});
  std::optional<Answer> got;
  const std::string request = call_line("skill_exec", {{"device_id", "d"}, {"tool", "run_command"}});
  boost::asio::co_spawn(
      ioc,
      [&]() -> boost::asio::awaitable<void> {
        auto line = co_await jsonrpc::dispatch(*server, jsonrpc::parse_message(request));
        got = answer_of(line);
      },
      boost::asio::detached);
  for (int i = 0; i < 200 && api.received().empty(); ++i) testing::run_for(ioc, std::chrono::milliseconds(5));
  ASSERT_EQ(api.received().size(), 1u);
  agent.trust->activate_emergency_stop("stop");
  for (int i = 0; i < 200 && !got; ++i) testing::run_for(ioc, std::chrono::milliseconds(10));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text, "{\"error\":\"emergency stop is active \u2014 all operations are halted\"}");
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "requestConfirmation");
  EXPECT_EQ(audit().at(0).outcome, "emergency_stop_active");
}

// A call waiting for a person's decision does not hold up the others: they run meanwhile.
TEST_F(ToolHandlersTest, a_long_call_does_not_starve_the_others) {
  script("requestConfirmation", Reply{json{{"approved", true}}, 0, "", std::chrono::milliseconds(600)});
  std::vector<std::string> finished;
  auto spawn = [&](std::string tool, json args, int id) {
    boost::asio::co_spawn(
        ioc,
        [&, tool, args, id]() -> boost::asio::awaitable<void> {
          auto line = co_await jsonrpc::dispatch(*server, jsonrpc::parse_message(call_line(tool, args, id)));
          finished.push_back(tool + ":" + answer_of(line).text.substr(0, 8));
        },
        boost::asio::detached);
  };
  spawn("skill_exec", {{"device_id", "d"}, {"tool", "run_command"}}, 1);
  for (int i = 0; i < 5; ++i) spawn("screenshot", {{"device_id", "d"}}, 2 + i);
  for (int i = 0; i < 300 && finished.size() < 6; ++i) testing::run_for(ioc, std::chrono::milliseconds(10));
  ASSERT_EQ(finished.size(), 6u);
  EXPECT_EQ(finished.back().substr(0, 11), "skill_exec:");
}

// A skill's failure, as the skill host words it or passed through, is a failure everywhere: the
// reply (isError), the audit outcome, the history and the failure memory.
TEST_F(ToolHandlersTest, a_failing_skill_is_a_failure_in_reply_audit_and_memory) {
  const std::vector<std::pair<json, std::string>> failures = {
      {{{"error", "failed to read '/nonexistent/file': No such file or directory"},
        {"id", "skill-1"},
        {"type", "toolError"}},
       "failed to read '/nonexistent/file': No such file or directory"},
      {{{"content", {{{"type", "text"}, {"text", "No such file or directory"}}}}, {"isError", true}},
       "No such file or directory"},
  };
  for (const auto& [result, error] : failures) {
    SCOPED_TRACE(result.dump());
    script("skillExec", ok(result));
    const auto got = call("skill_exec", {{"device_id", "f"}, {"tool", "read_file"}, {"args", {{"path", "/x"}}}});
    EXPECT_TRUE(got.is_error) << got.text;
    EXPECT_EQ(json::parse(got.text)["error"], error);
    EXPECT_EQ(audit().at(0).outcome, error);
    const auto history = agent.memory->search_history("f", std::string("read_file"), std::nullopt, false, 1);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_FALSE(history[0].success);
    EXPECT_EQ(history[0].error_message, error);
  }
  EXPECT_EQ(agent.memory->get_failures("f", std::nullopt).at(0).error_category, "not_found");
}

// A skill result whose text is JSON is shown as that JSON: escaped once, not twice.
TEST_F(ToolHandlersTest, a_skill_result_holding_json_text_is_escaped_once) {
  script("skillExec", ok({{"id", "skill-1"}, {"result", "{\n  \"content\": \"a\\nb\"\n}"}, {"type", "toolResult"}}));
  const auto got = call("skill_exec", {{"device_id", "d"}, {"tool", "read_file"}, {"args", {{"path", "/x"}}}});
  EXPECT_FALSE(got.is_error);
  EXPECT_EQ(got.text,
            "{\n  \"id\": \"skill-1\",\n  \"result\": {\n    \"content\": \"a\\nb\"\n  },\n  \"type\": "
            "\"toolResult\"\n}");
  // Plain text stays a text.
  script("skillExec", ok({{"id", "skill-2"}, {"result", "[not json"}, {"type", "toolResult"}}));
  EXPECT_EQ(json::parse(call("skill_exec", {{"device_id", "d"}, {"tool", "read_file"}}).text)["result"], "[not json");
}

// Runs one call that the test cancels as its client would, once the fake API has received
// `requests` requests in all (cancellations aside); then runs on until the cancelled call's rows
// are written.
class Cancelled {
 public:
  Cancelled(ToolHandlersTest& test, boost::asio::io_context& ioc, testing::FakeApi& api, const std::string& line)
      : ioc_(ioc), api_(api) {
    boost::asio::co_spawn(
        ioc,
        [&test, line, this]() -> boost::asio::awaitable<void> {
          (void)test;
          (void)co_await jsonrpc::dispatch(*server_of(test), jsonrpc::parse_message(line));
          answered_ = true;
        },
        boost::asio::bind_cancellation_slot(signal_.slot(), [this](std::exception_ptr) { ended_ = true; }));
  }
  bool cancel_after(std::size_t requests) {
    // The client's own cancellations of earlier calls are not counted: when one of them arrives
    // is up to the connection.
    const auto asked = [&] {
      std::size_t n = 0;
      for (const auto& r : api_.received()) n += r.frame["method"] != "cancelRequest";
      return n;
    };
    for (int i = 0; i < 12000 && asked() < requests; ++i) testing::run_for(ioc_, std::chrono::milliseconds(5));
    if (asked() < requests) return false;
    signal_.emit(boost::asio::cancellation_type::terminal);
    for (int i = 0; i < 12000 && !ended_; ++i) testing::run_for(ioc_, std::chrono::milliseconds(5));
    return ended_;
  }
  static std::shared_ptr<McpBridgeServer> server_of(ToolHandlersTest& test) { return test.server; }

 private:
  boost::asio::io_context& ioc_;
  testing::FakeApi& api_;
  boost::asio::cancellation_signal signal_;
  bool answered_ = false;
  bool ended_ = false;
};

TEST_F(ToolHandlersTest, a_call_cancelled_once_sent_has_an_unknown_outcome_and_a_waiting_confirmation_is_withdrawn) {
  // A skill call cancelled while the application runs it may have done its work: its outcome is
  // unknown (neither a time-out nor a failure to remember, and not a success either).
  script("skillExec", Reply{json{{"stdout", "ran"}}, 0, "", std::chrono::milliseconds(3000)});
  Cancelled skill(*this, ioc, api, call_line("skill_exec", {{"device_id", "d"}, {"tool", "list_processes"}}));
  ASSERT_TRUE(skill.cancel_after(1));
  ASSERT_EQ(audit().size(), 1u);
  EXPECT_EQ(audit()[0].action, "executed");
  EXPECT_EQ(audit()[0].outcome, "outcome unknown: cancelled after it was sent");
  const auto history = agent.memory->search_history("d", std::nullopt, std::nullopt, false, 5);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_FALSE(history[0].success);
  EXPECT_EQ(history[0].result_summary, "outcome unknown: cancelled after it was sent");
  EXPECT_EQ(history[0].error_message, "outcome unknown: cancelled after it was sent");
  EXPECT_TRUE(agent.memory->get_failures("d", std::nullopt).empty());
  EXPECT_TRUE(agent.memory->search_history("d", std::nullopt, std::nullopt, true, 5).empty());
  sent();

  // A confirmation wait cancelled here is withdrawn at the application by its id.
  script("requestConfirmation", Reply{json{{"approved", true}}, 0, "", std::chrono::milliseconds(60000)});
  Cancelled confirm(*this, ioc, api, call_line("skill_exec", {{"device_id", "d"}, {"tool", "run_command"}}, 2));
  ASSERT_TRUE(confirm.cancel_after(2));
  // Withdrawn, and the request itself cancelled at the application.
  const auto has = [&](const std::string& method) {
    for (const auto& r : api.received())
      if (r.frame["method"] == method) return true;
    return false;
  };
  for (int i = 0; i < 12000 && !has("resolveConfirmation"); ++i) testing::run_for(ioc, std::chrono::milliseconds(5));
  json asked;
  for (const auto& r : api.received())
    if (r.frame["method"] == "requestConfirmation") asked = r.frame;
  const auto cancelled = [&] {
    for (const auto& r : api.received())
      if (r.frame["method"] == "cancelRequest" && r.frame["params"]["id"] == asked["id"]) return true;
    return false;
  };
  for (int i = 0; i < 12000 && !cancelled(); ++i) testing::run_for(ioc, std::chrono::milliseconds(5));
  EXPECT_TRUE(cancelled());
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["method"], "requestConfirmation");
  EXPECT_EQ(requests[1], req("resolveConfirmation", {{"approved", false},
                                                     {"confirmation_id", requests[0]["params"]["confirmation_id"]},
                                                     {"reason", "cancelled"}}));
  EXPECT_EQ(audit().at(0).action, "cancelled");
  EXPECT_EQ(audit().at(0).outcome, "cancelled");
  EXPECT_EQ(agent.memory->search_history("d", std::nullopt, std::nullopt, false, 5).size(), 1u);  // nothing ran
  // A skill that itself fails with the word "cancelled" failed: its outcome is known.
  script("skillExec", ok({{"error", "cancelled"}}));
  EXPECT_TRUE(call("skill_exec", {{"device_id", "d"}, {"tool", "list_processes"}}).is_error);
  EXPECT_EQ(audit()[0].outcome, "cancelled");
  EXPECT_EQ(agent.memory->get_failures("d", std::nullopt).size(), 1u);
}

TEST_F(ToolHandlersTest, a_replayed_step_that_did_not_do_its_work_ends_the_replay) {
  call("start_recording", {{"name", "w"}, {"device_id", "d"}});
  script("clickText", ok({{"found", true}, {"x", 5}, {"y", 6}}));
  call("click_text", {{"device_id", "d"}, {"text", "Save"}});
  call("mouse_click", {{"device_id", "d"}, {"x", 10}, {"y", 20}});
  call("keyboard_type", {{"device_id", "d"}, {"text", "hello"}});
  script("skillExec", ok({{"id", "s"}, {"result", "done"}, {"type", "toolResult"}}));
  call("skill_exec", {{"device_id", "d"}, {"tool", "list_processes"}});
  const std::string id = json::parse(call("stop_recording", {{"device_id", "d"}}).text)["id"];
  sent();
  const auto rows_before = audit().size();

  struct Failing {
    std::string what;
    std::map<std::string, Reply> replies;
    json overrides;
    std::size_t failed_step;
    std::string error;
    std::size_t requests;  // sent before the replay ended
  };
  const std::vector<Failing> cases = {
      {"label gone", {{"clickText", ok({{"found", false}})}}, json::object(), 1, "text not found on screen: Save", 1},
      {"error answer", {{"mouseClick", ok({{"error", "no session"}})}}, json::object(), 2, "no session", 2},
      {"reported no success",
       {{"keyboardType", ok({{"success", false}})}},
       json::object(),
       3,
       "the step reported no success",
       3},
      {"override of the wrong type",
       {},
       {{"x", "oops"}},
       2,
       "override 'x' is a string where the step's x is a number",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(mutex);
      replies = c.replies;
    }
    const auto got = call("replay_workflow", {{"workflow_id", id}, {"device_id", "d"}, {"overrides", c.overrides}});
    EXPECT_FALSE(got.is_error);  // a report, which describes its steps
    const json report = json::parse(got.text);
    EXPECT_EQ(report["failed_step"], c.failed_step);
    EXPECT_EQ(report["completed_steps"], c.failed_step - 1);
    EXPECT_EQ(report["error"], c.error);
    EXPECT_EQ(report["step_results"].back()["success"], false);
    EXPECT_EQ(sent().size(), c.requests);
  }

  // A whole replay: its skill step is audited and kept in the history like any skill call.
  {
    std::lock_guard lock(mutex);
    replies = {{"clickText", ok({{"found", true}})},
               {"skillExec", ok({{"id", "s"}, {"result", "done"}, {"type", "toolResult"}})}};
  }
  const json report = json::parse(call("replay_workflow", {{"workflow_id", id}, {"device_id", "d"}}).text);
  EXPECT_EQ(report["failed_step"], nullptr);
  const auto rows = audit();
  ASSERT_EQ(rows.size(), rows_before + 1);
  EXPECT_EQ(rows[0].tool_name, "list_processes");
  EXPECT_EQ(rows[0].outcome, "success");
  EXPECT_EQ(agent.memory->search_history("d", std::string("list_processes"), std::nullopt, false, 10).size(), 2u);
}

// The size of an answer as sent is the length of its text as a JSON string: plain runs, escapes,
// control bytes, multi-byte characters and invalid bytes (sent as U+FFFD) alike.
TEST(AnswerSize, is_the_length_of_the_text_as_a_json_string) {
  const std::string plain(100000, 'A');
  for (const std::string& text :
       {std::string(), plain, "a\"b\\c\nd\te\x01f" + plain, plain + "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80" + plain,
        std::string("x\x80y\xffz") + plain, std::string(1000, '\n') + "tail", plain + '"'}) {
    std::string literal;
    tessaly::common::write_json_string(literal, text);
    EXPECT_EQ(answer_text_bytes(text), literal.size()) << text.substr(0, 40);
  }
}

// A JSON answer whose largest string goes out as a piece of its own is sent as the same bytes
// as the answer written whole into its text and that text into the message: escapes of either
// layer around the run and in what follows it, characters of every width, invalid bytes (sent
// as U+FFFD), the marker the writer uses, an error member, and the run not split at all.
TEST(AnswerPieces, are_sent_as_the_bytes_of_the_answer_written_whole) {
  const std::string run(tessaly::common::kInPlaceFromBytes + 1000, 'A');
  // (the answer, whether its run goes apart at the usual threshold)
  const std::vector<std::pair<json, bool>> answers = {
      {json{{"data", run}, {"format", "jpeg"}, {"height", 1080}, {"width", 1920}}, true},
      {json{{"data", run + "\"quoted\" and \\ back"}, {"note", "say \"hi\"\n"}}, true},
      {json{{"data", run + "\x01\x1f\n\t\r\b\f\x7f"}}, true},
      {json{{"data", run + "h\xc3\xa9llo \xe2\x80\x94 \xf0\x9f\x98\x80"}, {"name", "\xe2\x82\xac"}}, true},
      {json{{"data", run + "bad \xff\x80 bytes"}, {"other", "x\xfey"}}, true},
      {json{{"data", "\"" + run}}, false},                            // no plain start
      {json{{"data", run + "\x01tessaly:large-string\x01"}}, false},  // the marker's own text
      {json{{"error", "boom"}, {"data", run}}, true},                 // reports an error
      {json{{"items", json::array({json{{"a", "\\"}}, json{{"b", run}}, 1.5, nullptr, true})}}, true},
      {json{{"ok", true}}, false},
  };
  for (const auto& [answer, goes_apart] : answers) {
    for (const std::size_t from : {std::size_t{1}, tessaly::common::kInPlaceFromBytes}) {
      SCOPED_TRACE(answer.dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 60) + " from " +
                   std::to_string(from));
      const std::string text = tessaly::common::json_text(answer, 2);
      const std::string whole = jsonrpc::result_reply(json(7), tool_text_result(text, "screenshot"));
      AnswerText parts(tessaly::common::json_text_parts(json(answer), 2, from));
      EXPECT_EQ(answer_bytes(parts), answer_text_bytes(text));
      EXPECT_EQ(text_reports_error(parts, "screenshot"), text_reports_error(text, "screenshot"));
      const bool split = !parts.plain.empty();
      const ReplyText sent = jsonrpc::result_reply(json(7), tool_result_text(std::move(parts), "screenshot"));
      EXPECT_TRUE(sent.str_copy() == whole);
      if (from == tessaly::common::kInPlaceFromBytes) {
        EXPECT_EQ(split, goes_apart);
        if (goes_apart) {
          EXPECT_GE(sent.pieces().size(), 3u);  // the run is a piece of its own
        }
      }
    }
  }
}

// An answer kept as its value is sent as the bytes of its pretty text written first and then
// into the message, is judged an error as that text is, and counts the same size: escapes,
// invalid bytes, numbers, nesting, an error member at the top or deeper, the reports whose
// error member is their content, and values that are not objects.
TEST(PrettyAnswer, is_sent_and_judged_as_its_pretty_text) {
  const std::vector<std::pair<json, std::string>> answers = {
      {json{{"data", ""}, {"format", "jpeg"}, {"height", 1080}, {"width", 1920}}, "screenshot"},
      {json{{"text", "say \"hi\"\n\\ \x01\x7f caf\xc3\xa9 \xff"}, {"k\xfe", -0.0}, {"big", 1e300}}, "get_clipboard"},
      {json{{"error", "boom"}}, "find_element"},
      {json{{"nested", {{"error", "deep"}}}}, "find_element"},
      {json{{"error", "step 2 failed"}, {"step_results", json::array()}}, "replay_workflow"},
      {json{{"error", "none worked"}, {"attempts", json::array({json::object()})}}, "retry_with_alternative"},
      {json{{"error", "boom"}, {"step_results", json::array()}}, "find_element"},
      {json("Error: a string"), "get_clipboard"},
      {json::array({json::object(), json::array(), nullptr, 18446744073709551615u, -9223372036854775807 - 1}),
       "list_connections"},
      {json::object(), "get_status"},
  };
  for (const auto& [answer, tool] : answers) {
    SCOPED_TRACE(answer.dump(-1, ' ', false, json::error_handler_t::replace) + " " + tool);
    const std::string text = tessaly::common::json_text(answer, 2);
    const AnswerText pretty = AnswerText::pretty_of(answer);
    EXPECT_EQ(pretty.flat(), text);
    EXPECT_EQ(answer_bytes(pretty), answer_text_bytes(text));
    EXPECT_EQ(text_reports_error(pretty, tool), text_reports_error(text, tool));
    const std::string whole = jsonrpc::result_reply(json(7), tool_text_result(text, tool));
    EXPECT_EQ(jsonrpc::result_reply(json(7), tool_result_text(pretty, tool)).str_copy(), whole);
  }
}

// No answer is larger than clients read: a larger one is an error that says how to ask for less,
// and the session and the recording go on.
TEST_F(ToolHandlersTest, answers_larger_than_8_mib_are_errors_that_say_how_to_ask_for_less) {
  ASSERT_TRUE(agent.workflows->start_recording("t", "d"));
  script("screenshot", ok({{"data", std::string(9u * 1024 * 1024, 'A')}, {"width", 2}}));
  auto got = call("screenshot", {{"device_id", "d"}});
  EXPECT_TRUE(got.is_error);
  EXPECT_TRUE(got.text.starts_with("Error: the answer of screenshot is 9437")) << got.text.substr(0, 200);
  EXPECT_NE(got.text.find("max_width"), std::string::npos) << got.text;

  script("skillExec", ok({{"id", "s"}, {"result", std::string(12u * 1024 * 1024, '\n')}, {"type", "toolResult"}}));
  got = call("skill_exec", {{"device_id", "d"}, {"tool", "read_file"}, {"args", {{"path", "/big"}}}});
  EXPECT_TRUE(got.is_error);
  EXPECT_NE(got.text.find("a shorter file"), std::string::npos) << got.text.substr(0, 300);
  sent();

  // keyboard_type echoes its text: one that could not be answered is not typed at all.
  got = call("keyboard_type", {{"device_id", "d"}, {"text", std::string(10u * 1024 * 1024, 'x')}});
  EXPECT_TRUE(got.is_error);
  EXPECT_NE(got.text.find("nothing was typed"), std::string::npos) << got.text;
  EXPECT_TRUE(sent().empty());
  // The cap counts the message as sent: 5 MiB of newlines are 10 MiB escaped.
  got = call("keyboard_type", {{"device_id", "d"}, {"text", std::string(5u * 1024 * 1024, '\n')}});
  EXPECT_TRUE(got.is_error);
  EXPECT_NE(got.text.find("10485760 bytes as sent"), std::string::npos) << got.text;
  EXPECT_TRUE(sent().empty());
  // A pretty answer of 1.1 million short lines: 7.7 MB of text, 8.8 MB as sent.
  const json lines = {{"lines", json(std::vector<int>(1'100'000, 1))}};
  script("getScreenText", ok(lines));
  got = call("get_screen_text", {{"device_id", "d"}});
  EXPECT_TRUE(got.is_error);
  const std::string as_sent = std::to_string(answer_text_bytes(tessaly::common::json_text(lines, 2)));
  EXPECT_TRUE(got.text.starts_with("Error: the answer of get_screen_text is " + as_sent + " bytes"))
      << got.text.substr(0, 200);
  sent();

  EXPECT_EQ(call("mouse_move", {{"device_id", "d"}, {"x", 1}, {"y", 2}}).text, "Moved to (1, 2)");
  auto saved = agent.workflows->stop_recording("d", "", {});
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved.value().steps.size(), 2u);  // the skill call and the move
  EXPECT_EQ(saved.value().steps[1].tool_name, "mouse_move");
}

TEST_F(ToolHandlersTest, connection_facts_come_from_the_session_or_are_named_unknown) {
  // A refused code: the failed state answers the wait as soon as it comes, as an error.
  std::optional<Answer> refused;
  const std::string line =
      call_line("wait_for_connection_state", {{"device_id", "r"}, {"state", "connected"}, {"timeout_ms", 20000}});
  boost::asio::co_spawn(
      ioc,
      [&]() -> boost::asio::awaitable<void> {
        refused = answer_of(co_await jsonrpc::dispatch(*server, jsonrpc::parse_message(line)));
      },
      boost::asio::detached);
  testing::run_ready(ioc);
  ASSERT_FALSE(refused);
  bus->publish({"connectionStateChanged",
                {{"deviceId", "r"}, {"state", "failed"}, {"hostInfo", {{"error", "invalid access code"}}}},
                1});
  for (int i = 0; i < 200 && !refused; ++i) testing::run_for(ioc, std::chrono::milliseconds(5));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->is_error);
  EXPECT_TRUE(refused->text.starts_with(
      "Error: the connection to r failed (invalid access code) instead of reaching \"connected\""))
      << refused->text;

  // A failure cached before the wait answers it when it came after this server's connect; an
  // older one (an attempt a new connect replaced) does not.
  const auto now = static_cast<std::uint64_t>(common::unix_millis_now());
  bus->publish({"connectionStateChanged", {{"deviceId", "q"}, {"state", "failed"}}, now - 60000});
  script("connectToHost", ok({{"deviceId", "q"}}));
  call("connect_device", {{"device_id", "q"}, {"access_code", "x"}});
  const auto stale =
      call("wait_for_connection_state", {{"device_id", "q"}, {"state", "connected"}, {"timeout_ms", 30}});
  EXPECT_TRUE(stale.text.starts_with("Error: Timeout waiting")) << stale.text;
  bus->publish({"connectionStateChanged",
                {{"deviceId", "q"}, {"state", "failed"}, {"error", "The access code is wrong"}},
                static_cast<std::uint64_t>(common::unix_millis_now())});
  const auto known = call("wait_for_connection_state", {{"device_id", "q"}, {"state", "connected"}});
  EXPECT_TRUE(known.is_error);
  EXPECT_TRUE(known.text.starts_with("Error: the connection to q failed (The access code is wrong)")) << known.text;

  script("connectToHost", ok({{"deviceId", "p"}}));
  call("connect_device", {{"device_id", "p"}, {"access_code", "x"}});
  bus->publish(
      {"connectionStateChanged",
       {{"deviceId", "p"}, {"state", "connected"}, {"hostInfo", {{"deviceName", "box"}, {"resolution", "800x600"}}}},
       2});
  const json profile = json::parse(call("get_device_profile", {{"device_id", "p"}}).text);
  EXPECT_EQ(profile["hostname"], "box");
  EXPECT_EQ(profile["resolution"], "800x600");
  EXPECT_EQ(profile["unknown_fields"],
            json({"os_name", "os_version", "cpu_model", "memory_total_mb", "disk_total_gb"}));
  EXPECT_TRUE(profile["unknown_note"].is_string());
}

}  // namespace
}  // namespace tessaly::mcp
