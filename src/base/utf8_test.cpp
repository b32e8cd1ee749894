/*
 * Table-driven tests of the UTF-8 helpers, followed by one of the shortest-decimal conversion.
 * Byte strings are written as hex escapes so that broken sequences can sit beside valid ones, and
 * SCOPED_TRACE names the failing row.
 */
#include "base/utf8.h"
#include "base/decimal.h"

#include <gtest/gtest.h>

namespace plivex {
namespace {

TEST(Utf8, DecodesValidAndReplacesInvalidBytes) {
  struct Case {
    std::string text;
    char32_t rune;
    std::size_t size;
    bool valid;
  };
  // The invalid rows expect size 1 even where more bytes follow, because a reader has to resume at
  // the very next byte.
  const Case cases[] = {
      {"a", U'a', 1, true},
      {"\xC3\xA9", U'é', 2, true},
      {"\xE3\x81\x82", U'あ', 3, true},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
      {"\xC0\x80", kReplacementChar, 1, false},      // overlong
      {"\xED\xA0\x80", kReplacementChar, 1, false},  // surrogate
      {"\xE3\x81", kReplacementChar, 1, false},      // cut short
      {"\xFF", kReplacementChar, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DecodedRune r = DecodeRune(c.text, 0);
    EXPECT_EQ(r.rune, c.rune);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.valid, c.valid);
  }
  // Four bytes but three runes: "h", the two-byte é and the stray FF.
  EXPECT_EQ(RuneCount("h\xC3\xA9\xFF"), 3u);
}

TEST(Utf8, ShortensOnRuneBoundaries) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  };
  const Case cases[] = {
      {"short", 7, "short"},
      {"abcdefghij", 7, "abcdefg"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 7, "\xC3\xA9\xC3\xA9\xC3\xA9"},  // ééé, not ééé and half an é
      {"ab\xF0\x9F\x98\x80xyz", 5, "ab"},
      {"ab\xFF\xFFxyz", 3, "ab\xFF"},  // an invalid byte is a rune of its own
      {"\xE3\x81\x82", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PrefixOnRuneBoundary(c.text, c.max), c.want);
  }
}

TEST(Utf8, EscapesOnlyInvalidBytes) {
  struct Case {
    std::string text, want;
  };
  // The first row holds a backslash escape typed as plain ASCII; it has to come back as it is, not
  // doubled.
  const Case cases[] = {
      {"plain \xC3\xA9 \\x41", "plain \xC3\xA9 \\x41"},
      {"last read: '\xFF\xFE'", "last read: '\\xff\\xfe'"},
      {"cut \xC3", "cut \\xc3"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},  // a surrogate is not UTF-8
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EscapeInvalidUtf8(c.text), c.want);
  }
}

TEST(Decimal, ShortestDigitsAndPoint) {
  struct Case {
    double value;
    std::string digits;
    int point;
  };
  // The value is 0.DIGITS times ten to the power of point: 2.5e-5 is 0.25e-4, hence "25" and -4.
  const Case cases[] = {
      {0.5, "5", 0}, {123456, "123456", 6}, {1e6, "1", 7}, {2.5e-5, "25", -4}, {1e21, "1", 22}, {0.1, "1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ShortestDecimal d = ToShortestDecimal(c.value);
    EXPECT_EQ(d.digits, c.digits);
    EXPECT_EQ(d.point, c.point);
  }
  // -0.0 compares equal to 0.0, so the sign has to be checked through the flag.
  EXPECT_TRUE(ToShortestDecimal(-0.0).negative);
}

}  // namespace
}  // namespace plivex
