/*
 * Classifies, trims and folds UTF-8 text by code point, decoding single characters by hand and
 * leaving case, category and normalization data to ICU. The trimming and word tests work on the
 * raw bytes through decode_at and char_start_before, so a malformed sequence stops a trim or fails
 * a test. The two lowercasing functions take whole strings and run sanitize_utf8 first when the
 * input is not valid.
 */
#include "tessaly/common/unicode.h"

#include "tessaly/common/utf8.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace tessaly::common {

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

namespace {

// Decodes the character starting at text[i] if it is well formed; returns its length or 0.
std::size_t decode_at(std::string_view text, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<std::uint8_t>(text[i]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > text.size() || !is_valid_utf8(text.substr(i, len))) return 0;
  // The shift keeps only the lead byte's payload bits: for C3 A9, len is 2, the mask is 0x1F, and
  // 3 << 6 | 0x29 gives U+00E9.
  cp = len == 1 ? b0 : b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
  return len;
}

// Start of the character that ends at text[end-1], if it is well formed; npos otherwise.
std::size_t char_start_before(std::string_view text, std::size_t end) {
  std::size_t start = end;
  // Four steps back are enough, since no UTF-8 character is longer than four bytes.
  for (int k = 0; k < 4 && start > 0; ++k) {
    --start;
    if ((static_cast<std::uint8_t>(text[start]) & 0xC0) != 0x80) return start;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  char32_t cp = 0;
  while (begin < text.size()) {
    const std::size_t n = decode_at(text, begin, cp);
    if (n == 0 || !is_unicode_space(cp)) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = char_start_before(text, end);
    if (start == std::string_view::npos || start < begin) break;
    // The decoded length must reach exactly to end. For a space followed by a stray 0x80, the
    // start found is the space, but it decodes to 1 byte, not 2, so trimming stops.
    if (decode_at(text, start, cp) != end - start || !is_unicode_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string to_lower_unicode(std::string_view text) {
  const std::string clean = is_valid_utf8(text) ? std::string(text) : sanitize_utf8(text);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(clean.data(), static_cast<int32_t>(clean.size())));
  // The root locale keeps the result the same whatever the process locale is.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

namespace {
bool is_word_code_point(char32_t cp) {
  if (cp == U'_') return true;
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}
}  // namespace

bool word_char_at(std::string_view text, std::size_t at) {
  char32_t cp = 0;
  return at < text.size() && decode_at(text, at, cp) != 0 && is_word_code_point(cp);
}

bool word_char_before(std::string_view text, std::size_t at) {
  if (at == 0 || at > text.size()) return false;
  const std::size_t start = char_start_before(text, at);
  char32_t cp = 0;
  return start != std::string_view::npos && decode_at(text, start, cp) == at - start && is_word_code_point(cp);
}

std::string fold_for_matching(std::string_view text) {
  const std::string clean = is_valid_utf8(text) ? std::string(text) : sanitize_utf8(text);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(clean.data(), static_cast<int32_t>(clean.size())));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_SUCCESS(status) && nfkc) {
    icu::UnicodeString normal = nfkc->normalize(u, status);
    // If normalization fails, u keeps its unnormalized text and is still lowercased and folded.
    if (U_SUCCESS(status)) u = std::move(normal);
  }
  u.toLower(icu::Locale::getRoot());
  icu::UnicodeString folded;
  bool pending_space = false;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 cp = u.char32At(i);
    i += U16_LENGTH(cp);
    // Skipped before the space logic, so a zero-width space inside a word vanishes and leaves no
    // gap.
    if (u_charType(cp) == U_FORMAT_CHAR) continue;
    if (is_unicode_space(static_cast<char32_t>(cp))) {
      // A space is only noted here and written before the next kept character. Leading spaces find
      // folded empty, and trailing ones are never written, so " A  B " becomes "a b".
      pending_space = !folded.isEmpty();
      continue;
    }
    if (pending_space) folded.append(UChar32{' '});
    pending_space = false;
    folded.append(cp);
  }
  std::string out;
  folded.toUTF8String(out);
  return out;
}

}  // namespace tessaly::common
