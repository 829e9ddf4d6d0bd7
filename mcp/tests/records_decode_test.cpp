// Decoding of the parameter records: accepted forms and every error text, the schemas derived
// from the same declarations, and random JSON through every decoder.
#include "records/params.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

namespace tessaly::mcp::records {
namespace {

using Decoder = std::function<common::Status(const json&)>;

template <class R>
std::pair<const std::string, Decoder> entry() {
  return {std::string(RecordTraits<R>::name), [](const json& v) -> common::Status {
            auto r = decode<R>(v);
            if (!r) return common::Error{r.error()};
            return common::ok_status();
          }};
}

const std::map<std::string, Decoder>& decoders() {
  static const std::map<std::string, Decoder> all = {
      entry<VerificationCondition>(),
      entry<RetryAttempt>(),
      entry<DeviceIdParam>(),
      entry<ConnectDeviceParam>(),
      entry<WaitForScreenChangeParam>(),
      entry<WaitForEventParam>(),
      entry<WaitForConnectionStateParam>(),
      entry<WaitForClipboardChangeParam>(),
      entry<GetRecentEventsParam>(),
      entry<ScreenshotParam>(),
      entry<KeyboardTypeParam>(),
      entry<KeyboardHotkeyParam>(),
      entry<SetClipboardParam>(),
      entry<KeyParam>(),
      entry<MouseClickParam>(),
      entry<MousePositionParam>(),
      entry<MouseScrollParam>(),
      entry<MouseDragParam>(),
      entry<GetScreenTextParam>(),
      entry<GetUiStateParam>(),
      entry<FindElementParam>(),
      entry<ClickTextParam>(),
      entry<WaitForTextParam>(),
      entry<AssertTextPresentParam>(),
      entry<ScreenDiffParam>(),
      entry<AssertScreenStateParam>(),
      entry<VerifyActionResultParam>(),
      entry<RetryWithAlternativeParam>(),
      entry<SkillExecParam>(),
      entry<SkillListToolsParam>(),
      entry<AssessRiskParam>(),
      entry<EmergencyStopParam>(),
      entry<SetTrustPolicyParam>(),
      entry<AuditLogParam>(),
      entry<ConfirmationResponseParam>(),
      entry<DeviceProfileParam>(),
      entry<UpdateProfileParam>(),
      entry<SearchHistoryParam>(),
      entry<FailureMemoryParam>(),
      entry<DeviceSummaryParam>(),
      entry<StartRecordingParam>(),
      entry<StopRecordingParam>(),
      entry<WorkflowIdParam>(),
      entry<ReplayWorkflowParam>(),
      entry<MultiDeviceTaskArgs>(),
      entry<DocumentProcedureArgs>(),
      entry<FindAndClickArgs>(),
      entry<RunCommandArgs>(),
      entry<DeviceIdArg>(),
      entry<DiagnoseIssueArgs>(),
  };
  return all;
}

struct Case {
  const char* record;
  const char* arguments;  // JSON text
  const char* error;      // nullptr: decodes
};

class DecodeCases : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeCases, gives_the_record_or_the_specified_text) {
  const Case& c = GetParam();
  const auto decoder = decoders().find(c.record);
  ASSERT_NE(decoder, decoders().end()) << c.record;
  const auto result = decoder->second(json::parse(c.arguments));
  if (c.error) {
    ASSERT_FALSE(result.ok()) << c.record << " " << c.arguments;
    EXPECT_EQ(result.error(), c.error) << c.record << " " << c.arguments;
  } else {
    EXPECT_TRUE(result.ok()) << c.record << " " << c.arguments << ": " << result.error();
  }
}

// Session, event-wait, skill, trust, memory and workflow records.
INSTANTIATE_TEST_SUITE_P(
    SessionSkillTrustMemoryWorkflow, DecodeCases,
    ::testing::Values(
        Case{"AuditLogParam", "{}", nullptr}, Case{"SetTrustPolicyParam", "{}", nullptr},
        Case{"DeviceSummaryParam", "{}", "missing field `device_id`"},
        Case{"ConnectDeviceParam", R"({"device_id":"1"})", "missing field `access_code`"},
        Case{"ConnectDeviceParam", R"({"device_id":"1","access_code":"a","show_window":"false"})",
             "invalid type: string \"false\", expected a boolean"},
        Case{"StartRecordingParam", "{}", "missing field `name`"},
        Case{"ScreenDiffParam", R"({"from_hash":1})", "invalid type: integer `1`, expected a string"},
        Case{"SkillExecParam", R"({"tool":1,"device_id":2})", "invalid type: integer `2`, expected a string"},
        Case{"SearchHistoryParam", R"({"device_id":"d","limit":10.0})",
             "invalid type: floating point `10.0`, expected i64"},
        Case{"SearchHistoryParam", R"({"device_id":"d","limit":-3})", nullptr},
        Case{"SearchHistoryParam", R"({"device_id":"d","limit":9223372036854775808})",
             "invalid value: integer `9223372036854775808`, expected i64"},
        Case{"ConfirmationResponseParam", R"({"confirmation_id":"c","approved":"true"})",
             "invalid type: string \"true\", expected a boolean"},
        Case{"ConfirmationResponseParam", R"({"confirmation_id":"c","approved":1})",
             "invalid type: integer `1`, expected a boolean"},
        Case{"ConfirmationResponseParam", R"({"confirmation_id":"c"})", "missing field `approved`"},
        Case{"StopRecordingParam", R"({"device_id":"d","tags":null})", nullptr},
        Case{"StopRecordingParam", R"({"device_id":"d","tags":["a",2]})",
             "invalid type: integer `2`, expected a string"},
        Case{"StopRecordingParam", R"({"device_id":"d","tags":"a"})",
             "invalid type: string \"a\", expected a sequence"},
        Case{"ReplayWorkflowParam", R"({"workflow_id":"w","device_id":"d","overrides":[]})",
             "invalid type: sequence, expected a map"},
        Case{"ReplayWorkflowParam", R"({"workflow_id":"w","device_id":"d","overrides":{"x":null}})", nullptr},
        Case{"AssertScreenStateParam", R"({"device_id":"d"})", "missing field `expectations`"},
        Case{"AssertScreenStateParam", R"({"device_id":"d","expectations":{}})",
             "invalid type: map, expected a sequence"},
        Case{"AssertScreenStateParam", R"({"device_id":"d","expectations":[]})", nullptr},
        Case{"AssertScreenStateParam", R"({"device_id":"d","expectations":[["text_present","Saved"]]})", nullptr},
        Case{"AssertScreenStateParam", R"({"device_id":"d","expectations":[["text_present"]]})",
             "invalid length 1, expected struct VerificationCondition with 2 elements"},
        Case{"AssertScreenStateParam", R"({"device_id":"d","expectations":[["a","b","c"]]})",
             "invalid length 3, expected fewer elements in array"},
        Case{"AssertScreenStateParam", R"({"device_id":"d","expectations":["x"]})",
             "invalid type: string \"x\", expected struct VerificationCondition"},
        Case{"DeviceIdParam", R"({"deviceId":"d"})", "missing field `device_id`"},
        Case{"DeviceIdParam", R"({"device_id":"d","verbose":[{"a":1}],"x":null})", nullptr},
        Case{"DeviceIdParam", R"({"device_id":null})", "invalid type: null, expected a string"},
        Case{"DeviceIdParam", "[]", "invalid length 0, expected struct DeviceIdParam with 1 element"},
        Case{"DeviceIdParam", "5", "invalid type: integer `5`, expected struct DeviceIdParam"},
        Case{"WaitForConnectionStateParam", R"({"device_id":1,"state":2})",
             "invalid type: integer `1`, expected a string"},
        Case{"WaitForConnectionStateParam", R"({"device_id":"d"})", "missing field `state`"},
        Case{"WaitForScreenChangeParam", R"({"device_id":"d","timeout_ms":5.0})",
             "invalid type: floating point `5.0`, expected u64"},
        Case{"WaitForScreenChangeParam", R"({"device_id":"d","timeout_ms":-1})",
             "invalid value: integer `-1`, expected u64"},
        Case{"WaitForScreenChangeParam", R"({"device_id":"d","timeout_ms":"5000"})",
             "invalid type: string \"5000\", expected u64"},
        Case{"WaitForScreenChangeParam", R"({"device_id":"d","timeout_ms":0})", nullptr},
        Case{"GetRecentEventsParam", R"({"limit":-5})", "invalid value: integer `-5`, expected usize"},
        Case{"GetRecentEventsParam", R"([null,5])", nullptr},
        Case{"GetRecentEventsParam", R"([null])",
             "invalid length 1, expected struct GetRecentEventsParam with 2 elements"},
        Case{"GetRecentEventsParam", R"([null,5,1])", "invalid length 3, expected fewer elements in array"},
        Case{"WaitForClipboardChangeParam", R"(["d",-1])", "invalid value: integer `-1`, expected u64"},
        Case{"WaitForEventParam", R"(["e"])", "invalid length 1, expected struct WaitForEventParam with 3 elements"},
        Case{"SkillExecParam", R"({"device_id":"d","tool":"t","args":"hello"})", "expected value at line 1 column 1"},
        Case{"SkillExecParam", R"({"device_id":"d","tool":"t","args":"{} {}"})",
             "trailing characters at line 1 column 4"},
        Case{"SkillExecParam", R"({"device_id":"d","tool":"t","args":null})", nullptr}));

// Input, screen-reading, verification and prompt records.
INSTANTIATE_TEST_SUITE_P(
    InputScreenVerificationPrompt, DecodeCases,
    ::testing::Values(
        Case{"MouseClickParam", R"({"device_id":"d","x":"10","y":2})", "invalid type: string \"10\", expected f64"},
        Case{"MouseClickParam", R"({"device_id":"d"})", "missing field `x`"},
        Case{"MouseClickParam", R"({"x":"a","device_id":5})", "invalid type: integer `5`, expected a string"},
        Case{"MouseDragParam", R"({"device_id":"d"})", "missing field `start_x`"},
        Case{"MousePositionParam", R"({"device_id":"d","x":1,"y":2,"button":"right"})", nullptr},
        Case{"ScreenshotParam", R"({"device_id":"d","quality":80.0})",
             "invalid type: floating point `80.0`, expected i32"},
        Case{"ScreenshotParam", R"({"device_id":"d","max_width":1.28e3})",
             "invalid type: floating point `1280.0`, expected i32"},
        Case{"ScreenshotParam", R"({"device_id":"d","quality":-5})", nullptr},
        Case{"ScreenshotParam", R"({"device_id":"d","quality":3000000000})",
             "invalid value: integer `3000000000`, expected i32"},
        Case{"ScreenshotParam", R"({"device_id":"d","format":5})", "invalid type: integer `5`, expected a string"},
        Case{"KeyboardHotkeyParam", R"({"device_id":"d","keys":"ctrl"})",
             "invalid type: string \"ctrl\", expected a sequence"},
        Case{"KeyboardHotkeyParam", R"({"device_id":"d","keys":["ctrl",1]})",
             "invalid type: integer `1`, expected a string"},
        Case{"KeyboardTypeParam", R"({"device_id":"d"})", "missing field `text`"},
        Case{"WaitForTextParam", R"({"device_id":"d","text":"t","timeout_ms":-1})", nullptr},
        Case{"RetryWithAlternativeParam", R"({"device_id":"d","attempts":[],"timeout_ms":2147483648})",
             "invalid value: integer `2147483648`, expected i32"},
        Case{"FindElementParam", R"({"device_id":"d","text":"t","exact":null})", nullptr},
        Case{"FindElementParam", R"({"device_id":"d","text":"t","ignore_case":"true"})",
             "invalid type: string \"true\", expected a boolean"},
        Case{"RetryWithAlternativeParam", R"({"device_id":"d","attempts":null})",
             "invalid type: null, expected a sequence"},
        Case{"RetryWithAlternativeParam", R"({"device_id":"d","attempts":[["mouseClick",{"x":1,"y":2}]]})", nullptr},
        Case{"RetryWithAlternativeParam", R"({"device_id":"d","attempts":[{"method":"m"}]})", "missing field `params`"},
        Case{"RetryWithAlternativeParam", R"({"device_id":"d","attempts":[{"method":"m","params":null}]})", nullptr},
        Case{"RetryWithAlternativeParam", R"({"device_id":"d","attempts":["m"]})",
             "invalid type: string \"m\", expected struct RetryAttempt"},
        Case{"RetryWithAlternativeParam", R"({"device_id":"d","attempts":[["m"]]})",
             "invalid length 1, expected struct RetryAttempt with 2 elements"},
        Case{"VerifyActionResultParam", R"({"device_id":"d","expectations":[{"type":"t"}]})", "missing field `value`"},
        Case{"VerifyActionResultParam", R"({"device_id":"d","expectations":[],"timeout_ms":2500.5})",
             "invalid type: floating point `2500.5`, expected i32"},
        Case{"DocumentProcedureArgs", "{}", "missing field `procedure_name`"},
        Case{"DocumentProcedureArgs", R"({"procedure_name":"p"})", "missing field `device_id`"},
        Case{"MultiDeviceTaskArgs", R"({"task_description":5})", "invalid type: integer `5`, expected a string"},
        Case{"DeviceIdParam", R"({"device_id":"a\"\\\n\r\t\u0000\u001b\u00e9"})", nullptr},
        Case{"DeviceIdParam", R"({"device_id":true})", "invalid type: boolean `true`, expected a string"},
        Case{"DeviceIdParam", R"({"device_id":"x\"\\\n\u0000\u001b\u00e9"})", nullptr},
        Case{"KeyParam", R"({"device_id":["x"]})", "invalid type: sequence, expected a string"},
        Case{"KeyParam", R"({"device_id":{}})", "invalid type: map, expected a string"}));

