#include "tessaly/common/json.h"

namespace tessaly::common {

namespace {

// The DOM builder without a callback, with a nesting limit and a record of the raw text of a
// top-level `id` number. The library's callback parser would rescan each finished container's
// parent, which makes a line of many small objects cost quadratic time; this one stays linear.
class LimitedSax {
 public:
  LimitedSax(json& result, int max_depth) : dom_(result, /*allow_exceptions=*/true), max_depth_(max_depth) {}

  bool null() { return value_seen(), dom_.null(); }
  bool boolean(bool v) { return value_seen(), dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return value_seen(), dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return value_seen(), dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& text) {
    // Integers beyond 64 bits, or numbers written with an exponent, do not survive the
    // round trip through a double: the raw text lets an echo copy them as they came.
    if (depth_ == 1 && expecting_id_) id_text_ = text;
    value_seen();
    return dom_.number_float(v, text);
  }
  bool string(json::string_t& v) { return value_seen(), dom_.string(v); }
  bool binary(json::binary_t& v) { return value_seen(), dom_.binary(v); }
  bool start_object(std::size_t n) {
    value_seen();
    if (++depth_ >= max_depth_) return too_deep_ = true, false;
    return dom_.start_object(n);
  }
  bool key(json::string_t& k) {
    expecting_id_ = depth_ == 1 && k == "id";
    return dom_.key(k);
  }
  bool end_object() { return --depth_, dom_.end_object(); }
  bool start_array(std::size_t n) {
    value_seen();
    if (++depth_ >= max_depth_) return too_deep_ = true, false;
    return dom_.start_array(n);
  }
  bool end_array() { return --depth_, dom_.end_array(); }
  bool parse_error(std::size_t pos, const std::string& token, const nlohmann::detail::exception& e) {
    return dom_.parse_error(pos, token, e);
  }

  bool too_deep() const { return too_deep_; }
  std::optional<std::string>& id_text() { return id_text_; }

 private:
  void value_seen() { expecting_id_ = false; }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int max_depth_;
  int depth_ = 0;
  bool too_deep_ = false;
  bool expecting_id_ = false;
  std::optional<std::string> id_text_;
};

}  // namespace

JsonParseResult parse_json_limited(std::string_view text, int max_depth) {
  JsonParseResult result;
  json value;
  LimitedSax sax(value, max_depth);
  try {
    const bool ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, /*strict=*/true);
    if (sax.too_deep()) {
      result.too_deep = true;
      result.error = "recursion limit exceeded";
      return result;
    }
    if (!ok) {
      result.error = "invalid JSON";
      return result;
    }
  } catch (const json::exception& e) {
    result.error = e.what();
    return result;
  }
  result.value = std::move(value);
  result.id_text = std::move(sax.id_text());
  return result;
}

std::string dump_compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string dump_compact_with_id(const json& value, const std::optional<std::string>& id_text) {
  if (!id_text || !value.is_object()) return dump_compact(value);
  auto id = value.find("id");
  if (id == value.end() || !id->is_number_float()) return dump_compact(value);
  // Members in the object's own (sorted) order, the id's value as its raw text.
  std::string out = "{";
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += ',';
    first = false;
    out += dump_compact(json(it.key()));
    out += ':';
    out += it.key() == "id" ? *id_text : dump_compact(it.value());
  }
  out += '}';
  return out;
}

std::string dump_pretty(const json& value) {
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

std::string_view json_kind(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "number";
    case json::value_t::string: return "string";
    case json::value_t::array: return "array";
    case json::value_t::object: return "object";
    case json::value_t::binary: return "binary";
    case json::value_t::discarded: return "discarded";
  }
  return "unknown";
}

}  // namespace tessaly::common
