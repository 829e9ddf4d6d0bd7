#pragma once
// Helpers of the field-ordered record writers.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tessaly::mcp::records {

// Two-space indent, invalid UTF-8 replaced.
inline std::string pretty_text(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

inline nlohmann::ordered_json string_array(const std::vector<std::string>& items) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& item : items) array.push_back(item);
  return array;
}

}  // namespace tessaly::mcp::records