TEST(RecordDecoding, holds_the_decoded_values) {
  const auto click = decode<MouseClickParam>(json::parse(R"({"device_id":"s","x":100,"y":200})"));
  ASSERT_TRUE(click.ok());
  EXPECT_EQ(click->x, 100.0);
  EXPECT_FALSE(click->button.has_value());

  const auto exec_object =
      decode<SkillExecParam>(json::parse(R"({"device_id":"d","tool":"t","args":{"path":"C:\\"}})"));
  const auto exec_text =
      decode<SkillExecParam>(json::parse(R"({"device_id":"d","tool":"t","args":"{\"path\":\"C:\\\\\"}"})"));
  ASSERT_TRUE(exec_object.ok() && exec_text.ok());
  EXPECT_EQ(exec_object->args, exec_text->args);
  const auto exec_array = decode<SkillExecParam>(json::parse(R"({"device_id":"d","tool":"t","args":[1,"a"]})"));
  EXPECT_EQ(exec_array->args, json::parse(R"([1,"a"])"));

  const auto attempt = decode<RetryWithAlternativeParam>(
      json::parse(R"({"device_id":"d","attempts":[["mouseClick",{"x":1}],{"method":"m","params":null}]})"));
  ASSERT_TRUE(attempt.ok());
  EXPECT_EQ(attempt->attempts[0].method, "mouseClick");
  EXPECT_EQ(attempt->attempts[0].params, json({{"x", 1}}));
  EXPECT_TRUE(attempt->attempts[1].params.is_null());
  EXPECT_FALSE(attempt->success_conditions.has_value());

  const auto replay =
      decode<ReplayWorkflowParam>(json::parse(R"({"workflow_id":"w","device_id":"d","overrides":{"x":null}})"));
  ASSERT_TRUE(replay.ok() && replay->overrides.has_value());
  EXPECT_TRUE(replay->overrides->at("x").is_null());

  const auto events = decode<GetRecentEventsParam>(json::parse("[null,5]"));
  EXPECT_FALSE(events->event_type.has_value());
  EXPECT_EQ(events->limit->value, 5u);

  const auto wait = decode<WaitForEventParam>(json::parse(R"(["e","text",null])"));
  EXPECT_EQ(wait->filter, json("text"));
  EXPECT_FALSE(wait->timeout_ms.has_value());

  // The last of repeated keys wins (the JSON reader keeps it), and key order decides which error shows.
  EXPECT_EQ(decode<DeviceIdParam>(json::parse(R"({"device_id":"a","device_id":"b"})"))->device_id, "b");

  const auto policy = decode<SetTrustPolicyParam>(json::parse(R"({"auto_approve_tools":[]})"));
  ASSERT_TRUE(policy->auto_approve_tools.has_value());
  EXPECT_TRUE(policy->auto_approve_tools->empty());
  EXPECT_FALSE(policy->blocked_tools.has_value());
}

TEST(RecordDecoding, names_found_values_in_the_serde_style) {
  EXPECT_EQ(found_text(json::parse(R"("a\"b\\c\n\r\t\u0000\u001b\u00e9")")),
            "string \"a\\\"b\\\\c\\n\\r\\t\\0\\u{1b}\u00e9\"");
  EXPECT_EQ(found_text(json(50.0)), "floating point `50.0`");
  EXPECT_EQ(found_text(json(1.5)), "floating point `1.5`");
  // Shortest digits that read back, written out without an exponent.
  const std::pair<double, const char*> floats[] = {
      {1e300, nullptr},  // checked below: a 1 and 300 zeros
      {1e-7, "0.0000001"},
      {18446744073709551616.0, "18446744073709552000.0"},
      {0.1, "0.1"},
      {-2.5e-3, "-0.0025"},
      {123456.789, "123456.789"},
      {-0.0, "-0.0"},
      {5e-324, nullptr},
  };
  for (const auto& [value, text] : floats) {
    const auto written = float_text(value);
    EXPECT_EQ(written.find_first_of("eE"), std::string::npos) << written;
    EXPECT_EQ(std::strtod(written.c_str(), nullptr), value) << written;
    if (text) {
      EXPECT_EQ(written, text);
    }
  }
  EXPECT_EQ(float_text(1e300), "1" + std::string(300, '0') + ".0");
  EXPECT_EQ(sentence_number_text(100.0), "100");
  EXPECT_EQ(sentence_number_text(200.5), "200.5");
  EXPECT_EQ(sentence_number_text(1e21), "1" + std::string(21, '0'));
  EXPECT_EQ(found_text(json(-3)), "integer `-3`");
  EXPECT_EQ(found_text(json(18446744073709551615ull)), "integer `18446744073709551615`");
  EXPECT_EQ(found_text(json(false)), "boolean `false`");
  EXPECT_EQ(found_text(json(nullptr)), "null");
}

// ---- schemas ----

TEST(RecordSchemas, follow_the_published_form) {
  EXPECT_EQ(
      schema_of<DeviceIdParam>().dump(),
      R"J({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"device_id":{"description":)J"
      R"J("Remote session id: `deviceId` from list_connections (distinct from the 9-digit id used in connect_device).",)J"
      R"J("type":"string"}},"required":["device_id"],"title":"DeviceIdParam","type":"object"})J");
  EXPECT_EQ(
      schema_of<WaitForScreenChangeParam>()["properties"]["timeout_ms"].dump(),
      R"J({"description":"Maximum time to wait in milliseconds (default: 5000)","format":"uint64","minimum":0,"type":["integer","null"]})J");
  EXPECT_EQ(schema_of<WaitForEventParam>()["properties"]["filter"].size(), 1u);
  EXPECT_EQ(schema_of<GetRecentEventsParam>()["properties"]["limit"]["format"], "uint");
  EXPECT_FALSE(schema_of<GetRecentEventsParam>().contains("required"));
  EXPECT_EQ(schema_of<SkillExecParam>()["properties"]["args"].dump(),
            R"J({"default":null,"description":"Arguments to pass to the tool as a JSON object"})J");
  EXPECT_EQ(schema_of<ReplayWorkflowParam>()["properties"]["overrides"]["type"], json({"object", "null"}));
  EXPECT_EQ(schema_of<ReplayWorkflowParam>()["properties"]["overrides"]["additionalProperties"], true);
  EXPECT_EQ(schema_of<MouseClickParam>()["properties"]["x"].dump(),
            R"J({"description":"X coordinate","format":"double","type":"number"})J");

  const json& verify = schema_of<VerifyActionResultParam>();
  EXPECT_EQ(verify["properties"]["expectations"]["items"], json({{"$ref", "#/$defs/VerificationCondition"}}));
  EXPECT_EQ(verify["$defs"]["VerificationCondition"]["required"], json({"type", "value"}));
  EXPECT_FALSE(verify["$defs"]["VerificationCondition"].contains("title"));

  const json& retry = schema_of<RetryWithAlternativeParam>();
  EXPECT_EQ(retry["required"], json({"device_id", "attempts"}));
  EXPECT_TRUE(retry["$defs"].contains("RetryAttempt") && retry["$defs"].contains("VerificationCondition"));
  EXPECT_EQ(retry["properties"]["success_conditions"]["type"], json({"array", "null"}));
  EXPECT_EQ(retry["$defs"]["RetryAttempt"]["properties"]["params"].dump(),
            R"J({"description":"Parameters to pass to the method"})J");

  std::vector<std::string> names;
  for (const auto& [name, _] : schema_of<ClickTextParam>()["properties"].items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"button", "device_id", "exact", "ignore_case", "text"}));
  EXPECT_EQ(schema_of<RunCommandArgs>()["properties"]["command"]["description"],
            "The command to run, e.g. \"dir C:\\\\\", \"ipconfig /all\"");
  // Built once: the same object every time.
  EXPECT_EQ(&schema_of<KeyParam>(), &schema_of<KeyParam>());
}

