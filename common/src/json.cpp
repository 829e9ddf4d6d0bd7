#include "tessaly/common/json.h"

namespace tessaly::common {

namespace {
struct TooDeep {};
}  // namespace

JsonParseResult parse_json_limited(std::string_view text, int max_depth) {
  JsonParseResult result;
  // The callback sees each container start with the depth of its parent; depth+1 is its own level.
  auto guard = [max_depth](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth + 1 >= max_depth) {
      throw TooDeep{};
    }
    return true;
  };
  try {
    result.value = json::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/true);
  } catch (const TooDeep&) {
    result.too_deep = true;
    result.error = "recursion limit exceeded";
  } catch (const json::exception& e) {
    result.error = e.what();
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
