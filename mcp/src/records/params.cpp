#include "records/params.h"

#include "records/json_text_reader.h"

namespace tessaly::mcp::records {

common::Status read_skill_exec_args(const json& value, std::optional<json>& out) {
  if (value.is_null()) {
    out.reset();
    return common::ok_status();
  }
  if (!value.is_string()) {
    out = value;
    return common::ok_status();
  }
  auto parsed = parse_json_text(value.get_ref<const std::string&>());
  if (!parsed) return common::Error{parsed.error()};
  out = std::move(parsed).value();
  return common::ok_status();
}

json conditions_to_json(const std::vector<VerificationCondition>& conditions) {
  json array = json::array();
  for (const auto& c : conditions) array.push_back({{"type", c.type}, {"value", c.value}});
  return array;
}

}  // namespace tessaly::mcp::records
