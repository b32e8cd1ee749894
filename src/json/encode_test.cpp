/*
 * Pins the exact bytes the encoder writes: escapes, number forms, member order, indentation, and
 * the errors for doubles that JSON cannot hold. Most cases build a Value by hand and compare
 * through EncodeOrDie, with no decoding involved. Tests of failures call Encode, EncodeLine or
 * EncodeAt directly. One test assembles a document from AppendQuoted and EncodeAt and requires the
 * same bytes as Encode, which ties the piecewise and the whole form together.
 */
#include "json/encode.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/value.h"

namespace plivex::json {
namespace {

// On failure the test is marked as failed but goes on with "", which no value encodes to, since
// even an empty text gives two quotes.
std::string EncodeOrDie(const Value& value, Indent indent = Indent::kNone) {
  Result<std::string> text = Encode(value, indent);
  if (!text) {
    ADD_FAILURE() << text.error().message();
    return "";
  }
  return *text;
}

// Expected texts were produced by Go's encoding/json, apart from \b and \f,
// which this encoder writes in their short forms.
TEST(Encode, EscapesTexts) {
  struct Case {
    std::string text;
    std::string want;
  };
  // The control bytes need an explicit length of 6 because the first is NUL. The literal "a\xff"
  // is split before "b", or the hex escape would take the "b" as another digit. In that case the 3
  // bytes of the surrogate and the 4 bytes of the value above U+10FFFF give 7 replacements after
  // the "(".
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"\"\\/", R"("\"\\/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x07\x0b\x0e\x1f", 6), R"("\u0000\u0001\u0007\u000b\u000e\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<a href='x'>&amp;</a>", R"("\u003ca href='x'\u003e\u0026amp;\u003c/a\u003e")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"é 日本 😀 \ufffd", "\"é 日本 😀 \ufffd\""},
      // Each byte that does not start a valid sequence becomes one \ufffd:
      // a stray byte, a cut-short sequence, a surrogate, a value above U+10FFFF.
      {"a\xff" "b\xc3(\xed\xa0\x80\xf4\x90\x80\x80z",
       R"("a\ufffdb\ufffd(\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffdz")"},
      {"\xe3\x81", R"("\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(EncodeOrDie(Value(c.text)), c.want);
  }
}

TEST(Encode, EscapesKeysLikeTexts) {
  Object object = Object::Record();
  object.Set("<k>\n", 1);
  EXPECT_EQ(EncodeOrDie(Value(object)), R"({"\u003ck\u003e\n":1})");
}

TEST(Encode, WritesAllControlCharacters) {
  std::string text;
  // Built byte by byte because the first character is NUL, which would end a plain literal. Five
  // of the 32 have short forms: \b, \t, \n, \f and \r.
  for (int c = 0; c < 0x20; ++c) text += static_cast<char>(c);
  EXPECT_EQ(EncodeOrDie(Value(text)),
            R"("\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
            R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f")");
}

TEST(Encode, WritesNumbers) {
  struct Case {
    Value value;
    std::string want;
  };
  // Integers and doubles take separate paths: 0 and 0.0 both give "0", but only the double can
  // give "-0". The pairs 1e-6 and 9.99e-7, and 999999999999999900000 and 1e21, lie on either side
  // of the switch to exponent form. 123456789012345678.0 has 17 shortest digits, so the eighteenth
  // place is filled with a zero.
  const Case cases[] = {
      {0, "0"},
      {-42, "-42"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {0.5, "0.5"},
      {-2.5, "-2.5"},
      {123456.0, "123456"},
      {3.0, "3"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e-6, "0.000001"},
      {1.234e-6, "0.000001234"},
      {9.99e-7, "9.99e-7"},
      {1e-7, "1e-7"},
      {-1e-7, "-1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e-10, "1e-10"},
      {5e-324, "5e-324"},
      {1e20, "100000000000000000000"},
      {999999999999999900000.0, "999999999999999900000"},
      {12345678901234567000.0, "12345678901234567000"},
      {123456789012345678.0, "123456789012345680"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1.2345e21, "1.2345e+21"},
      {1.5e300, "1.5e+300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(EncodeOrDie(c.value), c.want);
  }
}

TEST(Encode, RefusesNaNAndInfinities) {
  struct Case {
    double value;
    std::string want;
  };
  const Case cases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Object object = Object::Record();
    // The bad number sits in an array inside a record, so the error has to travel up through both
    // containers to reach the caller.
    object.Set("default", Array{1, c.value});
    Result<std::string> text = Encode(Value(object), Indent::kTwoSpaces);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), c.want);
    EXPECT_EQ(text.error().kind(), ErrorKind::kInvalid);
  }
}

TEST(Encode, RecordsKeepTheirOrderAndMapsSortByBytes) {
  Object record = Object::Record();
  record.Set("zeta", 1);
  record.Set("alpha", 2);
  record.Set("Mid", 3);
  Object map = Object::Map();
  map.Set("zeta", 1);
  map.Set("alpha", 2);
  map.Set("Mid", 3);
  // Sorting has to compare bytes as unsigned: 0xc3 taken as a signed char would be negative and
  // come first.
  map.Set("\xc3\xa9", 4);  // é sorts after every ASCII key by its bytes
  map.Set("a_b", 5);
  EXPECT_EQ(EncodeOrDie(Value(record)), R"({"zeta":1,"alpha":2,"Mid":3})");
  // "Mid" leads because "M" (0x4d) is below "a" (0x61), and "a_b" comes before "alpha" because "_"
  // (0x5f) is below "l" (0x6c).
  EXPECT_EQ(EncodeOrDie(Value(map)), "{\"Mid\":3,\"a_b\":5,\"alpha\":2,\"zeta\":1,\"\xc3\xa9\":4}");
}

TEST(Encode, IndentsTwoSpacesWithoutFinalLineBreak) {
  Object inner = Object::Map();
  inner.Set("x", nullptr);
  Object root = Object::Map();
  // Covers an object and an empty array inside an array: elements are indented by 4 blanks, the
  // member of `inner` by 6, and the empty array stays on one line.
  root.Set("c", Array{1, inner, Array{}});
  root.Set("b", Array{});
  root.Set("a", Object::Map());
  root.Set("d", Object::Record());
  const char* want =
      "{\n"
      "  \"a\": {},\n"
      "  \"b\": [],\n"
      "  \"c\": [\n"
      "    1,\n"
      "    {\n"
      "      \"x\": null\n"
      "    },\n"
      "    []\n"
      "  ],\n"
      "  \"d\": {}\n"
      "}";
  EXPECT_EQ(EncodeOrDie(Value(root), Indent::kTwoSpaces), want);
  EXPECT_EQ(EncodeOrDie(Value(root)), R"({"a":{},"b":[],"c":[1,{"x":null},[]],"d":{}})");
}

// A document written in pieces, each encoded at its own depth, is the
// document Encode writes whole; a failing piece keeps what came before it.
TEST(Encode, PiecesAtTheirDepthJoinToTheWholeDocument) {
  // `inner` is a record inside a map, and its key "x<" and text "a\n" need escapes, so order,
  // escaping and indentation must all agree between the two ways of writing.
  Object inner = Object::Record();
  inner.Set("x<", Array{1.5, Object::Map(), "a\n"});
  inner.Set("y", Array{});
  Object root = Object::Map();
  root.Set("b", inner);
  root.Set("a", Array{inner, 2});
  for (Indent indent : {Indent::kTwoSpaces, Indent::kNone}) {
    const bool indented = indent == Indent::kTwoSpaces;
    std::string pieces = "{";
    // The pieces must be taken in sorted order, since Encode writes the map `root` that way.
    for (const Member* member : root.SortedMembers()) {
      // The opening brace is one character, so a longer string means a member has already been
      // written and a comma is due.
      if (pieces.size() > 1) pieces += ',';
      if (indented) pieces += "\n  ";
      AppendQuoted(pieces, member->key);
      pieces += indented ? ": " : ":";
      // Members of the outermost object are at depth 1. With 0 here, the inner lines and closing
      // brackets would each be 2 blanks short.
      ASSERT_TRUE(EncodeAt(pieces, member->value, indent, 1).has_value());
    }
    pieces += indented ? "\n}" : "}";
    EXPECT_EQ(pieces, EncodeOrDie(Value(root), indent));
  }

  std::string out = "[";
  Status failed = EncodeAt(out, Value(Array{1, std::nan(""), 2}), Indent::kNone, 0);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "json: unsupported value: NaN");
  // The first "[" was there before the call. EncodeAt added "[1,": the comma goes out ahead of the
  // element it introduces, so it is already written when NaN is refused.
  EXPECT_EQ(out, "[[1,");
}

TEST(Encode, ScalarsAndEmptyContainersAtTheTop) {
  struct Case {
    Value value;
    std::string want;
  };
  const Case cases[] = {
      {Value(), "null"},
      {true, "true"},
      {false, "false"},
      {Array{}, "[]"},
      {Object::Map(), "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // Indented form is used on purpose of the empty containers: even there they must not gain a
    // line break.
    EXPECT_EQ(EncodeOrDie(c.value, Indent::kTwoSpaces), c.want);
  }
}

TEST(Encode, LineFormIsCompactWithLineBreak) {
  Object object = Object::Record();
  object.Set("ok", true);
  object.Set("items", Array{1, "a"});
  Result<std::string> text = EncodeLine(Value(object));
  ASSERT_TRUE(text.has_value());
  // The record keeps "ok" ahead of "items"; a map would have swapped them.
  EXPECT_EQ(*text, "{\"ok\":true,\"items\":[1,\"a\"]}\n");
  // A failed encoding must stay an error and not turn into a lone line break.
  EXPECT_FALSE(EncodeLine(Value(std::nan(""))).has_value());
}

}  // namespace
}  // namespace plivex::json
