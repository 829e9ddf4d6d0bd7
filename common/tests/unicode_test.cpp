#include "tessaly/common/unicode.h"
#include "tessaly/common/utf8.h"

#include <gtest/gtest.h>

using namespace tessaly::common;

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpartOnce) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"\xE2\x82"
       "A",
       r + "A"},                    // a 3-byte character cut short: one replacement
      {"\xFF\xFF", r + r},          // two bytes that never start a character
      {"\xF0\x9F\x98", r},          // a 4-byte character cut short at the end
      {"\xED\xA0\x80", r + r + r},  // a surrogate: the second byte is out of range
      {"\xC0\xAF", r + r},          // overlong lead byte
      {"a\xC3\xA9"
       "b",
       "a\xC3\xA9"
       "b"},  // valid text unchanged
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_utf8(in), out);
}

TEST(Unicode, TrimsWhiteSpaceButNotTheByteOrderMark) {
  EXPECT_EQ(trim_unicode_space(" \t\r\n x y \xC2\xA0\xE3\x80\x80\xE2\x80\xA8"), "x y");
  EXPECT_EQ(trim_unicode_space("\xC2\x85"
                               "a\xC2\x85"),
            "a");
  EXPECT_EQ(trim_unicode_space("\xEF\xBB\xBF"
                               "a "),
            "\xEF\xBB\xBF"
            "a");
  EXPECT_EQ(trim_unicode_space("   "), "");
  EXPECT_EQ(trim_unicode_space("\xFF "), "\xFF");
}

TEST(Unicode, LowerCasesFully) {
  EXPECT_EQ(to_lower_unicode("Zed ABC"), "zed abc");
  EXPECT_EQ(to_lower_unicode("\xC4\xB0"), "i\xCC\x87");                                 // U+0130 becomes two characters
  EXPECT_EQ(to_lower_unicode("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // final sigma
}

TEST(Unicode, FoldsForMatchingAndTellsWordCharacters) {
  // Full-width letters are letters, zero-width characters go, blank runs are one space.
  EXPECT_EQ(fold_for_matching("\xEF\xBC\xB3hut\xE2\x80\x8B"
                              "Down"),
            "shutdown");
  EXPECT_EQ(fold_for_matching("  rm \t\xC2\xA0 -RF  /\n"), "rm -rf /");
  EXPECT_EQ(fold_for_matching("a\xEF\xBB\xBF"
                              "b"),
            "ab");  // U+FEFF is a format character
  EXPECT_EQ(fold_for_matching("\xFF"), "\xEF\xBF\xBD");
  // Letters of any script and digits continue a word; punctuation and blanks do not.
  const std::string text = "\xC3\xA9x-1 _";  // "éx-1 _"
  EXPECT_TRUE(word_char_at(text, 0));
  EXPECT_FALSE(word_char_at(text, 1));  // inside the two bytes of "é"
  EXPECT_TRUE(word_char_before(text, 2));
  EXPECT_FALSE(word_char_at(text, 3));  // '-'
  EXPECT_TRUE(word_char_at(text, 4));
  EXPECT_FALSE(word_char_at(text, 5));
  EXPECT_TRUE(word_char_at(text, 6));
  EXPECT_FALSE(word_char_at(text, 7));
  EXPECT_FALSE(word_char_before(text, 0));
}
