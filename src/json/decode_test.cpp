/*
 * Checks Decode against literal texts: how it splits numbers into integers and doubles, keeps key
 * order, reads escapes, treats text after the first value, words its errors and holds its limits.
 * DecodeOrDie unwraps texts that must be taken, while tests of refusals call Decode directly to
 * look at the error. Several tests walk a table of cases and name the current text with
 * SCOPED_TRACE. Some also pass the result through Encode, so they depend on its byte form as well.
 */
#include "json/decode.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/encode.h"

namespace plivex::json {
namespace {

// A refused text marks the test as failed without stopping it, and the null value returned instead
// lets the caller's comparisons run on.
Value DecodeOrDie(std::string_view text, Trailing trailing = Trailing::kReject) {
  Result<Value> value = Decode(text, trailing);
  if (!value) {
    ADD_FAILURE() << value.error().message();
    return Value();
  }
  return *value;
}

TEST(Decode, KeepsAbsentNullAndEmptyApart) {
  Value value = DecodeOrDie(R"({"null": null, "list": [], "map": {}, "text": "", "zero": 0, "no": false})");
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(value.Find("missing"), nullptr);
  ASSERT_NE(value.Find("null"), nullptr);
  EXPECT_TRUE(value.Find("null")->is_null());
  EXPECT_EQ(*value.Find("list"), Value(Array{}));
  // Object equality compares the kind too, so this also pins that an empty object comes back as a
  // map and not as a record.
  EXPECT_EQ(*value.Find("map"), Value(Object::Map()));
  EXPECT_EQ(*value.Find("text"), Value(""));
  // Value equality compares the stored type before the number, so a zero read as the double 0.0
  // would not pass.
  EXPECT_EQ(*value.Find("zero"), Value(0));
  EXPECT_EQ(*value.Find("no"), Value(false));
}

TEST(Decode, KeepsIntegersAndDoublesApart) {
  struct Case {
    std::string text;
    Value want;
  };
  // The cases sit on both sides of each type change: 2^63-1 is the last kInt, 2^63 the first
  // kUint, 2^64-1 the last kUint, and 2^64 becomes a double. Below -2^63 there is no unsigned
  // step, so the next integer down is a double at once. "1.0" stays a double although it is whole.
  const Case cases[] = {
      {"0", 0},
      {"-1", -1},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::uint64_t{9223372036854775808u}},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", 18446744073709551616.0},
      {"-9223372036854775809", -9223372036854775809.0},
      {"1.0", 1.0},
      {"1e2", 100.0},
      {"-0.5", -0.5},
      {"1E-7", 1e-7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Value value = DecodeOrDie(c.text);
    EXPECT_EQ(value.type(), c.want.type());
    EXPECT_EQ(value, c.want);
  }
}

TEST(Decode, ObjectsAreMapsInWrittenOrderAndTheLastRepeatedKeyWins) {
  // The second "b" must overwrite the first in place: two members remain, with "b" still at
  // position 0 but holding 3.
  Value value = DecodeOrDie(R"({"b": 1, "a": {"y": 1, "x": 2}, "b": 3})");
  const Object& object = value.as_object();
  EXPECT_EQ(object.kind(), ObjectKind::kMap);
  ASSERT_EQ(object.size(), 2u);
  EXPECT_EQ(object.begin()[0].key, "b");
  EXPECT_EQ(object.begin()[0].value, Value(3));
  EXPECT_EQ(object.begin()[1].key, "a");
  // Decoding keeps "y" before "x" as written; the sorted order appears only in the encoded text
  // below.
  EXPECT_EQ(object.Find("a")->as_object().begin()->key, "y");
  EXPECT_EQ(Encode(value).value(), R"({"a":{"x":2,"y":1},"b":3})");
}

TEST(Decode, ReadsEscapesBackToTheSameText) {
  std::string text = "<a> & \"q\" \\ \b\f\n\r\t \x01 \u2028 é 😀";
  Result<std::string> encoded = Encode(Value(text));
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(DecodeOrDie(*encoded), Value(text));
  EXPECT_EQ(DecodeOrDie(R"("\u00e9\ud83d\ude00\/")"), Value("é😀/"));
}

TEST(Decode, IndentedDocumentRoundTripsByteForByte) {
  // The text has to be in Encode's own form already, or the bytes could not match: keys sorted at
  // each level, doubles in shortest form, "<" and "&" escaped, and no final line break. The value
  // of "max" is 2^64-1, which would lose digits if it passed through a double.
  const char* text =
      "{\n"
      "  \"changes\": null,\n"
      "  \"snapshot\": {\n"
      "    \"post\": {\n"
      "      \"default\": 1e-7,\n"
      "      \"list\": [],\n"
      "      \"map\": {},\n"
      "      \"max\": 18446744073709551615,\n"
      "      \"rate\": 0.5,\n"
      "      \"when\": \"a \\u003c b \\u0026\\u0026 c\"\n"
      "    }\n"
      "  },\n"
      "  \"version\": 3\n"
      "}";
  EXPECT_EQ(Encode(DecodeOrDie(text), Indent::kTwoSpaces).value(), text);
}

TEST(Decode, TrailingDataIsRejectedOrIgnoredAsAsked) {
  struct Case {
    std::string text;
    Value want;
  };
  // What follows the first value is broken JSON in some cases, which must not matter under
  // kIgnore. The last text is built with an explicit length of 4, because a plain literal would
  // end at the NUL byte.
  const Case cases[] = {
      {"{} x", Object::Map()},
      {"1 2", 1},
      {"[1]]", Array{1}},
      {"\"a\"\n{\"b\":", "a"},
      {"  true  ", true},
      {std::string("[]\0x", 4), Array{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DecodeOrDie(c.text, Trailing::kIgnore), c.want);
  }
  // The default mode is kReject. The error points at the "x", the fourth character, and not at the
  // blank before it.
  Result<Value> strict = Decode("{} x");
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().message(),
            "parse error at line 1, column 4: syntax error while parsing value - invalid literal; last read: '{} x'; "
            "expected end of input");
  EXPECT_TRUE(Decode("  true \n\t ").has_value());
}

TEST(Decode, ReportsInvalidInput) {
  struct Case {
    std::string text;
    Trailing trailing;
    std::string want;
  };
  const Case cases[] = {
      {"", Trailing::kReject,
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', "
       "'{', or a literal"},
      {"", Trailing::kIgnore,
       "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', "
       "'{', or a literal"},
      {"{\"a\": 1,}", Trailing::kReject,
       "parse error at line 1, column 9: syntax error while parsing object key - unexpected '}'; expected string "
       "literal"},
      {"[1, 2", Trailing::kIgnore,
       "parse error at line 1, column 6: syntax error while parsing array - unexpected end of input; expected ']'"},
      {"\"a\xff\"", Trailing::kReject,
       "parse error at line 1, column 3: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; "
       "last read: '\"a\\xff'"},
      // The parser itself would stop at a NUL byte as at the end.
      {std::string("{}\0", 3), Trailing::kReject,
       "parse error at line 1, column 3: syntax error while parsing value - unexpected NUL byte; expected end of "
       "input"},
      {std::string("{\n  \"a\": 1\n}\n\0\0{\"b\": 2}", 23), Trailing::kReject,
       "parse error at line 4, column 1: syntax error while parsing value - unexpected NUL byte; expected end of "
       "input"},
      {"1e400", Trailing::kReject, "number overflow parsing '1e400'"},
      {"[-1e999]", Trailing::kReject, "number overflow parsing '-1e999'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Value> value = Decode(c.text, c.trailing);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message(), c.want);
    EXPECT_EQ(value.error().kind(), ErrorKind::kInvalid);
  }
}

TEST(Decode, RefusesDeepNesting) {
  // 1000 levels are exactly the default max_depth and must still be taken; the 1001 below are the
  // first count refused.
  std::string deep(1000, '[');
  deep += std::string(1000, ']');
  EXPECT_TRUE(Decode(deep).has_value());

  std::string too_deep(1001, '[');
  too_deep += std::string(1001, ']');
  Result<Value> value = Decode(too_deep);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().message(), "nesting deeper than 1000 levels");

  // Far deeper input stops at the limit instead of exhausting the stack.
  EXPECT_FALSE(Decode(std::string(1'000'000, '[')).has_value());
}

// Every value counts, members, elements and containers alike; the limits
// hold however far the text goes on past them.
TEST(Decode, RefusesMoreValuesOrLevelsThanTheLimitsAllow) {
  // Keys do not count as values, but the outermost container does. The first case holds 5 values
  // (object, array, 1, object, null) on 3 levels and just passes; "[1,2,3,4,5]" makes 6.
  // "[[[[]]]]" has only 4 values, so it is the depth limit that refuses it.
  const Limits limits{.max_depth = 3, .max_values = 5};
  struct Case {
    std::string text;
    std::string error;  // "" when taken
  };
  std::string many = "[0";
  for (int i = 0; i < 1'000'000; ++i) many += ",0";
  many += "]";
  const Case cases[] = {
      {R"({"a":[1,{"b":null}]})", ""},
      {"[1,2,3,4]", ""},
      {"[1,2,3,4,5]", "more than 5 values"},
      {R"({"a":1,"b":2,"c":3,"d":{},"e":0})", "more than 5 values"},
      {many, "more than 5 values"},
      {"[[[]]]", ""},
      {"[[[[]]]]", "nesting deeper than 3 levels"},
  };
  for (const Case& c : cases) {
    // The trace is cut to 40 characters because the text in `many` is about two million characters
    // long.
    SCOPED_TRACE(c.text.substr(0, 40));
    Result<Value> value = Decode(c.text, Trailing::kReject, limits);
    if (c.error.empty()) {
      // The streamed part is evaluated only when the expectation fails, so error() is not called
      // on a result that holds a value.
      EXPECT_TRUE(value.has_value()) << value.error().message();
    } else {
      ASSERT_FALSE(value.has_value());
      EXPECT_EQ(value.error().message(), c.error);
      EXPECT_EQ(value.error().kind(), ErrorKind::kInvalid);
    }
  }
}

}  // namespace
}  // namespace plivex::json
