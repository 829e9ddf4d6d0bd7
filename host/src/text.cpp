#include "text.h"

#include <cstdio>
#include <optional>
#include <regex>

namespace tessaly::skill_host {

namespace {

struct Decoded {
  char32_t code;
  std::size_t length;
};

// Decodes the character that starts at pos; nullopt for a byte that does not start a valid one.
std::optional<Decoded> decode_at(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || pos + len > s.size()) return std::nullopt;
  char32_t c = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  return Decoded{c, len};
}

// The start of the character that ends at end (exclusive), when the bytes before it form one.
std::optional<Decoded> decode_before(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    const auto b = static_cast<unsigned char>(s[end - len]);
    if ((b & 0xC0) == 0x80) continue;
    auto d = decode_at(s, end - len);
    if (d && d->length == len) return d;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto d = decode_at(text, begin);
    if (!d || !is_unicode_white_space(d->code)) break;
    begin += d->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    auto d = decode_before(text, end);
    if (!d || !is_unicode_white_space(d->code)) break;
    end -= d->length;
  }
  return text.substr(begin, end - begin);
}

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

std::string parse_error_text(const std::string& message) {
  static const std::regex nlohmann(R"(\[json\.exception\.[a-z_]+\.[0-9]+\] parse error at line ([0-9]+), column ([0-9]+): (.*))");
  std::smatch m;
  if (!std::regex_match(message, m, nlohmann)) return message;
  return m[3].str() + " at line " + m[1].str() + " column " + m[2].str();
}

}  // namespace tessaly::skill_host
