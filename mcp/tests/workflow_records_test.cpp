// The workflow and trust record encodings, and the workflow file reader with its bad files.
#include "records/trust_records.h"
#include "records/workflow_records.h"

#include <gtest/gtest.h>

namespace tessaly::mcp::records {
namespace {

using json = nlohmann::json;

Workflow sample_workflow() {
  Workflow w;
  w.id = "2f1c";
  w.name = "open notepad";
  w.device_id = "s1";
  w.created_at = "2024-05-01T10:00:00.000Z";
  w.updated_at = "2024-05-01T10:01:00.000Z";
  WorkflowStep step;
  step.seq = 1;
  step.tool_name = "mouse_click";
  step.arguments = json::parse(R"({"y":2,"x":1,"device_id":"s1"})");
  step.delay_ms = 0;
  step.result_summary = "Clicked";
  step.success = true;
  w.steps.push_back(step);
  return w;
}

TEST(WorkflowEncoding, writes_every_member_in_field_order) {
  EXPECT_EQ(workflow_json_text(sample_workflow()), R"({
  "id": "2f1c",
  "name": "open notepad",
  "description": "",
  "device_id": "s1",
  "steps": [
    {
      "seq": 1,
      "tool_name": "mouse_click",
      "arguments": {
        "device_id": "s1",
        "x": 1,
        "y": 2
      },
      "delay_ms": 0,
      "result_summary": "Clicked",
      "success": true,
      "parameterized_keys": []
    }
  ],
  "tags": [],
  "created_at": "2024-05-01T10:00:00.000Z",
  "updated_at": "2024-05-01T10:01:00.000Z"
})");
  Workflow three = sample_workflow();
  three.steps.resize(3);
  EXPECT_EQ(workflow_summary_list_json_text({summarize(three)}), R"([
  {
    "id": "2f1c",
    "name": "open notepad",
    "description": "",
    "device_id": "s1",
    "step_count": 3,
    "tags": [],
    "created_at": "2024-05-01T10:00:00.000Z"
  }
])");
  EXPECT_EQ(workflow_summary_list_json_text({}), "[]");
}

TEST(WorkflowReader, reads_back_what_it_wrote) {
  Workflow w = sample_workflow();
  w.tags = {"a", "b"};
  w.steps.push_back(w.steps[0]);
  w.steps[1].seq = 2;
  w.steps[1].delay_ms = 18446744073709551615ull;
  w.steps[1].arguments = json::parse(R"({"path":"C:\\x","n":[1,2.5,{"z":null}]})");
  w.steps[1].parameterized_keys = {"path"};
  const std::string text = workflow_json_text(w);
  const auto read = workflow_from_json_text(text);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), w);
  EXPECT_EQ(workflow_json_text(read.value()), text);
}

struct BadFile {
  const char* text;
  const char* error;  // the error text before " at line"; nullptr: readable
};

class WorkflowFiles : public ::testing::TestWithParam<BadFile> {};

constexpr const char* kStep =
    R"({"seq":1,"tool_name":"t","arguments":{},"delay_ms":0,"result_summary":"","success":true,"parameterized_keys":[]})";

std::string with_step(const std::string& step) {
  return R"({"id":"i","name":"n","description":"","device_id":"d","steps":[)" + step +
         R"(],"tags":[],"created_at":"c","updated_at":"u"})";
}

TEST_P(WorkflowFiles, are_read_or_refused_with_their_cause) {
  const auto result = workflow_from_json_text(GetParam().text);
  if (!GetParam().error) {
    EXPECT_TRUE(result.ok()) << GetParam().text << ": " << result.error();
    return;
  }
  ASSERT_FALSE(result.ok()) << GetParam().text;
  EXPECT_EQ(result.error().substr(0, result.error().find(" at line ")), GetParam().error);
  EXPECT_NE(result.error().find(" at line "), std::string::npos);
}

const std::string kSeqTooBig = with_step(
    R"({"seq":4294967296,"tool_name":"t","arguments":{},"delay_ms":0,"result_summary":"","success":true,"parameterized_keys":[]})");
const std::string kSeqNegative = with_step(
    R"({"seq":-1,"tool_name":"t","arguments":{},"delay_ms":0,"result_summary":"","success":true,"parameterized_keys":[]})");
const std::string kSeqFloat = with_step(
    R"({"seq":1.0,"tool_name":"t","arguments":{},"delay_ms":0,"result_summary":"","success":true,"parameterized_keys":[]})");
const std::string kDelayFloat = with_step(
    R"({"seq":1,"tool_name":"t","arguments":{},"delay_ms":1.5,"result_summary":"","success":true,"parameterized_keys":[]})");
