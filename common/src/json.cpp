#include "tessaly/common/json.h"

namespace tessaly::common {

namespace {

// Builds the value as the library's own parser does, with two differences: strings and keys are
// moved out of the lexer instead of copied (a screenshot's megabytes exist once, not twice), and
// containers nested max_depth levels deep stop the parse before they are built.
class DomBuilder {
 public:
  DomBuilder(json& root, int max_depth) : root_(root), max_depth_(max_depth) {}

  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(json::number_integer_t v) { return put(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(json(v)); }
  bool string(json::string_t& v) { return put(json(std::move(v))); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool key(json::string_t& k) {
    key_target_ = &(*open_.back())[std::move(k)];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = ex.what();
    return false;
  }

  std::string error;
  bool too_deep = false;

 private:
  // Places a finished value; the containers' slots stay put until they are closed, as a
  // container only grows again after its open child has ended.
  json* place(json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& top = *open_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    *key_target_ = std::move(value);
    return key_target_;
  }
  bool put(json&& value) {
    place(std::move(value));
    return true;
  }
  bool open(json&& container) {
    if (static_cast<int>(open_.size()) + 1 >= max_depth_) {
      too_deep = true;
      error = "recursion limit exceeded";
      return false;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  json& root_;
  int max_depth_;
  std::vector<json*> open_;
  json* key_target_ = nullptr;
};

}  // namespace

JsonParseResult parse_json_limited(std::string_view text, int max_depth) {
  JsonParseResult result;
  json value;
  DomBuilder builder(value, max_depth);
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, /*strict=*/true);
  if (ok) {
    result.value = std::move(value);
  } else {
    result.error = std::move(builder.error);
    result.too_deep = builder.too_deep;
  }
  return result;
}

std::string dump_compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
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
