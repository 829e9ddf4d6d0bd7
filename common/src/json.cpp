#include "tessaly/common/json.h"

#include "tessaly/common/json_writer.h"

#include "json_reader.h"

namespace tessaly::common {

namespace {

// Builds the value as the library's own parser does, with three differences: strings and keys are
// moved out of the lexer instead of copied (a screenshot's megabytes exist once, not twice),
// containers nested max_depth levels deep stop the parse before they are built, and the raw text
// of a top-level `id` number (and of its params' `requestId`) is kept. No callback is involved: the library's callback parser
// rescans each finished container's parent, which makes a line of many small objects quadratic.
//
// With `members`, the text must be an object, and its members go there in the text's order
// (duplicates kept) instead of into an object of their own; their values are built as ever.
class DomBuilder {
 public:
  using Members = std::vector<std::pair<std::string, json>>;
  DomBuilder(json& root, int max_depth, Members* members = nullptr)
      : root_(root), max_depth_(max_depth), members_(members) {}

  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(json::number_integer_t v) { return put(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t& text) {
    // Integers beyond 64 bits, or numbers written with an exponent, do not survive the round
    // trip through a double: the raw text lets an echo copy them as they came.
    if (expecting_id_) {
      if (open_.size() == 1) {
        id_text = text;
      } else {
        keep_element_text(element_id_texts, text);
      }
    } else if (expecting_request_id_) {
      if (open_.size() == 2) {
        request_id_text = text;
      } else {
        keep_element_text(element_request_id_texts, text);
      }
    }
    return put(json(v));
  }
  bool string(json::string_t& v) { return put(json(std::move(v))); }
  bool binary(json::binary_t& v) { return put(json::binary(std::move(v))); }
  bool start_object(std::size_t) {
    if (members_ && open_.empty()) {
      if (max_depth_ <= 1) {
        too_deep = true;
        return false;
      }
      open_.push_back(nullptr);  // the top-level object, which holds no value of its own
      return true;
    }
    return open(json::object());
  }
  bool key(json::string_t& k) {
    // The id of the top-level object, or of an object right inside a top-level array (a batch),
    // and the requestId right inside such an object's params.
    const bool message_level = open_.size() == 1 || (open_.size() == 2 && open_.front() && open_.front()->is_array());
    expecting_id_ = message_level && k == "id";
    params_next_ = message_level && k == "params";
    expecting_request_id_ = params_depth_ != 0 && open_.size() == params_depth_ && k == "requestId";
    if (open_.back() == nullptr) {
      // (the vector grows only between the top-level members, while no value of one is open)
      members_->emplace_back(std::move(k), json());
      key_target_ = &members_->back().second;
    } else {
      key_target_ = &(*open_.back())[std::move(k)];
    }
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
  std::optional<std::string> id_text;
  std::vector<std::pair<std::size_t, std::string>> element_id_texts;
  std::optional<std::string> request_id_text;
  std::vector<std::pair<std::size_t, std::string>> element_request_id_texts;

 private:
  // One text per batch element: a member written twice keeps its last text, as the value does.
  void keep_element_text(std::vector<std::pair<std::size_t, std::string>>& texts, const json::string_t& text) {
    const std::size_t element = root_.size() - 1;
    if (!texts.empty() && texts.back().first == element) {
      texts.back().second = text;
    } else {
      texts.emplace_back(element, text);
    }
  }
  // Places a finished value; the containers' slots stay put until they are closed, as a
  // container only grows again after its open child has ended.
  json* place(json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    if (open_.back() == nullptr) {
      *key_target_ = std::move(value);
      return key_target_;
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
    expecting_id_ = expecting_request_id_ = params_next_ = false;
    if (members_ && open_.empty()) return false;  // not an object
    place(std::move(value));
    return true;
  }
  bool open(json&& container) {
    const bool params = params_next_ && container.is_object();
    expecting_id_ = expecting_request_id_ = params_next_ = false;
    if (members_ && open_.empty()) return false;  // not an object
    if (static_cast<int>(open_.size()) + 1 >= max_depth_) {
      too_deep = true;
      error = "recursion limit exceeded";
      return false;
    }
    open_.push_back(place(std::move(container)));
    if (params) params_depth_ = open_.size();
    return true;
  }
  bool close() {
    if (open_.size() == params_depth_) params_depth_ = 0;
    open_.pop_back();
    return true;
  }

  json& root_;
  int max_depth_;
  Members* members_;
  std::vector<json*> open_;  // null: the top-level object whose members go to members_
  json* key_target_ = nullptr;
  bool expecting_id_ = false;
  bool expecting_request_id_ = false;
  bool params_next_ = false;      // the value coming is a message's params
  std::size_t params_depth_ = 0;  // open_.size() while a message's params object is open, else 0
};

}  // namespace

JsonParseResult parse_json_limited(std::string_view text, int max_depth) {
  JsonParseResult result;
  json value;
  {
    DomBuilder builder(value, max_depth);
    if (json_reader::read(text, builder)) {
      result.value = std::move(value);
      result.id_text = std::move(builder.id_text);
      result.element_id_texts = std::move(builder.element_id_texts);
      result.request_id_text = std::move(builder.request_id_text);
      result.element_request_id_texts = std::move(builder.element_request_id_texts);
      return result;
    }
  }
  // Malformed text, or too deep: the library's parser gives the error (and reads the rare
  // numbers the fast reader leaves to it).
  value = json();
  DomBuilder builder(value, max_depth);
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, /*strict=*/true);
  if (ok) {
    result.value = std::move(value);
    result.id_text = std::move(builder.id_text);
    result.element_id_texts = std::move(builder.element_id_texts);
    result.request_id_text = std::move(builder.request_id_text);
    result.element_request_id_texts = std::move(builder.element_request_id_texts);
  } else {
    result.error = std::move(builder.error);
    result.too_deep = builder.too_deep;
  }
  return result;
}

JsonObjectMembers read_json_object_members(std::string_view text, int max_depth) {
  JsonObjectMembers result;
  DomBuilder::Members members;
  members.reserve(8);
  json unused;
  DomBuilder builder(unused, max_depth, &members);
  // Anything the fast reader does not read to the end (malformed text, another kind of value, the
  // nesting limit, a rare number) is left to parse_json_limited, which decides as ever.
  if (!json_reader::read(text, builder)) return result;
  result.members = std::move(members);
  result.id_text = std::move(builder.id_text);
  result.request_id_text = std::move(builder.request_id_text);
  return result;
}

json* JsonObjectMembers::find(std::string_view key) {
  for (auto it = members->rbegin(); it != members->rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

std::string dump_compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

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

std::string dump_pretty(const json& value) { return json_text(value, 2); }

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

bool json_equal_strict(const json& a, const json& b) {
  if (a.is_number() && b.is_number()) {
    // json's own == already compares signed and unsigned integers by value, and floats as doubles.
    return a.is_number_float() == b.is_number_float() && a == b;
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!json_equal_strict(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !json_equal_strict(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace tessaly::common
