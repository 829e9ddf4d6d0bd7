#include "records/workflow_records.h"

#include "records/json_text_reader.h"
#include "records/ordered_text.h"
#include "records/record_codec.h"
#include "records/record_writer.h"

#include <array>
#include <functional>

namespace tessaly::mcp::records {

using ordered_json = nlohmann::ordered_json;

template <>
struct RecordTraits<WorkflowStep> {
  static constexpr std::string_view name = "WorkflowStep";
  static constexpr auto fields() {
    return std::tuple{field("seq", &WorkflowStep::seq, ""),
                      field("tool_name", &WorkflowStep::tool_name, ""),
                      field("arguments", &WorkflowStep::arguments, ""),  // a JSON value: members stay in key order
                      field("delay_ms", &WorkflowStep::delay_ms, ""),
                      field("result_summary", &WorkflowStep::result_summary, ""),
                      field("success", &WorkflowStep::success, ""),
                      field("parameterized_keys", &WorkflowStep::parameterized_keys, "")};
  }
};

template <>
struct RecordTraits<Workflow> {
  static constexpr std::string_view name = "Workflow";
  static constexpr auto fields() {
    return std::tuple{field("id", &Workflow::id, ""),
                      field("name", &Workflow::name, ""),
                      field("description", &Workflow::description, ""),
                      field("device_id", &Workflow::device_id, ""),
                      field("steps", &Workflow::steps, ""),
                      field("tags", &Workflow::tags, ""),
                      field("created_at", &Workflow::created_at, ""),
                      field("updated_at", &Workflow::updated_at, "")};
  }
};

template <>
struct RecordTraits<WorkflowSummary> {
  static constexpr std::string_view name = "WorkflowSummary";
  static constexpr auto fields() {
    return std::tuple{field("id", &WorkflowSummary::id, ""),
                      field("name", &WorkflowSummary::name, ""),
                      field("description", &WorkflowSummary::description, ""),
                      field("device_id", &WorkflowSummary::device_id, ""),
                      field("step_count", &WorkflowSummary::step_count, ""),
                      field("tags", &WorkflowSummary::tags, ""),
                      field("created_at", &WorkflowSummary::created_at, "")};
  }
};

ordered_json workflow_step_to_ordered_json(const WorkflowStep& step) { return encode(step); }
ordered_json workflow_to_ordered_json(const Workflow& workflow) { return encode(workflow); }
ordered_json workflow_summary_to_ordered_json(const WorkflowSummary& summary) { return encode(summary); }

std::string workflow_json_text(const Workflow& workflow) { return pretty_text(workflow_to_ordered_json(workflow)); }
std::string workflow_step_json_text(const WorkflowStep& step) {
  return pretty_text(workflow_step_to_ordered_json(step));
}

std::string workflow_summary_list_json_text(const std::vector<WorkflowSummary>& summaries) {
  return encode_pretty(summaries);
}

WorkflowSummary summarize(const Workflow& workflow) {
  return WorkflowSummary{workflow.id,
                         workflow.name,
                         workflow.description,
                         workflow.device_id,
                         static_cast<std::uint32_t>(workflow.steps.size()),
                         workflow.tags,
                         workflow.created_at};
}

// ---- reading a workflow file ----------------------------------------------------------------

namespace {

constexpr int kMaxOpen = 127;  // open arrays and objects, the outermost Workflow counted

class WorkflowReader {
 public:
  explicit WorkflowReader(std::string_view text) : r_(text) {}

  Workflow read_document() {
    r_.skip_whitespace();
    if (r_.at_end()) r_.fail("EOF while parsing a value");
    Workflow workflow = read_workflow(0);
    r_.expect_end();
    return workflow;
  }

 private:
  template <class R>
  struct FieldDef {
    std::string_view name;
    std::function<void(WorkflowReader&, R&, int open)> read;
  };

  // Object or array form of a record whose fields are `defs`; `open` levels surround it.
  template <class R, std::size_t N>
  void read_record(R& record, int open, std::string_view record_name, const std::array<FieldDef<R>, N>& defs) {
    r_.skip_whitespace();
    const int c = r_.peek();
    if (c != '{' && c != '[') type_error("struct " + std::string(record_name));
    if (open >= kMaxOpen) r_.fail(kRecursionLimitExceeded);
    r_.advance();
    if (c == '[') {
      for (std::size_t i = 0; i < N; ++i) {
        r_.skip_whitespace();
        if (r_.peek() == ']') r_.fail(invalid_length(i, struct_with_elements(record_name, N)));
        if (i > 0) {
          r_.expect(',', "expected `,` or `]`");
          r_.skip_whitespace();
          if (r_.peek() == ']') r_.fail("trailing comma");
        }
        defs[i].read(*this, record, open + 1);
      }
      r_.skip_whitespace();
      if (r_.peek() == ',') {
        r_.advance();
        r_.skip_whitespace();
        r_.fail(r_.peek() == ']' ? "trailing comma" : "trailing characters");
      }
      r_.expect(']', "expected `]`");
      return;
    }
    std::array<bool, N> seen{};
    r_.skip_whitespace();
    if (r_.peek() == '}') {
      r_.advance();
    } else {
      for (;;) {
        r_.skip_whitespace();
        if (r_.peek() != '"') r_.fail(r_.at_end() ? "EOF while parsing an object" : "key must be a string");
        const std::string key = r_.read_string();
        r_.expect(':', "expected `:`");
        std::size_t index = N;
        for (std::size_t i = 0; i < N; ++i) {
          if (defs[i].name == key) index = i;
        }
        if (index == N) {
          r_.skip_value();  // keys the record does not have are skipped, at any depth
        } else {
          if (seen[index]) r_.fail("duplicate field `" + key + "`");
          defs[index].read(*this, record, open + 1);
          seen[index] = true;
        }
        r_.skip_whitespace();
        if (r_.peek() == ',') {
          r_.advance();
          r_.skip_whitespace();
          if (r_.peek() == '}') r_.fail("trailing comma");
          continue;
        }
        r_.expect('}', "expected `,` or `}`");
        break;
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i]) r_.fail_after(missing_field(defs[i].name));  // stopped at the closing brace
    }
  }

