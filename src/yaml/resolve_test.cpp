/*
 * Checks scalar resolution through tables of input text and expected output. Show flattens a
 * Resolved into one string, so a single comparison covers both the tag and the value. The plain
 * cases also hold ResolveTag to the tag that Resolve gives, and the tagged cases compare error
 * messages in the same column as results. The last test covers the YAML 1.1 helpers, which are
 * called directly.
 */
#include "yaml/resolve.h"

#include <string>

#include <gtest/gtest.h>

#include "base/format.h"

namespace plivex::yaml {
namespace {

// "!!int 1000", "!!float 1e+06", "!!str yes": the tag and the value's %v.
std::string Show(const Resolved& r) {
  // std::visit needs a call that fits each alternative of the variant, so a type added to
  // Resolved::value needs an overload here.
  struct Visitor {
    std::string operator()(Resolved::Null) const { return "<nil>"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t i) const { return FormatInt(i); }
    // The prefix makes the chosen alternative visible. Both integer types carry the tag !!int, so
    // without it a value stored in the wrong one would print the same.
    std::string operator()(std::uint64_t u) const { return "uint " + FormatUint(u); }
    std::string operator()(double d) const { return FormatFloat(d); }
    std::string operator()(const std::string& s) const { return s; }
  };
  return r.tag + " " + std::visit(Visitor{}, r.value);
}

// Many rows sit on either side of a limit. 9223372036854775807 is the last int64, the next number
// is held as uint64, and 18446744073709551616 no longer fits and becomes a float. With a '+' the
// uint64 range is closed, so +18446744073709551615 is a float as well.
TEST(ResolveTest, PlainScalars) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"", "!!null <nil>"},
      {"~", "!!null <nil>"},
      {"null", "!!null <nil>"},
      {"Null", "!!null <nil>"},
      {"NULL", "!!null <nil>"},
      {"nULL", "!!str nULL"},
      {"true", "!!bool true"},
      {"True", "!!bool true"},
      {"TRUE", "!!bool true"},
      {"FALSE", "!!bool false"},
      {"yes", "!!str yes"},
      {"off", "!!str off"},
      {"0", "!!int 0"},
      {"-12", "!!int -12"},
      {"+12", "!!int 12"},
      {"1_000", "!!int 1000"},
      {"0x1F", "!!int 31"},
      {"0X1f", "!!int 31"},
      {"0o17", "!!int 15"},
      {"0b101", "!!int 5"},
      {"-0b101", "!!int -5"},
      {"0777", "!!int 511"},
      {"08", "!!float 8"},
      {"0x", "!!str 0x"},
      {"9223372036854775807", "!!int 9223372036854775807"},
      {"-9223372036854775808", "!!int -9223372036854775808"},
      {"9223372036854775808", "!!int uint 9223372036854775808"},
      {"18446744073709551615", "!!int uint 18446744073709551615"},
      {"+18446744073709551615", "!!float 1.8446744073709552e+19"},
      {"18446744073709551616", "!!float 1.8446744073709552e+19"},
      {"-9223372036854775809", "!!float -9.223372036854776e+18"},
      {"1.5", "!!float 1.5"},
      {".5", "!!float 0.5"},
      {"-.5", "!!float -0.5"},
      {"1.", "!!float 1"},
      {"1e3", "!!float 1000"},
      {"1_0.2_5", "!!float 10.25"},
      {"2.5E-05", "!!float 2.5e-05"},
      {"1e400", "!!str 1e400"},
      {"1e-400", "!!float 0"},
      {".inf", "!!float +Inf"},
      {"+.Inf", "!!float +Inf"},
      {"-.INF", "!!float -Inf"},
      {".NaN", "!!float NaN"},
      {".nAn", "!!str .nAn"},
      {".", "!!str ."},
      {"-", "!!str -"},
      {"1.2.3", "!!str 1.2.3"},
      {"0x1p3", "!!str 0x1p3"},
      {"190:20:30", "!!str 190:20:30"},
      {"2001-12-14", "!!timestamp 2001-12-14"},
      {"2001-1-4", "!!timestamp 2001-1-4"},
      {"2001-12-14T21:59:43Z", "!!timestamp 2001-12-14T21:59:43Z"},
      {"2001-12-14t21:59:43.10-05:00", "!!timestamp 2001-12-14t21:59:43.10-05:00"},
      {"2001-12-14 21:59:43.10", "!!timestamp 2001-12-14 21:59:43.10"},
      {"2001-12-14T21:59:43", "!!str 2001-12-14T21:59:43"},
      {"2001-02-29", "!!str 2001-02-29"},
      {"2000-02-29", "!!timestamp 2000-02-29"},
      {"20011-12-14", "!!str 20011-12-14"},
      {"<<", "!!str <<"},
      {"hello world", "!!str hello world"},
  };
  for (const Case& c : cases) {
    // Names the input in a failure message, since all rows share the same assertion lines.
    SCOPED_TRACE(c.text);
    auto r = Resolve("", c.text);
    // ASSERT leaves the test at the first failure, because the lines below read the value of r.
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(Show(*r), c.want);
    // ResolveTag must agree with Resolve for an untagged scalar; a change to one path alone shows
    // up here.
    std::string_view tag = ResolveTag(c.text);
    EXPECT_EQ(std::string(tag), r->tag);
  }
}

