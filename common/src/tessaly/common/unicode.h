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

// The form two texts are compared on when one must not slip past a filter in disguise:
// compatibility forms folded (NFKC: full-width letters are letters), format characters such as
// zero-width spaces and joiners dropped, lower-cased, and every run of white space made one
// space with none at either end. Invalid UTF-8 is replaced by U+FFFD first.
std::string fold_for_matching(std::string_view text);

// Whether the character that starts at byte `at` (word_char_at), or the one that ends just
// before it (word_char_before), is a letter, a digit or '_' (what a Unicode regular expression's
// \w matches). Out of range or invalid UTF-8: false.
bool word_char_at(std::string_view text, std::size_t at);
bool word_char_before(std::string_view text, std::size_t at);

}  // namespace tessaly::common
