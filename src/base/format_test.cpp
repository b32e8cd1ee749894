/*
 * Pins the exact text that the formatting helpers produce for quoted strings, numbers, lists, maps
 * and padded columns. Most of the checks walk a table of inputs and expected strings, labelling
 * each case so that a failure names it and the rest still run. Doubles are checked twice, against
 * a small table of edge cases and against a golden file of bit patterns. The tests share no state
 * and can run in any order.
 */
#include "base/format.h"

#include <bit>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plivex {
namespace {

TEST(Quote, EscapesLikePercentQ) {
  struct Case {
    std::string text, quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(say "hi" \o/)", R"("say \"hi\" \\o/")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1b\x1f\x7f", 5), R"("\x00\x01\x1b\x1f\x7f")"},
      {"café 日 😀", "\"café 日 😀\""},
      {"e\xCC\x81", "\"e\xCC\x81\""},             // combining mark is printable
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},       // a real U+FFFD is printable
      {"\xFF", R"("\xff")"},                      // invalid byte
      {"a\xE3\x81", R"("a\xe3\x81")"},            // cut-short sequence: each byte
      {"\xC0\x80", R"("\xc0\x80")"},              // overlong NUL
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},      // encoded surrogate
      {"\xC2\x85", R"("\u0085")"},                // C1 control
      {"\xC2\xA0", R"("\u00a0")"},                // no-break space
      {"\xC2\xAD", R"("\u00ad")"},                // soft hyphen (format)
      {"\xE2\x80\xA8", R"("\u2028")"},            // line separator
      {"\xEE\x80\x80", R"("\ue000")"},            // private use
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},    // language tag (format)
      {"\xF4\x8F\xBF\xBF", R"("\U0010ffff")"},    // noncharacter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(Quote(c.text), c.quoted);
  }
}

TEST(FormatNumber, IntegersArePlainDecimal) {
  EXPECT_EQ(FormatInt(0), "0");
  EXPECT_EQ(FormatInt(-42), "-42");
  // The minimum has no positive counterpart in 64 bits, so negating it before printing would
  // overflow.
  EXPECT_EQ(FormatInt(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(FormatUint(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

TEST(FormatNumber, DoublesInShortestForm) {
  struct Case {
    double value;
    std::string text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The exponent form starts at 1e6 and below 0.0001: 999999 stays plain while 1e6 gives 1e+06,
  // and 0.0001 stays plain while 1e-5 gives 1e-05. The exponent has at least two digits.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {0.5, "0.5"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {100, "100"},
      {123456, "123456"},
      {999999, "999999"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.0001234, "0.0001234"},
      {1e-5, "1e-05"},
      {2.5e-5, "2.5e-05"},
      {1e-7, "1e-07"},
      {1e21, "1e+21"},
      {12345678901234567000.0, "1.2345678901234567e+19"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {inf, "+Inf"},
      {-inf, "-Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatFloat(c.value), c.text);
  }
}

// float.golden holds Go's %v of many doubles: every power of ten in range,
// its neighbours, random bit patterns and random decimals (see gen_golden.go).
TEST(FormatNumber, DoublesMatchGolden) {
  std::ifstream in(PLIVEX_TESTDATA "/text/float.golden");
  ASSERT_TRUE(in) << "cannot read float.golden";
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    std::istringstream fields(line);
    std::uint64_t bits = 0;
    std::string want;
    // Each line is a hex bit pattern, then the expected text. A malformed line leaves want empty,
    // so it fails the comparison instead of passing unnoticed.
    fields >> std::hex >> bits >> want;
    SCOPED_TRACE(line);
    EXPECT_EQ(FormatFloat(std::bit_cast<double>(bits)), want);
  }
  // Keeps an empty or cut-short golden file from passing with few or no comparisons.
  EXPECT_GT(count, 1000);
}

TEST(FormatValue, ListsAndMaps) {
  EXPECT_EQ(FormatList({}), "[]");
  EXPECT_EQ(FormatList(std::vector<std::string>{"a"}), "[a]");
  // Elements are not quoted, so the empty one shows only as two adjacent spaces.
  EXPECT_EQ(FormatList(std::vector<std::string>{"a b", "", "c"}), "[a b  c]");
  EXPECT_EQ(FormatMap({}), "map[]");
  EXPECT_EQ(FormatMap({{"b", "1"}, {"a", "2"}}), "map[a:2 b:1]");
  // Byte order: upper case before lower case, multi-byte runes last.
  EXPECT_EQ(FormatMap({{"é", "3"}, {"z", "2"}, {"B", "1"}}), "map[B:1 z:2 é:3]");
}

TEST(Pad, CountsRunesNotBytes) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string right, left;
  };
  // Width is a minimum: longer text is never cut. "héé" is 5 bytes but 3 runes, so width 5 still
  // adds two spaces.
  const Case cases[] = {
      {"", 3, "   ", "   "},
      {"ab", 4, "ab  ", "  ab"},
      {"héé", 5, "héé  ", "  héé"},
      {"\xFF" "a", 3, "\xFF" "a ", " \xFF" "a"},  // an invalid byte is one rune, kept as is
      {"toolong", 4, "toolong", "toolong"},
      {"abc", 0, "abc", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PadRight(c.text, c.width), c.right);
    EXPECT_EQ(PadLeft(c.text, c.width), c.left);
  }
}

}  // namespace
}  // namespace plivex