const std::string kDelayMax = with_step(
    R"({"seq":1,"tool_name":"t","arguments":null,"delay_ms":18446744073709551615,"result_summary":"","success":true,"parameterized_keys":[]})");
const std::string kSuccessText = with_step(
    R"({"seq":1,"tool_name":"t","arguments":{},"delay_ms":0,"result_summary":"","success":"true","parameterized_keys":[]})");
const std::string kSuccessNumber = with_step(
    R"({"seq":1,"tool_name":"t","arguments":{},"delay_ms":0,"result_summary":"","success":1,"parameterized_keys":[]})");
const std::string kStepArray = with_step(R"([1,"t",{},0,"",false,[]])");
const std::string kStepShort = with_step(R"([1,"t",{},0,"",false])");
const std::string kOk = with_step(kStep);
const std::string kBom = "\xEF\xBB\xBF" + kOk;
const std::string kSpaced = " \t\r\n" + kOk + "\n\n";
const std::string kTrailing = kOk + " {}";
const std::string kUnicodeKey =
    R"({"\u0069d":"i","name":"n","description":"","device_id":"d","steps":[],"tags":[],"created_at":"c","updated_at":"u"})";
const std::string kDuplicateName =
    R"({"id":"i","name":"n","name":"n","description":"","device_id":"d","steps":[],"tags":[],"created_at":"c","updated_at":"u"})";
const std::string kNoUpdated =
    R"({"id":"i","name":"n","description":"","device_id":"d","steps":[],"tags":[],"created_at":"c","step_count":0})";
const std::string kNoTimes = R"({"id":"i","name":"n","description":"","device_id":"d","steps":[],"tags":[]})";
const std::string kArray8 = R"(["i","n","","d",[],[],"c","u"])";
const std::string kArray7 = R"(["i","n","","d",[],[],"c"])";
const std::string kArray9 = R"(["i","n","","d",[],[],"c","u","x"])";
// Bytes that are not UTF-8 inside a text, and in a skipped value: a workflow is UTF-8 text.
const std::string kBadUtf8Name =
    std::string(R"({"id":"i","name":")") + "\xEA" +
    R"(","description":"","device_id":"d","steps":[],"tags":[],"created_at":"c","updated_at":"u"})";
const std::string kBadUtf8Extra =
    std::string(R"({"x":")") + "\xC0\xAF" +
    R"(","id":"i","name":"é","description":"","device_id":"d","steps":[],"tags":[],"created_at":"c","updated_at":"u"})";

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }
const std::string kArgs124 = with_step(R"({"seq":1,"tool_name":"t","arguments":)" + nested(124) +
                                       R"(,"delay_ms":0,"result_summary":"","success":true,"parameterized_keys":[]})");
const std::string kArgs125 = with_step(R"({"seq":1,"tool_name":"t","arguments":)" + nested(125) +
                                       R"(,"delay_ms":0,"result_summary":"","success":true,"parameterized_keys":[]})");
const std::string kDeepExtra =
    R"({"version":)" + nested(5000) +
    R"(,"id":"i","name":"n","description":"","device_id":"d","steps":[],"tags":[],"created_at":"c","updated_at":"u"})";

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkflowFiles,
    ::testing::Values(BadFile{kOk.c_str(), nullptr}, BadFile{kSpaced.c_str(), nullptr},
                      BadFile{kUnicodeKey.c_str(), nullptr}, BadFile{kNoUpdated.c_str(), "missing field `updated_at`"},
                      BadFile{kNoTimes.c_str(), "missing field `created_at`"},
                      BadFile{kDuplicateName.c_str(), "duplicate field `name`"},
                      BadFile{kSeqTooBig.c_str(), "invalid value: integer `4294967296`, expected u32"},
                      BadFile{kSeqNegative.c_str(), "invalid value: integer `-1`, expected u32"},
                      BadFile{kSeqFloat.c_str(), "invalid type: floating point `1.0`, expected u32"},
                      BadFile{kDelayFloat.c_str(), "invalid type: floating point `1.5`, expected u64"},
                      BadFile{kDelayMax.c_str(), nullptr},
                      BadFile{kSuccessText.c_str(), "invalid type: string \"true\", expected a boolean"},
                      BadFile{kSuccessNumber.c_str(), "invalid type: integer `1`, expected a boolean"},
                      BadFile{kStepArray.c_str(), nullptr},
                      BadFile{kStepShort.c_str(), "invalid length 6, expected struct WorkflowStep with 7 elements"},
                      BadFile{kArray8.c_str(), nullptr},
                      BadFile{kArray7.c_str(), "invalid length 7, expected struct Workflow with 8 elements"},
                      BadFile{kArray9.c_str(), "trailing characters"},
                      BadFile{kTrailing.c_str(), "trailing characters"}, BadFile{kBom.c_str(), "expected value"},
                      BadFile{"", "EOF while parsing a value"},
                      BadFile{"\"text\"", "invalid type: string \"text\", expected struct Workflow"},
                      BadFile{"{\"id\":", "EOF while parsing a value"}, BadFile{kArgs124.c_str(), nullptr},
                      BadFile{kArgs125.c_str(), "recursion limit exceeded"}, BadFile{kDeepExtra.c_str(), nullptr},
                      BadFile{kBadUtf8Name.c_str(), "invalid UTF-8 in a string"},
                      BadFile{kBadUtf8Extra.c_str(), "invalid UTF-8 in a string"}));