  [[noreturn]] void type_error(const std::string& expected) {
    const json found = r_.peek_found();
    r_.fail(invalid_type(found, expected));
  }

  std::string read_text() {
    r_.skip_whitespace();
    if (r_.peek() != '"') type_error("a string");
    return r_.read_string();
  }

  std::uint64_t read_unsigned(std::uint64_t max, std::string_view expected) {
    r_.skip_whitespace();
    const int c = r_.peek();
    if (c != '-' && !(c >= '0' && c <= '9')) type_error(std::string(expected));
    const json n = r_.read_number();
    std::uint64_t value = 0;
    if (auto read = read_integer(n, 0, max, expected, nullptr, &value); !read) r_.fail(read.error());
    return value;
  }

  bool read_bool() {
    r_.skip_whitespace();
    if (r_.peek() != 't' && r_.peek() != 'f') type_error("a boolean");
    return r_.read_literal().get<bool>();
  }

  // An array whose elements are read by `element`; the array itself opens one level.
  void read_list(int open, const std::function<void(int)>& element) {
    r_.skip_whitespace();
    if (r_.peek() != '[') type_error("a sequence");
    if (open >= kMaxOpen) r_.fail(kRecursionLimitExceeded);
    r_.advance();
    r_.skip_whitespace();
    if (r_.peek() == ']') {
      r_.advance();
      return;
    }
    for (;;) {
      element(open + 1);
      r_.skip_whitespace();
      if (r_.peek() == ',') {
        r_.advance();
        r_.skip_whitespace();
        if (r_.peek() == ']') r_.fail("trailing comma");
        continue;
      }
      r_.expect(']', "expected `,` or `]`");
      return;
    }
  }

  std::vector<std::string> read_text_list(int open) {
    std::vector<std::string> items;
    read_list(open, [&](int) { items.push_back(read_text()); });
    return items;
  }

  WorkflowStep read_step(int open) {
    static const std::array<FieldDef<WorkflowStep>, 7> defs{{
        {"seq", [](WorkflowReader& w, WorkflowStep& s,
                   int) { s.seq = static_cast<std::uint32_t>(w.read_unsigned(UINT32_MAX, "u32")); }},
        {"tool_name", [](WorkflowReader& w, WorkflowStep& s, int) { s.tool_name = w.read_text(); }},
        {"arguments", [](WorkflowReader& w, WorkflowStep& s, int o) { s.arguments = w.r_.read_value(o, kMaxOpen); }},
        {"delay_ms", [](WorkflowReader& w, WorkflowStep& s, int) { s.delay_ms = w.read_unsigned(UINT64_MAX, "u64"); }},
        {"result_summary", [](WorkflowReader& w, WorkflowStep& s, int) { s.result_summary = w.read_text(); }},
        {"success", [](WorkflowReader& w, WorkflowStep& s, int) { s.success = w.read_bool(); }},
        {"parameterized_keys",
         [](WorkflowReader& w, WorkflowStep& s, int o) { s.parameterized_keys = w.read_text_list(o); }},
    }};
    WorkflowStep step;
    read_record(step, open, "WorkflowStep", defs);
    return step;
  }

  Workflow read_workflow(int open) {
    static const std::array<FieldDef<Workflow>, 8> defs{{
        {"id", [](WorkflowReader& w, Workflow& f, int) { f.id = w.read_text(); }},
        {"name", [](WorkflowReader& w, Workflow& f, int) { f.name = w.read_text(); }},
        {"description", [](WorkflowReader& w, Workflow& f, int) { f.description = w.read_text(); }},
        {"device_id", [](WorkflowReader& w, Workflow& f, int) { f.device_id = w.read_text(); }},
        {"steps",
         [](WorkflowReader& w, Workflow& f, int o) {
           f.steps.clear();
           w.read_list(o, [&](int element_open) { f.steps.push_back(w.read_step(element_open)); });
         }},
        {"tags", [](WorkflowReader& w, Workflow& f, int o) { f.tags = w.read_text_list(o); }},
        {"created_at", [](WorkflowReader& w, Workflow& f, int) { f.created_at = w.read_text(); }},
        {"updated_at", [](WorkflowReader& w, Workflow& f, int) { f.updated_at = w.read_text(); }},
    }};
    Workflow workflow;
    read_record(workflow, open, "Workflow", defs);
    return workflow;
  }

  JsonTextReader r_;
};

}  // namespace

common::Result<Workflow> workflow_from_json_text(std::string_view text) {
  try {
    return WorkflowReader(text).read_document();
  } catch (const JsonTextReader::Failure& failure) {
    return common::Error{failure.message};
  }
}

}  // namespace tessaly::mcp::records
