#include "records/record_codec.h"

#include "tessaly/common/number_text.h"
#include "tessaly/common/utf8.h"

#include <cmath>

namespace tessaly::mcp::records {

std::string float_text(double value) { return common::decimal_text(value, true); }

std::string sentence_number_text(double value) { return common::decimal_text(value, false); }

namespace {

std::string quoted_string(const std::string& text) { return "string " + common::debug_quote(text); }

}  // namespace

std::string found_text(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string: return quoted_string(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: break;
  }
  return "unit value";
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + found_text(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& value, std::string_view expected) {
  return "invalid value: " + found_text(value) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string invalid_length(std::size_t count, std::string_view expected) {
  return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

std::string struct_with_elements(std::string_view record, std::size_t count) {
  return "struct " + std::string(record) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

common::Status read_integer(const json& v, std::int64_t min, std::uint64_t max, std::string_view expected,
                            std::int64_t* signed_out, std::uint64_t* unsigned_out) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) return common::Error{invalid_value(v, expected)};
    if (signed_out) *signed_out = static_cast<std::int64_t>(n);
    if (unsigned_out) *unsigned_out = n;
    return common::ok_status();
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < min || (n >= 0 && static_cast<std::uint64_t>(n) > max)) return common::Error{invalid_value(v, expected)};
    if (signed_out) *signed_out = n;
    if (unsigned_out) *unsigned_out = static_cast<std::uint64_t>(n);
    return common::ok_status();
  }
  return common::Error{invalid_type(v, expected)};
}

json nullable_fragment(json fragment) {
  if (fragment.contains("$ref") || fragment.contains("anyOf") || fragment.contains("oneOf") ||
      fragment.contains("allOf") || fragment.contains("if")) {
    return {{"anyOf", json::array({std::move(fragment), json{{"type", "null"}}})}};
  }
  const auto type = fragment.find("type");
  if (type == fragment.end()) return fragment;  // the any-value fragment already accepts null
  if (type->is_string()) {
    *type = json::array({*type, "null"});
  } else if (type->is_array() && std::find(type->begin(), type->end(), "null") == type->end()) {
    type->push_back("null");
  }
  return fragment;
}

}  // namespace tessaly::mcp::records
