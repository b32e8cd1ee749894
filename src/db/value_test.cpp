/*
 * Checks the value conversions at their edges: zone and fraction spellings, the limit of exact
 * integers, non-finite doubles and base64 tails. Expected results are written out literally,
 * except in the base64 round trip, which compares with its own input.
 */
#include "db/value.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "json/encode.h"

namespace plivex::db {
namespace {

TEST(RFC3339, WritesDatesAndTimesWithoutShiftingThem) {
  struct Case {
    std::string_view text;
    std::optional<std::string> want;
  } cases[] = {
      {"2024-01-02", "2024-01-02T00:00:00Z"},
      {"2024-01-02 03:04:05", "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05", "2024-01-02T03:04:05Z"},
      {"2024-01-02 03:04:05.000000", "2024-01-02T03:04:05Z"},
      {"2024-01-02 03:04:05.120", "2024-01-02T03:04:05.12Z"},
      {"2024-01-02 03:04:05+00", "2024-01-02T03:04:05Z"},
      {"2024-01-02 03:04:05+05:30", "2024-01-02T03:04:05+05:30"},
      {"2024-01-02 03:04:05-08", "2024-01-02T03:04:05-08:00"},
      {"2024-01-02 03:04:05Z", "2024-01-02T03:04:05Z"},
      {"infinity", std::nullopt},
      {"2024-01-02 03:04", std::nullopt},
      {"12:30:00", std::nullopt},
  };
  // The trace names the input, since the cases share one expectation line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RFC3339(c.text), c.want);
  }
}

TEST(Values, KeepNumbersExactAndJSONValid) {
  // 2^53 itself is still a number; one step further on either side becomes text.
  EXPECT_EQ(IntegerValue(9007199254740992), json::Value(std::int64_t{9007199254740992}));
  EXPECT_EQ(IntegerValue(9007199254740993), json::Value("9007199254740993"));
  EXPECT_EQ(IntegerValue(-9007199254740993), json::Value("-9007199254740993"));
  EXPECT_EQ(UnsignedValue(18446744073709551615u), json::Value("18446744073709551615"));
  EXPECT_EQ(IntegerTextValue("-42"), json::Value(-42));
  // Too large for int64, so this passes only through the unsigned branch.
  EXPECT_EQ(IntegerTextValue("18446744073709551615"), json::Value("18446744073709551615"));
  EXPECT_EQ(DoubleTextValue("1.5"), json::Value(1.5));
  for (std::string_view special : {"NaN", "Infinity", "-Infinity"}) {
    SCOPED_TRACE(special);
    EXPECT_TRUE(DoubleTextValue(special).is_null());
  }
  EXPECT_TRUE(DoubleValue(std::numeric_limits<double>::infinity()).is_null());
  // Encoding must succeed because NaN has already become null.
  EXPECT_TRUE(json::Encode(DoubleValue(std::nan(""))));
}

TEST(Base64, EncodesEveryTailLength) {
  EXPECT_EQ(Base64(""), "");
  EXPECT_EQ(Base64("f"), "Zg==");
  EXPECT_EQ(Base64("fo"), "Zm8=");
  EXPECT_EQ(Base64("foo"), "Zm9v");
  // The explicit length keeps the leading NUL, and 0xff would show a sign extension.
  EXPECT_EQ(Base64(std::string("\0\xff\x10", 3)), "AP8Q");
}

TEST(Base64, ReadsBackWhatItWritesAndNothingElse) {
  // The last value encodes to "+/8=", so both non-alphanumeric digits are read back.
  const std::string bytes[] = {"", "f", "fo", "foo", std::string("\0\x01\xff", 3), std::string("\xfb\xff", 2)};
  for (const std::string& value : bytes) {
    SCOPED_TRACE(Base64(value));
    EXPECT_EQ(FromBase64(Base64(value)), value);
  }
  // The refusals have different causes: "Zg" has a wrong length, "Zh==" leaves 0x1000 in the bits
  // that padding drops, "Zg==Zg==" is padded before its last group, and "Zm-v" holds a character
  // outside the alphabet.
  for (std::string_view text : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm 9", "Zm-v", "AAH/ "}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FromBase64(text), std::nullopt);
  }
}

}  // namespace
}  // namespace plivex::db
