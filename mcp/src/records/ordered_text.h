#pragma once
// Helpers of the field-ordered record writers.

#include "tessaly/common/json_writer.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tessaly::mcp::records {

// The pretty form: two-space indent, invalid UTF-8 replaced, numbers in their shortest form.
inline std::string pretty_text(const nlohmann::ordered_json& value) { return common::json_text(value, 2); }

inline nlohmann::ordered_json string_array(const std::vector<std::string>& items) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& item : items) array.push_back(item);
  return array;
}

}  // namespace tessaly::mcp::records
