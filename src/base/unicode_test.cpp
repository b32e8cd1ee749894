/*
 * Tests the Unicode functions in two ways: with small tables of chosen cases, and against a golden
 * file over the whole code point range. The UnicodeGolden fixture loads that file once for its
 * suite into static tables, then marks the runes newer than the file's Unicode version. The golden
 * tests read both and skip the marked runes, so a difference in Unicode versions alone does not
 * fail them.
 */
#include "base/unicode.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "base/utf8.h"

namespace plivex {
namespace {

TEST(Unicode, ClassifiesRunes) {
  struct Case {
    char32_t rune;
    bool upper, letter, digit, space, print;
  };
  // The last two rows are the highest code point and the value just past it, which must belong to
  // no class.
  const Case cases[] = {
      {U'A', true, true, false, false, true},
      {U'a', false, true, false, false, true},
      {U'\u01C5', false, true, false, false, true},  // title case Dž
      {U'\u00C9', true, true, false, false, true},
      {U'\u0661', false, false, true, false, true},  // Arabic-Indic one
      {U'\u00BD', false, false, false, false, true},  // ½ is No, not Nd
      {U'5', false, false, true, false, true},
      {U' ', false, false, false, true, true},
      {U'\t', false, false, false, true, false},
      {U'\u0085', false, false, false, true, false},
      {U'\u00A0', false, false, false, true, false},  // NBSP: space, not printable
      {U'\u3000', false, false, false, true, false},
      {U'\u200B', false, false, false, false, false},  // zero width space is a format
      {U'\u00AD', false, false, false, false, false},  // soft hyphen
      {U'\u0301', false, false, false, false, true},   // combining mark
      {U'\U0001F600', false, false, false, false, true},
      {kReplacementChar, false, false, false, false, true},
      {U'\uE000', false, false, false, false, false},  // private use
      {0x10FFFF, false, false, false, false, false},
      {0x110000, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("U+{:04X}", static_cast<std::uint32_t>(c.rune)));
    EXPECT_EQ(IsUpper(c.rune), c.upper);
    EXPECT_EQ(IsLetter(c.rune), c.letter);
    EXPECT_EQ(IsDigit(c.rune), c.digit);
    EXPECT_EQ(IsSpace(c.rune), c.space);
    EXPECT_EQ(IsPrint(c.rune), c.print);
  }
}

TEST(Unicode, MapsTextPerRuneWithSimpleMappings) {
  struct Case {
    std::string text, upper, lower;
  };
  // A mapping keeps the number of runes but not of bytes: U+0130 takes two bytes and its lower
  // case one. The literals after \xFF are split because a hex escape would otherwise take the
  // following b as another digit.
  const Case cases[] = {
      {"", "", ""},
      {"Hello, World 1", "HELLO, WORLD 1", "hello, world 1"},
      {"straße", "STRAßE", "straße"},  // simple mapping: ß stays one rune
      {"ÉCOLE école", "ÉCOLE ÉCOLE", "école école"},
      {"\u01C5", "\u01C4", "\u01C6"},
      {"\u0130", "\u0130", "i"},
      {"\u212A", "\u212A", "k"},  // Kelvin sign
      {"a\xFF" "b", "A\uFFFD" "B", "a\uFFFD" "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ToUpper(c.text), c.upper);
    EXPECT_EQ(ToLower(c.text), c.lower);
  }
}

TEST(Unicode, TrimSpaceRemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string text, trimmed;
  };
  // In the last row the bytes E3 80 begin U+3000 but lack its third byte. The ASCII space after
  // them is trimmed, while the broken bytes are kept as they are.
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\u00A0\u3000x\u2028\u0085", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is not white space
      {" \xFF ", "\xFF"},
      {"\xE3\x80 ", "\xE3\x80"},  // a cut-short space stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TrimSpace(c.text), c.trimmed);
  }
}

TEST(Unicode, EqualFoldComparesUnderSimpleFolding) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  // Capital sigma and final sigma match because both fold to a third rune, U+03C3, so comparing
  // one with the fold of the other would not be enough.
  const Case cases[] = {
      {"", "", true},
      {"Go", "GO", true},
      {"k", "\u212A", true},
      {"s", "\u017F", true},  // long s
      {"\u03A3", "\u03C2", true},
      {"\u00DF", "\u1E9E", true},
      {"\u00DF", "ss", false},
      {"\u0130", "i", false},
      {"ab", "abc", false},
      {"\xFF", "\xFE", true},  // both read as U+FFFD
      {"\xFF", "\uFFFD", true},
      {"a", "b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal);
    // Swapped arguments must give the same answer.
    EXPECT_EQ(EqualFold(c.b, c.a), c.equal);
  }
}

// unicode.golden holds Go's tables for the same functions (see gen_golden.go).
// Go's Unicode version is older than ICU's, so code points assigned after it
// are left out of every comparison.
class UnicodeGolden : public ::testing::Test {
 protected:
  // The ranges are keyed by class name and include both ends. The case maps need no entry for a
  // rune that maps to itself, and each fold class lists runes that are equal under folding.
  struct Tables {
    UVersionInfo version{};
    std::map<std::string, std::vector<std::pair<char32_t, char32_t>>> ranges;
    std::map<char32_t, char32_t> to_upper, to_lower;
    std::vector<std::vector<char32_t>> fold_classes;
  };

