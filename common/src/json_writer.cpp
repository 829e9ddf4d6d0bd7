#include "tessaly/common/json_writer.h"

#include "tessaly/common/json_plain_run.h"
#include "tessaly/common/number_text.h"
#include "tessaly/common/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace tessaly::common {

namespace {

using common::utf8_sequence;

// One append of known length per escape: a pretty text written into a string (a tool's answer)
// has an escape on every line.
void escape_control(std::string& out, unsigned char c) {
  static const char hex[] = "0123456789abcdef";
  char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
  switch (c) {
    case '"': escape[1] = '"'; break;
    case '\\': escape[1] = '\\'; break;
    case '\b': escape[1] = 'b'; break;
    case '\t': escape[1] = 't'; break;
    case '\n': escape[1] = 'n'; break;
    case '\f': escape[1] = 'f'; break;
    case '\r': escape[1] = 'r'; break;
    default: out.append(escape, 6); return;
  }
  out.append(escape, 2);
}

// Appends `text` between a string literal's quotes: its plain runs as they stand, each ASCII byte
// that needs an escape through `escape`. False at invalid UTF-8 (what was appended is then for
// the caller to drop).
template <class Escape>
bool append_string_body(std::string& out, std::string_view text, Escape escape) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const auto* run = p;
    p = reinterpret_cast<const unsigned char*>(
        common::json_plain_run_end(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end)));
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    if (*p < 0x80) {
      escape(*p++);
      continue;
    }
    const std::size_t n = utf8_sequence(p, end);
    if (n == 0) return false;
    out.append(reinterpret_cast<const char*>(p), n);
    p += n;
  }
  return true;
}

// The text of a JSON string literal of `text` as it stands inside another string literal (its
// quotes and escapes escaped again), outer quotes left out: what write_json_string of
// write_json_string's output would put between its quotes, in one pass.
void write_json_string_escaped(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  if (text.size() <= 256 && json_plain_run_end(text.data(), text.data() + text.size()) == text.data() + text.size()) {
    // A short text with nothing to escape (most keys and values): between its escaped quotes at once.
    out.resize(start + text.size() + 4);
    char* w = out.data() + start;
    w[0] = '\\';
    w[1] = '"';
    if (!text.empty()) std::memcpy(w + 2, text.data(), text.size());
    w[text.size() + 2] = '\\';
    w[text.size() + 3] = '"';
    return;
  }
  if (out.capacity() - out.size() < text.size() + 4) out.reserve(out.size() + text.size() + text.size() / 16 + 256);
  out.append("\\\"", 2);
  const bool valid = append_string_body(out, text, [&out](unsigned char c) {
    // The escape's backslash doubled, and a quote it carries escaped: \" becomes \\\" and so on.
    if (c == '"') {
      out.append("\\\\\\\"", 4);
    } else if (c == '\\') {
      out.append("\\\\\\\\", 4);
    } else {
      out.append("\\", 1);
      escape_control(out, c);
    }
  });
  if (!valid) {
    // Invalid UTF-8: the literal the plain writer makes (the library's replacements), escaped.
    out.resize(start);
    std::string literal;
    write_json_string(literal, text);
    std::string twice;
    write_json_string(twice, literal);
    out.append(twice, 1, twice.size() - 2);
    return;
  }
  out.append("\\\"", 2);
}

