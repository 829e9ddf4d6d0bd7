#pragma once
// Writes a record as JSON from the same field list (RecordTraits<R>::fields()) that its decoder
// and schema use: members in declaration order, nested records and lists of them alike. Output
// records that have no decoder declare their fields the same way, so no writer is kept by hand.

#include "records/record_codec.h"
#include "tessaly/common/json_writer.h"

#include <nlohmann/json.hpp>

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace tessaly::mcp::records {

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// Enumerations are written as their names: the record's namespace declares enum_text(value).
template <class T>
nlohmann::ordered_json encode(const T& value) {
  using ordered_json = nlohmann::ordered_json;
  if constexpr (is_record<T>::value) {
    ordered_json out = ordered_json::object();
    std::apply([&](const auto&... f) { ((out[std::string(f.name)] = encode(value.*(f.member))), ...); },
               RecordTraits<T>::fields());
    return out;
  } else if constexpr (is_optional<T>::value) {
    return value ? encode(*value) : ordered_json(nullptr);
  } else if constexpr (is_vector<T>::value) {
    ordered_json out = ordered_json::array();
    for (const auto& item : value) out.push_back(encode(item));
    return out;
  } else if constexpr (std::is_enum_v<T>) {
    return ordered_json(std::string(enum_text(value)));
  } else {
    return ordered_json(value);  // texts, numbers, booleans; a free JSON value keeps its key order
  }
}

// The pretty form: two-space indent, invalid UTF-8 replaced, numbers in their shortest form.
template <class T>
std::string encode_pretty(const T& value) {
  return common::json_text(encode(value), 2);
}

}  // namespace tessaly::mcp::records
