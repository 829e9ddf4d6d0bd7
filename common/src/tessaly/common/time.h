#pragma once
// UTC RFC 3339 texts as the stores write them: "2025-06-01T08:30:05.123456700+00:00".
// The fraction has 3, 6 or 9 digits (the fewest that hold it exactly) and is left out when zero;
// the offset is always "+00:00". Texts of this form compare in time order as plain strings,
// because '+' sorts before every digit.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::common {

std::string format_rfc3339(std::chrono::system_clock::time_point t);
std::string rfc3339_now();

// Reads the texts format_rfc3339 writes and other RFC 3339 forms (Z or any offset, any fraction).
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

// Unix time in milliseconds.
std::int64_t unix_millis_now();

}  // namespace tessaly::common
