#include "records/params.h"

#include "records/json_text_reader.h"

namespace tessaly::mcp::records {

bool read_skill_exec_args(const json& value, std::optional<json>& out, std::string& err) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  if (!value.is_string()) {
    out = value;
    return true;
  }
  auto parsed = parse_json_text(value.get_ref<const std::string&>());
  if (!parsed) return err = parsed.error(), false;
  out = std::move(parsed).value();
  return true;
}

json conditions_to_json(const std::vector<VerificationCondition>& conditions) {
  json array = json::array();
  for (const auto& c : conditions) array.push_back({{"type", c.type}, {"value", c.value}});
  return array;
}

}  // namespace tessaly::mcp::records
