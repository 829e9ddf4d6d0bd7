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
  bool default_null = false;                                // publishes "default": null; makes the field optional
  bool (*reader)(const json&, T&, std::string&) = nullptr;  // replaces the kind's reader
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view name, T R::*member, std::string_view description) {
  return Field<R, T>{name, member, description};
}

template <class R, class T>
constexpr Field<R, T> field_with_reader(std::string_view name, T R::*member, std::string_view description,
                                        bool (*reader)(const json&, T&, std::string&), bool default_null) {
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
  static bool read(const json& v, std::string& out, std::string& err) {
    if (!v.is_string()) return err = invalid_type(v, "a string"), false;
    out = v.get<std::string>();
    return true;
  }
};

template <>
struct Codec<bool> {
  static json fragment(SchemaDefs&) { return {{"type", "boolean"}}; }
  static bool read(const json& v, bool& out, std::string& err) {
    if (!v.is_boolean()) return err = invalid_type(v, "a boolean"), false;
    out = v.get<bool>();
    return true;
  }
};

template <>
struct Codec<double> {
  static json fragment(SchemaDefs&) { return {{"type", "number"}, {"format", "double"}}; }
  static bool read(const json& v, double& out, std::string& err) {
    if (!v.is_number()) return err = invalid_type(v, "f64"), false;
    out = v.get<double>();
    return true;
  }
};

// Reads a JSON integer token into [min, max]; fractions and exponents are not integers.
bool read_integer(const json& v, std::int64_t min, std::uint64_t max, std::string_view expected,
                  std::int64_t* signed_out, std::uint64_t* unsigned_out, std::string& err);

template <>
struct Codec<std::int32_t> {
  static json fragment(SchemaDefs&) { return {{"type", "integer"}, {"format", "int32"}}; }
  static bool read(const json& v, std::int32_t& out, std::string& err) {
    std::int64_t value = 0;
    if (!read_integer(v, INT32_MIN, INT32_MAX, "i32", &value, nullptr, err)) return false;
    out = static_cast<std::int32_t>(value);
    return true;
  }
};

template <>
struct Codec<std::int64_t> {
  static json fragment(SchemaDefs&) { return {{"type", "integer"}, {"format", "int64"}}; }
  static bool read(const json& v, std::int64_t& out, std::string& err) {
    return read_integer(v, INT64_MIN, INT64_MAX, "i64", &out, nullptr, err);
  }
};

template <>
struct Codec<U64> {
  static json fragment(SchemaDefs&) { return {{"type", "integer"}, {"format", "uint64"}, {"minimum", 0}}; }
  static bool read(const json& v, U64& out, std::string& err) {
    return read_integer(v, 0, UINT64_MAX, "u64", nullptr, &out.value, err);
  }
};

template <>
struct Codec<Usize> {
  static json fragment(SchemaDefs&) { return {{"type", "integer"}, {"format", "uint"}, {"minimum", 0}}; }
  static bool read(const json& v, Usize& out, std::string& err) {
    return read_integer(v, 0, UINT64_MAX, "usize", nullptr, &out.value, err);
  }
};

template <>
struct Codec<json> {
  static json fragment(SchemaDefs&) { return json::object(); }
  static bool read(const json& v, json& out, std::string&) {
    out = v;
    return true;
  }
};

template <>
struct Codec<JsonMap> {
  static json fragment(SchemaDefs&) { return {{"type", "object"}, {"additionalProperties", true}}; }
  static bool read(const json& v, JsonMap& out, std::string& err) {
    if (!v.is_object()) return err = invalid_type(v, "a map"), false;
    out.clear();
    for (const auto& [key, value] : v.items()) out.emplace(key, value);
    return true;
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static json fragment(SchemaDefs& defs) { return {{"type", "array"}, {"items", Codec<T>::fragment(defs)}}; }
  static bool read(const json& v, std::vector<T>& out, std::string& err) {
    if (!v.is_array()) return err = invalid_type(v, "a sequence"), false;
    out.clear();
    out.reserve(v.size());
    for (const auto& element : v) {
      T item{};
      if (!Codec<T>::read(element, item, err)) return false;
      out.push_back(std::move(item));
    }
    return true;
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static json fragment(SchemaDefs& defs) { return nullable_fragment(Codec<T>::fragment(defs)); }
  static bool read(const json& v, std::optional<T>& out, std::string& err) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    T value{};
    if (!Codec<T>::read(v, value, err)) return false;
    out = std::move(value);
    return true;
  }
};

// ---- records ----------------------------------------------------------------------------------

template <class F>
constexpr bool field_required(const F& f) {
  return !is_optional<typename F::Type>::value && !f.default_null;
}

template <class F>
bool read_field(const F& f, const json& v, typename F::Record& record, std::string& err) {
  auto& slot = record.*(f.member);
  if (f.reader) return f.reader(v, slot, err);
  return Codec<typename F::Type>::read(v, slot, err);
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
bool decode_object(const json& v, R& record, std::string& err) {
  bool seen[field_count<R>()] = {};
  for (const auto& item : v.items()) {
    // Named copies of the references, not structured bindings: clang 14 (the fuzz build) cannot
    // capture those in the lambda below.
    const auto& key = item.key();
    const auto& value = item.value();
    bool failed = false;
    for_each_field<R>([&](const auto& f, std::size_t index) {
      if (f.name != key) return true;
      seen[index] = true;
      failed = !read_field(f, value, record, err);
      return false;  // a key names one field at most
    });
    if (failed) return false;
  }
  return for_each_field<R>([&](const auto& f, std::size_t index) {
    if (field_required(f) && !seen[index]) {
      err = missing_field(f.name);
      return false;
    }
    return true;
  });
}

// The positional form: one element per field in declaration order, exactly as many as fields.
template <class R>
bool decode_positional(const json& v, R& record, std::string& err) {
  constexpr std::size_t count = field_count<R>();
  const std::size_t given = v.size();
  const bool ok = for_each_field<R>([&](const auto& f, std::size_t index) {
    if (index >= given) {
      err = invalid_length(given, struct_with_elements(RecordTraits<R>::name, count));
      return false;
    }
    return read_field(f, v[index], record, err);
  });
  if (!ok) return false;
  if (given > count) return err = invalid_length(given, "fewer elements in array"), false;
  return true;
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
  static bool read(const json& v, R& out, std::string& err) {
    out = R{};
    if (v.is_object()) return decode_object(v, out, err);
    if (v.is_array()) return decode_positional(v, out, err);
    err = invalid_type(v, "struct " + std::string(RecordTraits<R>::name));
    return false;
  }
};

// The decoder of a record: the record, or the one error text.
template <class R>
common::Result<R> decode(const json& arguments) {
  R record{};
  std::string err;
  if (!Codec<R>::read(arguments, record, err)) return common::Error{std::move(err)};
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
