#pragma once
// UTF-8 checks and cuts at character boundaries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::common {

// Length of the valid UTF-8 sequence at p, before end (RFC 3629: no overlongs, surrogates or
// values above U+10FFFF), or 0 when it is not valid. Inline: parsers call it per character.
inline std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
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

// The value of a hexadecimal digit (either case), or -1: the digits of a \uXXXX escape.
inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the code point cp (at most U+10FFFF) as UTF-8.
inline void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text);

// Replaces every invalid sequence by U+FFFD, as a lossy decoder would: one U+FFFD per maximal
// invalid subpart ("\xE2\x82A" gives one U+FFFD and "A", "\xFF\xFF" two).
std::string sanitize_utf8(std::string_view text);

// The longest prefix of at most max_bytes bytes that does not end inside a character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Texts cut for storage or display: at most max_bytes of the text (cut at a character
// boundary), followed by marker when anything was cut. The marker is not counted.
std::string cut_with_marker(std::string_view text, std::size_t max_bytes, std::string_view marker = "...");

// The text in double quotes with quotes, backslashes and control characters escaped
// ("\n", "\0", "\u{1}"): how error texts show a string value or a whole message.
std::string debug_quote(std::string_view text);
// ["a", "b"]: each text as debug_quote writes it, separated by a comma and a space.
std::string debug_quote_list(const std::vector<std::string>& texts);

}  // namespace tessaly::common