// A field missing from an indented file is reported where the reader stopped: at the closing
// brace, not on the line after it.
TEST(WorkflowReader, names_the_closing_brace_of_an_object_that_lacks_a_field) {
  const auto result = workflow_from_json_text("{\n  \"id\": \"i\"\n}\n");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "missing field `name` at line 3 column 1");
  const auto spaced = workflow_from_json_text(R"({"id":"i"}   )");
  ASSERT_FALSE(spaced.ok());
  EXPECT_EQ(spaced.error(), "missing field `name` at line 1 column 10");
}

// ---- trust records ----

TEST(TrustEncoding, stores_the_policy_on_one_line_and_reads_it_back) {
  const TrustPolicy policy = default_trust_policy();
  const std::string stored = trust_policy_compact_text(policy);
  EXPECT_EQ(stored.find('\n'), std::string::npos);
  EXPECT_EQ(stored.rfind("{\"confirm_medium\":true,\"block_critical\":true,\"auto_approve_tools\":[\"screenshot\",", 0),
            0u);
  EXPECT_NE(stored.find("\"format \""), std::string::npos);
  EXPECT_NE(stored.find("\"C:\\\\Windows\\\\System32\""), std::string::npos);
  EXPECT_EQ(stored.substr(stored.size() - 20), "\"max_batch_size\":20}");
  const auto read = trust_policy_from_json_text(stored);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), policy);
  EXPECT_EQ(trust_policy_from_json_text(R"({"confirm_medium":true})").error(), "missing field `block_critical`");
  EXPECT_EQ(trust_policy_from_json_text("[]").error(), "invalid length 0, expected struct TrustPolicy with 6 elements");
  EXPECT_EQ(trust_policy_from_json_text(R"({"confirm_medium":true,"block_critical":true,"auto_approve_tools":[],)"
                                        R"("blocked_tools":[],"dangerous_patterns":[1],"max_batch_size":1})")
                .error(),
            "invalid type: integer `1`, expected struct DangerousPattern");
  EXPECT_EQ(trust_policy_from_json_text(R"({"confirm_medium":true,"confirm_medium":false})").error(),
            "duplicate field `confirm_medium` at line 1 column 41");
}

TEST(TrustEncoding, writes_tool_results_in_field_order) {
  EXPECT_EQ(risk_assessment_json_text(
                {"run_command", RiskLevel::High, {"argument 'command' matches dangerous pattern 'rm -rf'"}, "confirm"}),
            R"({
  "tool_name": "run_command",
  "risk_level": "high",
  "reasons": [
    "argument 'command' matches dangerous pattern 'rm -rf'"
  ],
  "recommendation": "confirm"
})");
  EXPECT_EQ(audit_entries_json_text({}), "[]");
  const std::string rows = audit_entries_json_text({AuditEntry{7, "t", "", "skill_exec", "{}", "high", "a", "o", ""}});
  EXPECT_LT(rows.find("\"id\": 7"), rows.find("\"timestamp\""));
  EXPECT_NE(rows.find("\"user_decision\": \"\""), std::string::npos);
  TrustPolicy empty;
  EXPECT_NE(trust_policy_json_text(empty).find("\"auto_approve_tools\": []"), std::string::npos);
  EXPECT_EQ(risk_level_from_name("critical"), RiskLevel::Critical);
  EXPECT_EQ(risk_level_name(RiskLevel::Medium), "medium");
  EXPECT_EQ(emergency_status_to_json({}).dump(), R"({"activated_at":null,"active":false,"reason":""})");
}

}  // namespace
}  // namespace tessaly::mcp::records
