#pragma once
// Unicode text helpers beyond plain UTF-8 checks: White_Space trimming and full lower-casing.

#include <string>
#include <string_view>

namespace tessaly::common {

// Whether the code point has the Unicode White_Space property (25 code points, among them tab,
// LF, CR, space, U+0085, U+00A0, U+2028, U+3000; the byte-order mark U+FEFF is not one).
bool is_unicode_space(char32_t cp);

// Removes leading and trailing White_Space characters from UTF-8 text. Invalid bytes are kept
// as they are (they are not white space).
std::string_view trim_unicode_space(std::string_view text);

// Full Unicode lower-case mapping (one character may become several, final sigma by context).
// Invalid UTF-8 is replaced by U+FFFD first.
std::string to_lower_unicode(std::string_view text);

}  // namespace tessaly::common
