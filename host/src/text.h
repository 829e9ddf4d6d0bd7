#pragma once
// Small text helpers of the skill host: the form of the JSON parser's messages.

#include <string>

namespace tessaly::skill_host {

// The JSON parser's message in the form the host logs it: the cause (cut after 1 KiB), then
// " at line L column C".
std::string parse_error_text(const std::string& message);

}  // namespace tessaly::skill_host