TEST(ResolveTest, ExplicitTags) {
  struct Case {
    std::string tag;
    std::string text;
    std::string want;  // or the error
  };
  // The first rows fit their tags, with "3" widened to a float. "!" acts like no tag, and
  // "!custom" keeps its text unresolved. The failing rows show that the message names the tag the
  // text resolved to: "1.5" is reported as !!float, "yes" as !!str.
  const Case cases[] = {
      {"!!str", "12", "!!str 12"},
      {"tag:yaml.org,2002:str", "true", "!!str true"},
      {"!!int", "0x10", "!!int 16"},
      {"!!float", "3", "!!float 3"},
      {"!!bool", "false", "!!bool false"},
      {"!!null", "~", "!!null <nil>"},
      {"!!timestamp", "2020-01-02", "!!timestamp 2020-01-02"},
      {"!", "12", "!!int 12"},
      {"!custom", "12", "!custom 12"},
      {"!!int", "abc", "yaml: cannot decode !!str `abc` as a !!int"},
      {"!!bool", "yes", "yaml: cannot decode !!str `yes` as a !!bool"},
      {"!!int", "1.5", "yaml: cannot decode !!float `1.5` as a !!int"},
      {"!!null", "x", "yaml: cannot decode !!str `x` as a !!null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag + " " + c.text);
    auto r = Resolve(c.tag, c.text);
    // Success and failure share one string, so a row that expects an error also fails if a value
    // comes back, and the output shows that value.
    EXPECT_EQ(r ? Show(*r) : r.error().message(), c.want);
  }
}

TEST(ResolveTest, OldFlagsAndSexagesimals) {
  // Comparing the optional with a flag also fails when it is empty, so no separate check for a
  // value is needed.
  EXPECT_EQ(OldBool("Yes"), true);
  EXPECT_EQ(OldBool("y"), true);
  EXPECT_EQ(OldBool("ON"), true);
  EXPECT_EQ(OldBool("No"), false);
  EXPECT_EQ(OldBool("off"), false);
  // Only the listed spellings count, so mixed case gives nothing. "true" gives nothing either: it
  // belongs to the words that Resolve itself handles.
  EXPECT_EQ(OldBool("yES"), std::nullopt);
  EXPECT_EQ(OldBool("true"), std::nullopt);

  EXPECT_TRUE(IsBase60Float("190:20:30"));
  // A sign, a group of one digit and a fraction are all allowed together.
  EXPECT_TRUE(IsBase60Float("-1:5.25"));
  // A group above 59 is refused, "12" has no group at all, and "a:1" does not start with a digit.
  EXPECT_FALSE(IsBase60Float("1:60"));
  EXPECT_FALSE(IsBase60Float("12"));
  EXPECT_FALSE(IsBase60Float("a:1"));
}

}  // namespace
}  // namespace plivex::yaml
