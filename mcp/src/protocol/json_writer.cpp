#include "protocol/json_writer.h"

#include "tessaly/common/json_plain_run.h"

#include <cstdint>

namespace tessaly::mcp::protocol {

namespace {

// Length of the valid UTF-8 sequence at p (RFC 3629: no overlongs, surrogates or values above
// U+10FFFF), or 0 when it is not valid.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  auto cont = [&](std::size_t i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;
    if (c == 0xED && p[1] > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;
    if (c == 0xF4 && p[1] > 0x8F) return 0;
    return 4;
  }
  return 0;
}

void escape_control(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
}

template <class Json>
void write_value(std::string& out, const Json& value, int indent, int depth) {
  switch (value.type()) {
    case nlohmann::detail::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) {
          out += '\n';
          out.append(static_cast<std::size_t>(indent) * (depth + 1), ' ');
        }
        write_json_string(out, it.key());
        out += indent >= 0 ? ": " : ":";
        write_value(out, it.value(), indent, depth + 1);
      }
      if (indent >= 0) {
        out += '\n';
        out.append(static_cast<std::size_t>(indent) * depth, ' ');
      }
      out += '}';
      return;
    }
    case nlohmann::detail::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        if (indent >= 0) {
          out += '\n';
          out.append(static_cast<std::size_t>(indent) * (depth + 1), ' ');
        }
        write_value(out, element, indent, depth + 1);
      }
      if (indent >= 0) {
        out += '\n';
        out.append(static_cast<std::size_t>(indent) * depth, ' ');
      }
      out += ']';
      return;
    }
    case nlohmann::detail::value_t::string:
      write_json_string(out, value.template get_ref<const typename Json::string_t&>());
      return;
    case nlohmann::detail::value_t::null: out += "null"; return;
    case nlohmann::detail::value_t::boolean: out += value.template get<bool>() ? "true" : "false"; return;
    default:  // numbers (and the kinds never found in parsed text): the library's own form
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  const std::size_t start = out.size();
  // Room for some escapes and for what follows the string, so that a large text is not
  // reallocated (and its capacity doubled) by the few bytes written after it.
  if (out.capacity() - out.size() < text.size() + 2) out.reserve(out.size() + text.size() + text.size() / 16 + 256);
  out += '"';
  while (p < end) {
    const auto* run = p;
    p = reinterpret_cast<const unsigned char*>(
        common::json_plain_run_end(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end)));
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    if (*p < 0x80) {
      escape_control(out, *p++);
      continue;
    }
    const std::size_t n = utf8_sequence(p, end);
    if (n == 0) {
      // Invalid UTF-8 somewhere: the library's replacement rules decide for the whole text.
      out.resize(start);
      out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
    }
    out.append(reinterpret_cast<const char*>(p), n);
    p += n;
  }
  out += '"';
}

void write_json(std::string& out, const nlohmann::json& value, int indent) { write_value(out, value, indent, 0); }
void write_json(std::string& out, const nlohmann::ordered_json& value, int indent) {
  write_value(out, value, indent, 0);
}

std::string json_text(const nlohmann::json& value, int indent) {
  std::string out;
  write_json(out, value, indent);
  return out;
}

std::string json_text(const nlohmann::ordered_json& value, int indent) {
  std::string out;
  write_json(out, value, indent);
  return out;
}

}  // namespace tessaly::mcp::protocol
