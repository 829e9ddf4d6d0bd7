#include "records/workflow_records.h"

#include "records/json_text_reader.h"
#include "records/ordered_text.h"
#include "records/record_codec.h"
#include "records/record_writer.h"

#include <array>
#include <functional>

namespace tessaly::mcp::records {

using common::Error;
using common::Result;
using common::Status;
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

  Result<Workflow> read_document() {
    r_.skip_whitespace();
    if (r_.at_end()) return r_.error("EOF while parsing a value");
    auto workflow = read_workflow(0);
    if (!workflow) return workflow;
    if (auto end = r_.expect_end(); !end) return Error{end.error()};
    return workflow;
  }

 private:
  template <class R>
  struct FieldDef {
    std::string_view name;
    std::function<Status(WorkflowReader&, R&, int open)> read;
  };

  // Object or array form of a record whose fields are `defs`; `open` levels surround it.
  template <class R, std::size_t N>
  Status read_record(R& record, int open, std::string_view record_name, const std::array<FieldDef<R>, N>& defs) {
    r_.skip_whitespace();
    const int c = r_.peek();
    if (c != '{' && c != '[') return type_error("struct " + std::string(record_name));
    if (open >= kMaxOpen) return r_.error(kRecursionLimitExceeded);
    r_.advance();
    if (c == '[') {
      for (std::size_t i = 0; i < N; ++i) {
        r_.skip_whitespace();
        if (r_.peek() == ']') return r_.error(invalid_length(i, struct_with_elements(record_name, N)));
        if (i > 0) {
          if (auto comma = r_.expect(',', "expected `,` or `]`"); !comma) return comma;
          r_.skip_whitespace();
          if (r_.peek() == ']') return r_.error("trailing comma");
        }
        if (auto read = defs[i].read(*this, record, open + 1); !read) return read;
      }
      r_.skip_whitespace();
      if (r_.peek() == ',') {
        r_.advance();
        r_.skip_whitespace();
        return r_.error(r_.peek() == ']' ? "trailing comma" : "trailing characters");
      }
      return r_.expect(']', "expected `]`");
    }
    std::array<bool, N> seen{};
    r_.skip_whitespace();
    if (r_.peek() == '}') {
      r_.advance();
    } else {
      for (;;) {
        r_.skip_whitespace();
        if (r_.peek() != '"') return r_.error(r_.at_end() ? "EOF while parsing an object" : "key must be a string");
        auto key = r_.read_string();
        if (!key) return Error{key.error()};
        if (auto colon = r_.expect(':', "expected `:`"); !colon) return colon;
        std::size_t index = N;
        for (std::size_t i = 0; i < N; ++i) {
          if (defs[i].name == key.value()) index = i;
        }
        if (index == N) {
          // keys the record does not have are skipped, at any depth
          if (auto skipped = r_.skip_value(); !skipped) return skipped;
        } else {
          if (seen[index]) return r_.error("duplicate field `" + key.value() + "`");
          if (auto read = defs[index].read(*this, record, open + 1); !read) return read;
          seen[index] = true;
        }
        r_.skip_whitespace();
        if (r_.peek() == ',') {
          r_.advance();
          r_.skip_whitespace();
          if (r_.peek() == '}') return r_.error("trailing comma");
          continue;
        }
        if (auto close = r_.expect('}', "expected `,` or `}`"); !close) return close;
        break;
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i]) return r_.error_after(missing_field(defs[i].name));  // stopped at the closing brace
    }
    return common::ok_status();
  }

  Error type_error(const std::string& expected) {
    const auto found = r_.peek_found();
    if (!found) return Error{found.error()};
    return r_.error(invalid_type(found.value(), expected));
  }

  Result<std::string> read_text() {
    r_.skip_whitespace();
    if (r_.peek() != '"') return type_error("a string");
    return r_.read_string();
  }

  Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected) {
    r_.skip_whitespace();
    const int c = r_.peek();
    if (c != '-' && !(c >= '0' && c <= '9')) return type_error(std::string(expected));
    const auto n = r_.read_number();
    if (!n) return Error{n.error()};
    std::uint64_t value = 0;
    if (auto read = read_integer(n.value(), 0, max, expected, nullptr, &value); !read) return r_.error(read.error());
    return value;
  }

  Result<bool> read_bool() {
    r_.skip_whitespace();
    if (r_.peek() != 't' && r_.peek() != 'f') return type_error("a boolean");
    auto literal = r_.read_literal();
    if (!literal) return Error{literal.error()};
    return literal.value().get<bool>();
  }

  // An array whose elements are read by `element`; the array itself opens one level.
  Status read_list(int open, const std::function<Status(int)>& element) {
    r_.skip_whitespace();
    if (r_.peek() != '[') return type_error("a sequence");
    if (open >= kMaxOpen) return r_.error(kRecursionLimitExceeded);
    r_.advance();
    r_.skip_whitespace();
    if (r_.peek() == ']') {
      r_.advance();
      return common::ok_status();
    }
    for (;;) {
      if (auto read = element(open + 1); !read) return read;
      r_.skip_whitespace();
      if (r_.peek() == ',') {
        r_.advance();
        r_.skip_whitespace();
        if (r_.peek() == ']') return r_.error("trailing comma");
        continue;
      }
      return r_.expect(']', "expected `,` or `]`");
    }
  }

  // Sets `slot` from a reading step.
  template <class T, class U>
  static Status assign(T& slot, Result<U> value) {
    if (!value) return Error{value.error()};
    slot = static_cast<T>(std::move(value).value());
    return common::ok_status();
  }

  Result<std::vector<std::string>> read_text_list(int open) {
    std::vector<std::string> items;
    auto read = read_list(open, [&](int) -> Status {
      auto text = read_text();
      if (!text) return Error{text.error()};
      items.push_back(std::move(text).value());
      return common::ok_status();
    });
    if (!read) return Error{read.error()};
    return items;
  }

  Result<WorkflowStep> read_step(int open) {
    using S = WorkflowStep;
    static const std::array<FieldDef<S>, 7> defs{{
        {"seq", [](WorkflowReader& w, S& s, int) { return assign(s.seq, w.read_unsigned(UINT32_MAX, "u32")); }},
        {"tool_name", [](WorkflowReader& w, S& s, int) { return assign(s.tool_name, w.read_text()); }},
        {"arguments", [](WorkflowReader& w, S& s, int o) { return assign(s.arguments, w.r_.read_value(o, kMaxOpen)); }},
        {"delay_ms",
         [](WorkflowReader& w, S& s, int) { return assign(s.delay_ms, w.read_unsigned(UINT64_MAX, "u64")); }},
        {"result_summary", [](WorkflowReader& w, S& s, int) { return assign(s.result_summary, w.read_text()); }},
        {"success", [](WorkflowReader& w, S& s, int) { return assign(s.success, w.read_bool()); }},
        {"parameterized_keys",
         [](WorkflowReader& w, S& s, int o) { return assign(s.parameterized_keys, w.read_text_list(o)); }},
    }};
    WorkflowStep step;
    if (auto read = read_record(step, open, "WorkflowStep", defs); !read) return Error{read.error()};
    return step;
  }

  Result<Workflow> read_workflow(int open) {
    static const std::array<FieldDef<Workflow>, 8> defs{{
        {"id", [](WorkflowReader& w, Workflow& f, int) { return assign(f.id, w.read_text()); }},
        {"name", [](WorkflowReader& w, Workflow& f, int) { return assign(f.name, w.read_text()); }},
        {"description", [](WorkflowReader& w, Workflow& f, int) { return assign(f.description, w.read_text()); }},
        {"device_id", [](WorkflowReader& w, Workflow& f, int) { return assign(f.device_id, w.read_text()); }},
        {"steps",
         [](WorkflowReader& w, Workflow& f, int o) {
           f.steps.clear();
           return w.read_list(o, [&](int element_open) -> Status {
             auto step = w.read_step(element_open);
             if (!step) return Error{step.error()};
             f.steps.push_back(std::move(step).value());
             return common::ok_status();
           });
         }},
        {"tags", [](WorkflowReader& w, Workflow& f, int o) { return assign(f.tags, w.read_text_list(o)); }},
        {"created_at", [](WorkflowReader& w, Workflow& f, int) { return assign(f.created_at, w.read_text()); }},
        {"updated_at", [](WorkflowReader& w, Workflow& f, int) { return assign(f.updated_at, w.read_text()); }},
    }};
    Workflow workflow;
    if (auto read = read_record(workflow, open, "Workflow", defs); !read) return Error{read.error()};
    return workflow;
  }

  JsonTextReader r_;
};

}  // namespace

common::Result<Workflow> workflow_from_json_text(std::string_view text) { return WorkflowReader(text).read_document(); }

}  // namespace tessaly::mcp::records
