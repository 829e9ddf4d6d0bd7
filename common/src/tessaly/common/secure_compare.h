#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace tessaly::common {

// Compares two secrets (tokens) without an early exit: the time taken depends only on the
// longer length, never on where the first difference lies. Header-only so that the
// application (Qt) and the companion programs share one copy without linking each other.
inline bool constant_time_equal(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::max(a.size(), b.size());
  volatile unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const auto y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff = static_cast<unsigned char>(diff | (x ^ y));
  }
  return diff == 0;
}

}  // namespace tessaly::common
