#pragma once
// One declarative description per parameter record (its fields in declaration order, each with
// a name, a member, a description and optionally a default or a reader of its own) from which
// both the published JSON Schema and the decoder are derived.
//
// A record R is described by specialising RecordTraits<R>:
//
//   template <> struct RecordTraits<KeyParam> {
//     static constexpr std::string_view name = "KeyParam";
//     static constexpr auto fields() { return std::tuple{field("device_id", &KeyParam::device_id, "..."), ...}; }
//   };
//
// A field is required unless its member is a std::optional or it carries a default. Decoding
// tests kinds and presence only; error texts are those the MCP clients see after
// "failed to deserialize parameters: ".

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "tessaly/common/result.h"

namespace tessaly::mcp::records {

using json = nlohmann::json;

// Unsigned integer kinds that publish different formats ("uint64" and "uint").
struct U64 {
  std::uint64_t value = 0;
  bool operator==(const U64&) const = default;
};
struct Usize {
  std::uint64_t value = 0;
  bool operator==(const Usize&) const = default;
};
// An object of JSON values, its members taken unchanged.
using JsonMap = std::map<std::string, json>;

// ---- error texts ------------------------------------------------------------------------------

// How an error text names a value: null, boolean `true`, integer `5`, floating point `5.0`,
// string "a\"b", sequence, map.
std::string found_text(const json& value);
// Shortest text that reads back to the same double, keeping ".0" on whole numbers.
// Never an exponent: 1e300 is written out in full, 1e-7 as 0.0000001.
std::string float_text(double value);
// The same digits for numbers inside fixed sentences (coordinates): whole numbers without a
// point, "100" and "12.5".
std::string sentence_number_text(double value);
std::string invalid_type(const json& value, std::string_view expected);
std::string invalid_value(const json& value, std::string_view expected);
std::string missing_field(std::string_view name);
std::string invalid_length(std::size_t count, std::string_view expected);
// "struct R with N elements" ("1 element" for one field).
std::string struct_with_elements(std::string_view record, std::size_t count);

// ---- fields -----------------------------------------------------------------------------------

template <class R, class T>
struct Field {
  using Record = R;
  using Type = T;
  std::string_view name;
  T R::*member;
  std::string_view description;
  bool default_null = false;                            // publishes "default": null; makes the field optional
  common::Status (*reader)(const json&, T&) = nullptr;  // replaces the kind's reader
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view name, T R::*member, std::string_view description) {
  return Field<R, T>{name, member, description};
}

template <class R, class T>
constexpr Field<R, T> field_with_reader(std::string_view name, T R::*member, std::string_view description,
                                        common::Status (*reader)(const json&, T&), bool default_null) {
  return Field<R, T>{name, member, description, default_null, reader};
}

template <class R>
struct RecordTraits;  // specialised per record

template <class R, class = void>
struct is_record : std::false_type {};
template <class R>
struct is_record<R, std::void_t<decltype(RecordTraits<R>::name)>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Definitions of nested records collected while a schema is built (name -> schema).
using SchemaDefs = std::map<std::string, json>;

// Makes a fragment accept null, as optional fields publish it.
json nullable_fragment(json fragment);

// ---- kinds ------------------------------------------------------------------------------------

template <class T, class = void>
struct Codec;

template <>
struct Codec<std::string> {
  static json fragment(SchemaDefs&) { return {{"type", "string"}}; }
  static common::Status read(const json& v, std::string& out) {
    if (!v.is_string()) return common::Error{invalid_type(v, "a string")};
    out = v.get<std::string>();
    return common::ok_status();
  }
};

template <>
struct Codec<bool> {
  static json fragment(SchemaDefs&) { return {{"type", "boolean"}}; }
  static common::Status read(const json& v, bool& out) {
    if (!v.is_boolean()) return common::Error{invalid_type(v, "a boolean")};
    out = v.get<bool>();
    return common::ok_status();
  }
};

template <>
struct Codec<double> {
  static json fragment(SchemaDefs&) { return {{"type", "number"}, {"format", "double"}}; }
  static common::Status read(const json& v, double& out) {
    if (!v.is_number()) return common::Error{invalid_type(v, "f64")};
    out = v.get<double>();
    return common::ok_status();
  }
};

// Reads a JSON integer token into [min, max]; fractions and exponents are not integers.
common::Status read_integer(const json& v, std::int64_t min, std::uint64_t max, std::string_view expected,
                            std::int64_t* signed_out, std::uint64_t* unsigned_out);

template <>
struct Codec<std::int32_t> {
  static json fragment(SchemaDefs&) { return {{"type", "integer"}, {"format", "int32"}}; }
  static common::Status read(const json& v, std::int32_t& out) {
    std::int64_t value = 0;
    if (auto read = read_integer(v, INT32_MIN, INT32_MAX, "i32", &value, nullptr); !read) return read;
    out = static_cast<std::int32_t>(value);
    return common::ok_status();
  }
};

template <>
struct Codec<std::int64_t> {
  static json fragment(SchemaDefs&) { return {{"type", "integer"}, {"format", "int64"}}; }
  static common::Status read(const json& v, std::int64_t& out) {
    return read_integer(v, INT64_MIN, INT64_MAX, "i64", &out, nullptr);
  }
};

template <>
struct Codec<U64> {
  static json fragment(SchemaDefs&) { return {{"type", "integer"}, {"format", "uint64"}, {"minimum", 0}}; }
  static common::Status read(const json& v, U64& out) {
    return read_integer(v, 0, UINT64_MAX, "u64", nullptr, &out.value);
  }
};

template <>
struct Codec<Usize> {
  static json fragment(SchemaDefs&) { return {{"type", "integer"}, {"format", "uint"}, {"minimum", 0}}; }
  static common::Status read(const json& v, Usize& out) {
    return read_integer(v, 0, UINT64_MAX, "usize", nullptr, &out.value);
  }
};

template <>
struct Codec<json> {
  static json fragment(SchemaDefs&) { return json::object(); }
  static common::Status read(const json& v, json& out) {
    out = v;
    return common::ok_status();
  }
};

template <>
struct Codec<JsonMap> {
  static json fragment(SchemaDefs&) { return {{"type", "object"}, {"additionalProperties", true}}; }
  static common::Status read(const json& v, JsonMap& out) {
    if (!v.is_object()) return common::Error{invalid_type(v, "a map")};
    out.clear();
    for (const auto& [key, value] : v.items()) out.emplace(key, value);
    return common::ok_status();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static json fragment(SchemaDefs& defs) { return {{"type", "array"}, {"items", Codec<T>::fragment(defs)}}; }
  static common::Status read(const json& v, std::vector<T>& out) {
    if (!v.is_array()) return common::Error{invalid_type(v, "a sequence")};
    out.clear();
    out.reserve(v.size());
    for (const auto& element : v) {
      T item{};
      if (auto read = Codec<T>::read(element, item); !read) return read;
      out.push_back(std::move(item));
    }
    return common::ok_status();
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static json fragment(SchemaDefs& defs) { return nullable_fragment(Codec<T>::fragment(defs)); }
  static common::Status read(const json& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return common::ok_status();
    }
    T value{};
    if (auto read = Codec<T>::read(v, value); !read) return read;
    out = std::move(value);
    return common::ok_status();
  }
};

// ---- records ----------------------------------------------------------------------------------

template <class F>
constexpr bool field_required(const F& f) {
  return !is_optional<typename F::Type>::value && !f.default_null;
}

template <class F>
common::Status read_field(const F& f, const json& v, typename F::Record& record) {
  auto& slot = record.*(f.member);
  if (f.reader) return f.reader(v, slot);
  return Codec<typename F::Type>::read(v, slot);
}

// The body of a record's schema: type, properties, required (no title, no $schema).
template <class R>
json record_body_schema(SchemaDefs& defs) {
  json schema = {{"type", "object"}};
  json required = json::array();
  std::apply(
      [&](const auto&... f) {
        (([&] {
           json fragment = Codec<typename std::decay_t<decltype(f)>::Type>::fragment(defs);
           if (!f.description.empty()) fragment["description"] = std::string(f.description);
           if (f.default_null) fragment["default"] = nullptr;
           schema["properties"][std::string(f.name)] = std::move(fragment);
           if (field_required(f)) required.push_back(std::string(f.name));
         }()),
         ...);
      },
      RecordTraits<R>::fields());
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

// Calls fn(field, index) for each field in declaration order until it returns false; true when
// every call returned true.
template <class R, class Fn>
bool for_each_field(Fn&& fn) {
  constexpr auto fields = RecordTraits<R>::fields();
  return std::apply(
      [&](const auto&... f) {
        std::size_t index = 0;
        return (fn(f, index++) && ...);
      },
      fields);
}

template <class R>
constexpr std::size_t field_count() {
  return std::tuple_size_v<decltype(RecordTraits<R>::fields())>;
}

// The object walk: members in key order, unknown keys skipped, the first failure ends it; then
// the first required field not seen (declaration order) is reported.
template <class R>
common::Status decode_object(const json& v, R& record) {
  bool seen[field_count<R>()] = {};
  common::Status status = common::ok_status();
  for (const auto& item : v.items()) {
    // Named copies of the references, not structured bindings: clang 14 (the fuzz build) cannot
    // capture those in the lambda below.
    const auto& key = item.key();
    const auto& value = item.value();
    for_each_field<R>([&](const auto& f, std::size_t index) {
      if (f.name != key) return true;
      seen[index] = true;
      status = read_field(f, value, record);
      return false;  // a key names one field at most
    });
    if (!status) return status;
  }
  for_each_field<R>([&](const auto& f, std::size_t index) {
    if (field_required(f) && !seen[index]) {
      status = common::Error{missing_field(f.name)};
      return false;
    }
    return true;
  });
  return status;
}

// The positional form: one element per field in declaration order, exactly as many as fields.
template <class R>
common::Status decode_positional(const json& v, R& record) {
  constexpr std::size_t count = field_count<R>();
  const std::size_t given = v.size();
  common::Status status = common::ok_status();
  for_each_field<R>([&](const auto& f, std::size_t index) {
    if (index >= given) {
      status = common::Error{invalid_length(given, struct_with_elements(RecordTraits<R>::name, count))};
      return false;
    }
    status = read_field(f, v[index], record);
    return status.ok();
  });
  if (!status) return status;
  if (given > count) return common::Error{invalid_length(given, "fewer elements in array")};
  return status;
}

// Nested records: an object, or the positional array form.
template <class R>
struct Codec<R, std::enable_if_t<is_record<R>::value>> {
  static json fragment(SchemaDefs& defs) {
    const std::string name(RecordTraits<R>::name);
    if (!defs.contains(name)) {
      defs[name] = json::object();  // reserve the name first, so a record is defined once
      defs[name] = record_body_schema<R>(defs);
    }
    return {{"$ref", "#/$defs/" + name}};
  }
  static common::Status read(const json& v, R& out) {
    out = R{};
    if (v.is_object()) return decode_object(v, out);
    if (v.is_array()) return decode_positional(v, out);
    return common::Error{invalid_type(v, "struct " + std::string(RecordTraits<R>::name))};
  }
};

// The decoder of a record: the record, or the one error text.
template <class R>
common::Result<R> decode(const json& arguments) {
  R record{};
  if (auto read = Codec<R>::read(arguments, record); !read) return common::Error{read.error()};
  return record;
}

// The published input schema of a record, built once per process.
inline constexpr const char* kSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

template <class R>
const json& schema_of() {
  static const json schema = [] {
    SchemaDefs defs;
    json s = record_body_schema<R>(defs);
    s["title"] = std::string(RecordTraits<R>::name);
    s["$schema"] = kSchemaDialect;
    if (!defs.empty()) s["$defs"] = json(defs);
    return s;
  }();
  return schema;
}

}  // namespace tessaly::mcp::records