// Writes the value's text, or (Escaped) that text as it stands inside a string literal.
template <bool Escaped, class Json>
void write_value(std::string& out, const Json& value, int indent, int depth) {
  const auto string = [&out](std::string_view text) {
    if constexpr (Escaped) {
      write_json_string_escaped(out, text);
    } else {
      write_json_string(out, text);
    }
  };
  const auto line = [&out, indent](int level) {
    if (indent < 0) return;
    if constexpr (Escaped) {
      out.append("\\n", 2);
    } else {
      out += '\n';
    }
    out.append(static_cast<std::size_t>(indent) * level, ' ');
  };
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
        line(depth + 1);
        string(it.key());
        if (indent >= 0) {
          out.append(": ", 2);
        } else {
          out += ':';
        }
        write_value<Escaped>(out, it.value(), indent, depth + 1);
      }
      line(depth);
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
        line(depth + 1);
        write_value<Escaped>(out, element, indent, depth + 1);
      }
      line(depth);
      out += ']';
      return;
    }
    case nlohmann::detail::value_t::string: string(value.template get_ref<const typename Json::string_t&>()); return;
    case nlohmann::detail::value_t::null: out += "null"; return;
    case nlohmann::detail::value_t::boolean: out += value.template get<bool>() ? "true" : "false"; return;
    case nlohmann::detail::value_t::number_integer: {
      char buffer[24];
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.template get<std::int64_t>()).ptr;
      out.append(buffer, end);
      return;
    }
    case nlohmann::detail::value_t::number_unsigned: {
      char buffer[24];
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.template get<std::uint64_t>()).ptr;
      out.append(buffer, end);
      return;
    }
    case nlohmann::detail::value_t::number_float: {
      // The shortest digits that read back to the same double, in positional form with ".0" on
      // whole numbers; not finite is null.
      const double number = value.template get<double>();
      if (std::isfinite(number)) {
        append_decimal_text(out, number, /*keep_point=*/true);
      } else {
        out += "null";
      }
      return;
    }
    default: {  // the kinds never found in parsed text: the library's own form
      const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
      if constexpr (Escaped) {
        std::string literal;
        write_json_string(literal, text);
        out.append(literal, 1, literal.size() - 2);
      } else {
        out += text;
      }
    }
  }
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  // Room for some escapes and for what follows the string, so that a large text is not
  // reallocated (and its capacity doubled) by the few bytes written after it.
  if (out.capacity() - out.size() < text.size() + 2) out.reserve(out.size() + text.size() + text.size() / 16 + 256);
  out += '"';
  if (!append_string_body(out, text, [&out](unsigned char c) { escape_control(out, c); })) {
    // Invalid UTF-8 somewhere: the library's replacement rules decide for the whole text.
    out.resize(start);
    out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  out += '"';
}

void write_json(std::string& out, const nlohmann::json& value, int indent) {
  write_value<false>(out, value, indent, 0);
}
void write_json(std::string& out, const nlohmann::ordered_json& value, int indent) {
  write_value<false>(out, value, indent, 0);
}

void write_json_as_string(std::string& out, const nlohmann::json& value, int indent) {
  out += '"';
  write_value<true>(out, value, indent, 0);
  out += '"';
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

namespace {

// Stands where the large string goes while the rest of the value is written; found again by search.
constexpr std::string_view kHole = R"(\u0001tessaly:large-string\u0001)";
const std::string kHoleText = "\x01tessaly:large-string\x01";

// Length of the escape of an ASCII byte that a JSON string cannot hold as it is.
std::size_t escape_length(unsigned char c) {
  switch (c) {
    case '"':
    case '\\':
    case '\b':
    case '\t':
    case '\n':
    case '\f':
    case '\r': return 2;
    default: return 6;
  }
}

template <class Json>
Json* largest_string(Json& value) {
  if (value.is_string()) return &value;
  Json* best = nullptr;
  if (value.is_object() || value.is_array()) {
    for (auto& element : value) {
      Json* found = largest_string(element);
      if (found && (!best || found->template get_ref<const typename Json::string_t&>().size() >
                                 best->template get_ref<const typename Json::string_t&>().size())) {
        best = found;
      }
    }
  }
  return best;
}

// Turns text into before + its JSON string literal + after, in text's own buffer. False (text
// untouched) when it holds invalid UTF-8 or so many escapes that a copy is the better way.
bool escape_in_place(std::string& text, std::string_view before, std::string_view after) {
  const std::size_t n = text.size();
  std::vector<std::size_t> escapes;
  std::size_t escaped = n;
  const char* base = text.data();
  const char* p = base;
  const char* end = base + n;
  while (p < end) {
    p = common::json_plain_run_end(p, end);
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      const std::size_t len =
          utf8_sequence(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end));
      if (len == 0) return false;
      p += len;
      continue;
    }
    if (escapes.size() >= n / 16 + 16) return false;
    escapes.push_back(static_cast<std::size_t>(p - base));
    escaped += escape_length(c) - 1;
    ++p;
  }
  const std::size_t total = before.size() + 1 + escaped + 1 + after.size();
  text.resize(total);
  char* out = text.data();
  std::size_t w = total;
  w -= after.size();
  std::memcpy(out + w, after.data(), after.size());
  out[--w] = '"';
  std::size_t source_end = n;
  // Backwards, so that every byte is read before its place is written over.
  for (auto it = escapes.rbegin(); it != escapes.rend(); ++it) {
    const std::size_t at = *it;
    const std::size_t run = source_end - (at + 1);
    w -= run;
    std::memmove(out + w, out + at + 1, run);
    const auto c = static_cast<unsigned char>(out[at]);
    std::string escape;
    escape_control(escape, c);
    w -= escape.size();
    std::memcpy(out + w, escape.data(), escape.size());
    source_end = at;
  }
  w -= source_end;
  std::memmove(out + w, out, source_end);
  out[--w] = '"';
  std::memcpy(out, before.data(), before.size());
  return true;
}

