#pragma once
// UTF-8 checks and cuts at character boundaries.

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly::common {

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

}  // namespace tessaly::common