  static void SetUpTestSuite() {
    // The tables must be loaded first, because AssignedAfterGolden reads the version from them.
    // The vector has one flag for each code point from 0 to 0x10FFFF.
    tables_ = new Tables(Load());
    newer_ = new std::vector<bool>(0x110000);
    for (char32_t r = 0; r <= 0x10FFFF; ++r) (*newer_)[r] = AssignedAfterGolden(r);
  }
  static void TearDownTestSuite() {
    delete tables_;
    delete newer_;
  }

  // After the header, each line is a word followed by hex numbers. A line "toupper 61 41" stores
  // 0x61 to 0x41, a "fold" line keeps all its numbers as one class, and any other word names a
  // class whose two numbers are a range.
  static Tables Load() {
    Tables t;
    std::ifstream in(PLIVEX_TESTDATA "/text/unicode.golden");
    EXPECT_TRUE(in) << "cannot read unicode.golden";
    std::string line;
    std::getline(in, line);  // "# go1.19.8, Unicode 13.0.0; ..."
    // "Unicode " is eight characters long, so the header above leaves "13.0.0; ..." and the cut at
    // the semicolon gives "13.0.0".
    std::string version = line.substr(line.find("Unicode ") + 8);
    u_versionFromString(t.version, version.substr(0, version.find(';')).c_str());
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string what;
      fields >> what;
      std::vector<char32_t> runes;
      for (std::uint32_t r; fields >> std::hex >> r;) runes.push_back(r);
      if (what == "toupper") {
        t.to_upper[runes[0]] = runes[1];
      } else if (what == "tolower") {
        t.to_lower[runes[0]] = runes[1];
      } else if (what == "fold") {
        t.fold_classes.push_back(runes);
      } else {
        t.ranges[what].emplace_back(runes[0], runes[1]);
      }
    }
    return t;
  }

  // Assigned after the golden file's Unicode version.
  static bool Newer(char32_t rune) { return (*newer_)[rune]; }

  // Compares the four version fields in order, and strictly: with a 13.0 golden file a rune of age
  // 13.0 is not newer, one of age 14.0 is. ICU gives unassigned code points age 0.0, so they stay
  // in the comparisons.
  static bool AssignedAfterGolden(char32_t rune) {
    UVersionInfo age;
    u_charAge(static_cast<UChar32>(rune), age);
    return std::lexicographical_compare(tables_->version, tables_->version + U_MAX_VERSION_LENGTH, age,
                                        age + U_MAX_VERSION_LENGTH);
  }

  template <typename Actual, typename Expected>
  static void CompareAllRunes(Actual actual, Expected expected) {
    std::string mismatches;
    int count = 0;
    for (char32_t r = 0; r <= 0x10FFFF; ++r) {
      if (Newer(r)) continue;
      auto want = expected(r);
      auto got = actual(r);
      // The count goes up only on a mismatch and covers all of them, while the message names just
      // the first ten.
      if (got != want && ++count <= 10) mismatches += fmt::format(" U+{:04X}", static_cast<std::uint32_t>(r));
    }
    EXPECT_EQ(count, 0) << "mismatches at" << mismatches;
  }