template <class Json>
std::string text_in_place(Json&& value, std::string_view prefix, std::string_view suffix, int indent,
                          std::size_t in_place_from) {
  using string_t = typename std::decay_t<Json>::string_t;
  auto* large = largest_string(value);
  if (!large || large->template get_ref<const string_t&>().size() < in_place_from) {
    std::string out(prefix);
    write_json(out, value, indent);
    out += suffix;
    return out;
  }
  std::string text = std::move(large->template get_ref<string_t&>());
  *large = kHoleText;
  std::string around(prefix);
  write_json(around, value, indent);
  around += suffix;
  const auto hole = around.find(kHole);
  const bool single = hole != std::string::npos && around.find(kHole, hole + 1) == std::string::npos;
  // (the marker's quotes belong to the literal that replaces it)
  if (single && hole > 0 && around[hole - 1] == '"' && around[hole + kHole.size()] == '"') {
    const std::string_view before(around.data(), hole - 1);
    const std::string_view after(around.data() + hole + kHole.size() + 1, around.size() - hole - kHole.size() - 1);
    if (escape_in_place(text, before, after)) return text;
  }
  // Invalid UTF-8, many escapes, or the marker's text among the others: written the plain way.
  *large = std::move(text);
  std::string out(prefix);
  write_json(out, value, indent);
  out += suffix;
  return out;
}

}  // namespace

std::optional<JsonTextParts> json_text_split(nlohmann::json& value, int indent, std::size_t in_place_from) {
  auto* large = largest_string(value);
  if (!large) return std::nullopt;
  std::string* text = &large->get_ref<std::string&>();
  const auto run =
      static_cast<std::size_t>(common::json_plain_run_end(text->data(), text->data() + text->size()) - text->data());
  if (run == 0 || run < in_place_from) return std::nullopt;
  // The run stays where it lies; the rest of the string follows the marker, escaped as before.
  JsonTextParts parts;
  std::string rest = kHoleText;
  rest.append(*text, run);
  parts.plain = std::move(*text);
  parts.plain.resize(run);
  *large = std::move(rest);
  std::string around;
  write_json(around, value, indent);
  const auto hole = around.find(kHole);
  if (hole != std::string::npos && around.find(kHole, hole + 1) == std::string::npos) {
    parts.tail.assign(around, hole + kHole.size());
    around.resize(hole);
    parts.head = std::move(around);
    return parts;
  }
  // The marker's text among the others: the value is given its string back.
  std::string whole = std::move(parts.plain);
  whole.append(large->get_ref<const std::string&>(), kHoleText.size());
  *large = std::move(whole);
  return std::nullopt;
}

JsonTextParts json_text_parts(nlohmann::json&& value, int indent, std::size_t in_place_from) {
  if (auto parts = json_text_split(value, indent, in_place_from)) return std::move(*parts);
  JsonTextParts whole;
  write_json(whole.head, value, indent);
  return whole;
}

std::string json_text_in_place(nlohmann::json&& value, std::string_view prefix, std::string_view suffix, int indent,
                               std::size_t in_place_from) {
  return text_in_place(std::move(value), prefix, suffix, indent, in_place_from);
}

std::string json_text_in_place(nlohmann::ordered_json&& value, std::string_view prefix, std::string_view suffix,
                               int indent, std::size_t in_place_from) {
  return text_in_place(std::move(value), prefix, suffix, indent, in_place_from);
}

}  // namespace tessaly::common
