#include "text.h"

#include "tessaly/common/utf8.h"

#include <cstdio>

namespace tessaly::skill_host {

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (const char ch : items[i]) {
      const auto u = static_cast<unsigned char>(ch);
      if (ch == '"' || ch == '\\') {
        out += '\\';
        out += ch;
      } else if (ch == '\n') {
        out += "\\n";
      } else if (ch == '\r') {
        out += "\\r";
      } else if (ch == '\t') {
        out += "\\t";
      } else if (u < 0x20 || u == 0x7F) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "\\u{%x}", u);
        out += buf;
      } else {
        out += ch;
      }
    }
    out += '"';
  }
  out += ']';
  return out;
}

namespace {

// Reads the decimal number at the front of text, and removes it.
bool take_number(std::string_view& text, std::string_view& number) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == 0) return false;
  number = text.substr(0, n);
  text.remove_prefix(n);
  return true;
}

bool take(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// The parser quotes what it read last, which may be a whole long line: the cause is cut.
constexpr std::size_t kCauseBytes = 1024;

}  // namespace

std::string parse_error_text(const std::string& message) {
  // "[json.exception.parse_error.101] parse error at line L, column C: cause", read without a
  // regular expression: those recurse per character and overflow the stack on long messages.
  std::string_view rest = message;
  const auto close = rest.find("] ");
  if (!rest.starts_with("[json.exception.") || close == std::string_view::npos)
    return common::cut_with_marker(message, kCauseBytes);
  rest.remove_prefix(close + 2);
  std::string_view line, column;
  if (!take(rest, "parse error at line ") || !take_number(rest, line) || !take(rest, ", column ") ||
      !take_number(rest, column) || !take(rest, ": ")) {
    return common::cut_with_marker(message, kCauseBytes);
  }
  return common::cut_with_marker(rest, kCauseBytes) + " at line " + std::string(line) + " column " +
         std::string(column);
}

}  // namespace tessaly::skill_host