  static void CompareClass(const std::string& name, bool (*is)(char32_t)) {
    SCOPED_TRACE(name);
    std::vector<bool> in_class(0x110000);
    // at() throws for a class the golden file does not have, so a misspelt name cannot pass as an
    // empty class.
    for (auto [lo, hi] : tables_->ranges.at(name)) {
      for (char32_t r = lo; r <= hi; ++r) in_class[r] = true;
    }
    // The cast turns the proxy that vector<bool> returns into a plain bool.
    CompareAllRunes(is, [&](char32_t r) { return static_cast<bool>(in_class[r]); });
  }

  static Tables* tables_;
  static std::vector<bool>* newer_;
};

UnicodeGolden::Tables* UnicodeGolden::tables_ = nullptr;
std::vector<bool>* UnicodeGolden::newer_ = nullptr;

TEST_F(UnicodeGolden, ClassesMatch) {
  CompareClass("print", IsPrint);
  CompareClass("upper", IsUpper);
  CompareClass("letter", IsLetter);
  CompareClass("digit", IsDigit);
  CompareClass("space", IsSpace);
}

TEST_F(UnicodeGolden, SimpleCaseMappingsMatch) {
  // A rune without an entry is expected to map to itself, so a mapping that only ICU has is a
  // mismatch too.
  const auto lookup = [](const std::map<char32_t, char32_t>& table, char32_t r) {
    auto it = table.find(r);
    return it == table.end() ? r : it->second;
  };
  // ToUpper and ToLower are overloaded for runes and text, so a lambda is needed to pick the rune
  // version.
  CompareAllRunes([](char32_t r) { return ToUpper(r); }, [&](char32_t r) { return lookup(tables_->to_upper, r); });
  CompareAllRunes([](char32_t r) { return ToLower(r); }, [&](char32_t r) { return lookup(tables_->to_lower, r); });
}

// The classes of runes that EqualFold treats as equal: Go's classes against
// ICU's simple folding, and every pair inside a class through EqualFold.
TEST_F(UnicodeGolden, EqualFoldClassesMatch) {
  std::set<std::vector<char32_t>> want;
  for (const auto& fold_class : tables_->fold_classes) {
    std::vector<char32_t> kept;
    std::ranges::copy_if(fold_class, std::back_inserter(kept), [](char32_t r) { return !Newer(r); });
    // A class cut down to one rune no longer pairs anything. The kept order matters: the classes
    // are compared as vectors with ones built in ascending order below.
    if (kept.size() > 1) want.insert(kept);
  }
  ASSERT_GT(want.size(), 1000u);
  std::map<char32_t, std::set<char32_t>> by_folded;
  for (char32_t r = 0; r <= 0x10FFFF; ++r) {
    auto folded = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(r), U_FOLD_CASE_DEFAULT));
    // Runes that fold to themselves are skipped here and join through the others. For "k", both
    // U+004B and U+212A fold to U+006B, and adding the folded rune gives the class 4B, 6B, 212A.
    if (folded == r || Newer(r)) continue;
    by_folded[folded].insert(r);
    if (!Newer(folded)) by_folded[folded].insert(folded);
  }
  std::set<std::vector<char32_t>> got;
  for (const auto& [folded, members] : by_folded) {
    if (members.size() > 1) got.emplace(members.begin(), members.end());
  }
  std::string differences;
  // Looks both ways, so that a class missing on either side is reported, by its first rune.
  for (const auto& [from, to] : {std::pair(&want, &got), std::pair(&got, &want)}) {
    for (const auto& fold_class : *from) {
      if (!to->contains(fold_class)) differences += fmt::format(" U+{:04X}", static_cast<std::uint32_t>(fold_class[0]));
    }
  }
  EXPECT_EQ(differences, "") << "classes differ at";
  // Comparing every member with the first is enough, because runes that fold to the same value as
  // the first also match each other.
  for (const auto& fold_class : want) {
    std::string first;
    AppendRune(first, fold_class[0]);
    for (char32_t other : fold_class) {
      std::string text;
      AppendRune(text, other);
      EXPECT_TRUE(EqualFold(first, text)) << text;
    }
  }
}

}  // namespace
}  // namespace plivex
