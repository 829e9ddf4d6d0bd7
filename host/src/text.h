#pragma once
// Small text helpers of the skill host: Unicode white-space trimming and the list form its
// log lines use.

#include <string>
#include <string_view>
#include <vector>

namespace tessaly::skill_host {

// True for the code points with the Unicode White_Space property (the byte-order mark is not one).
bool is_unicode_white_space(char32_t c);

// Removes Unicode white space at both ends of a UTF-8 text. Bytes that do not decode are kept.
std::string_view trim_unicode(std::string_view text);

// ["a", "b"]: each text in double quotes with quote, backslash and control characters escaped.
std::string quoted_list(const std::vector<std::string>& items);

// The JSON parser's message in the form the host logs it: the cause, then " at line L column C".
std::string parse_error_text(const std::string& message);

}  // namespace tessaly::skill_host
