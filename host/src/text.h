#pragma once
// Small text helpers of the skill host: the list form of its log lines and the form of the JSON
// parser's messages.

#include <string>
#include <string_view>
#include <vector>

namespace tessaly::skill_host {

// ["a", "b"]: each text in double quotes with quote, backslash and control characters escaped.
std::string quoted_list(const std::vector<std::string>& items);

// The JSON parser's message in the form the host logs it: the cause (cut after 1 KiB), then
// " at line L column C".
std::string parse_error_text(const std::string& message);

}  // namespace tessaly::skill_host
