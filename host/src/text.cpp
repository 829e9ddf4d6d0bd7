#include "text.h"

#include "tessaly/common/utf8.h"

namespace tessaly::skill_host {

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
