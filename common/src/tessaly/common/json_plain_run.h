#pragma once
// The end of a run of bytes that a JSON string holds as they are: printable ASCII other than the
// quote and the backslash. Both the reader and the writers of large strings (a screenshot's
// megabytes of Base64) skip such runs sixteen (or eight) bytes at a time instead of byte by byte.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessaly::common {

inline const char* json_plain_run_end(const char* p, const char* end) {
#if defined(__SSE2__)
  // Sixteen bytes a step: a signed compare below 0x20 also takes every byte from 0x80 up.
  const __m128i spaces = _mm_set1_epi8(0x20);
  const __m128i quotes = _mm_set1_epi8('"');
  const __m128i backslashes = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special = _mm_or_si128(_mm_cmplt_epi8(v, spaces),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, quotes), _mm_cmpeq_epi8(v, backslashes)));
    if (const int mask = _mm_movemask_epi8(special); mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  while (end - p >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    const std::uint64_t quote = v ^ (ones * '"');
    const std::uint64_t backslash = v ^ (ones * '\\');
    // Some byte has its high bit set, is below 0x20, or equals the quote or the backslash.
    const std::uint64_t special =
        (v | ((v - ones * 0x20) & ~v) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) & highs;
    if (special != 0) break;
    p += 8;
  }
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++p;
  }
  return p;
}

}  // namespace tessaly::common