// ---- random JSON through every decoder ----

json random_value(std::mt19937& rng, int depth) {
  std::uniform_int_distribution<int> kind(0, depth > 3 ? 5 : 7);
  static const std::vector<std::string> keys = {
      "device_id", "x",      "y",      "text", "timeout_ms", "attempts", "expectations", "args",   "limit", "tags",
      "overrides", "method", "params", "type", "value",      "approved", "event",        "filter", "keys",  "zzz"};
  switch (kind(rng)) {
    case 0: return nullptr;
    case 1: return std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    case 2:
      return std::uniform_int_distribution<std::int64_t>(INT64_MIN, INT64_MAX)(rng) >>
             std::uniform_int_distribution<int>(0, 62)(rng);
    case 3: return std::uniform_int_distribution<std::uint64_t>()(rng);
    case 4: return std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
    case 5: {
      const char* texts[] = {"", "d", "{\"a\":1}", "hello", "[1,2", "\"s\"", "\xff\xfe", "null"};
      return texts[std::uniform_int_distribution<int>(0, 7)(rng)];
    }
    case 6: {
      json array = json::array();
      for (int i = std::uniform_int_distribution<int>(0, 4)(rng); i > 0; --i)
        array.push_back(random_value(rng, depth + 1));
      return array;
    }
    default: {
      json object = json::object();
      for (int i = std::uniform_int_distribution<int>(0, 5)(rng); i > 0; --i) {
        object[keys[std::uniform_int_distribution<std::size_t>(0, keys.size() - 1)(rng)]] =
            random_value(rng, depth + 1);
      }
      return object;
    }
  }
}

TEST(RecordDecoding, random_json_gives_one_answer_from_every_decoder) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 3000; ++i) {
    const json value = random_value(rng, 0);
    for (const auto& [name, decoder] : decoders()) {
      const auto result = decoder(value);
      if (!result.ok()) {
        EXPECT_FALSE(result.error().empty()) << name << " " << value.dump();
      }
    }
  }
}

}  // namespace
}  // namespace tessaly::mcp::records
