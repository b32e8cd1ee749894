/*
 * Pins down how JSON values are classed, compared and converted, how objects keep and find their
 * members, and which fields a record builder writes. Values are checked directly through their
 * accessors, while objects and built records mostly go through Compact, which turns them into
 * text. Comparing text checks the fields, their values and their order in one step. The builder
 * tests lean on the difference between an absent value, a present null and an empty value, so
 * these three must stay apart.
 */
#include "json/value.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "json/encode.h"

namespace plivex::json {
namespace {

// Puts an encoding failure into the returned text, so that a comparison fails with the reason
// shown instead of reading a Result that holds no value.
std::string Compact(const Value& value) {
  Result<std::string> text = Encode(value);
  return text ? *text : "error: " + text.error().message();
}

TEST(Value, IntegersAreKindIntUnlessAboveInt64) {
  // The value decides the kind, not the C++ type: unsigned 5 fits in int64, so it equals a Value
  // made from a signed 5.
  EXPECT_EQ(Value(5u).type(), Value::Type::kInt);
  EXPECT_EQ(Value(5u), Value(5));
  // 2^63 is one above the largest int64, which makes it the smallest number that needs kUint.
  EXPECT_EQ(Value(std::uint64_t{1} << 63).type(), Value::Type::kUint);
  EXPECT_EQ(Value(std::numeric_limits<std::int64_t>::min()).type(), Value::Type::kInt);
  EXPECT_EQ(Value(2.0).type(), Value::Type::kDouble);
  // Equality takes the kind into account, so a double 2.0 and an integer 2 differ.
  EXPECT_NE(Value(2.0), Value(2));
}

TEST(Value, NumberConversions) {
  EXPECT_EQ(Value(-7).ToInt64(), -7);
  // One past the int64 range gives nullopt rather than wrapping round to a negative number.
  EXPECT_EQ(Value(std::uint64_t{1} << 63).ToInt64(), std::nullopt);
  // A double is refused even when it is whole.
  EXPECT_EQ(Value(1.0).ToInt64(), std::nullopt);
  EXPECT_EQ(Value(-7).ToDouble(), -7.0);
  // A power of two has an exact double form, so exact comparison is sound here.
  EXPECT_EQ(Value(std::uint64_t{1} << 63).ToDouble(), 9223372036854775808.0);
  EXPECT_EQ(Value("7").ToDouble(), std::nullopt);
}

TEST(Object, SetReplacesInPlaceAndFindTellsMissingFromNull) {
  Object object = Object::Record();
  object.Set("a", 1);
  object.Set("b", nullptr);
  // Setting a key again keeps its first position: "a" still comes before "b" in the text below.
  object.Set("a", 2);
  EXPECT_EQ(Compact(Value(object)), R"({"a":2,"b":null})");
  // A null pointer means the key is missing; a key holding null gives a pointer to a null value.
  // The assertion stops the test before the next line would dereference a null pointer.
  ASSERT_NE(object.Find("b"), nullptr);
  EXPECT_TRUE(object.Find("b")->is_null());
  EXPECT_EQ(object.Find("c"), nullptr);
  EXPECT_FALSE(object.Contains("c"));
  EXPECT_EQ(Value(object).Find("a")->as_int(), 2);
  // Find on a value that is no object answers as for a missing key.
  EXPECT_EQ(Value(3).Find("a"), nullptr);
}

// Large objects look keys up through an index; it must follow every change.
TEST(Object, LargeObjectsFindEveryKeyAfterCopyAndReplace) {
  Object object = Object::Map();
  for (int i = 0; i < 100; ++i) object.Set("k" + std::to_string(i), i);
  object.Set("k50", "replaced");
  // The lookups run on an object that was copied and then moved, so an index still tied to the
  // storage of either source would give wrong answers.
  Object copy = object;
  Object moved = std::move(copy);
  // Replacing k50 added no second member, so the count stays at 100.
  EXPECT_EQ(moved.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    const Value* value = moved.Find("k" + std::to_string(i));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, i == 50 ? Value("replaced") : Value(i));
  }
  EXPECT_EQ(moved.Find("k100"), nullptr);
  // Members stay in insertion order even in a map: sorted by key, k50 would be at position 46.
  EXPECT_EQ(moved.begin()[50].key, "k50");
}

TEST(Value, IsEmpty) {
  struct Case {
    Value value;
    bool empty;
  };
  // Only the value itself counts, not what it contains: a list holding one null is not empty, nor
  // is a text of one space.
  const Case cases[] = {
      {Value(), true},           {false, true},         {true, false},
      {0, true},                 {1, false},            {0.0, true},
      {-0.0, true},              {0.5, false},          {"", true},
      {" ", false},              {Array{}, true},       {Array{Value()}, false},
      {Object::Map(), true},     {std::numeric_limits<std::uint64_t>::max(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Compact(c.value));
    EXPECT_EQ(IsEmpty(c.value), c.empty);
  }
}

TEST(RecordBuilder, AppliesEachFieldsWriteRule) {
  struct Case {
    const char* name;
    // nullopt is a field with no value at all, while Value() is a present null; kWhenSet omits the
    // first and writes the second.
    std::optional<Value> value;
    FieldMode mode;
    std::string want;  // the record's compact form
  };
  const Case cases[] = {
      {"always, absent", std::nullopt, FieldMode::kAlways, R"({"f":null})"},
      {"always, empty", Array{}, FieldMode::kAlways, R"({"f":[]})"},
      {"when set, absent", std::nullopt, FieldMode::kWhenSet, "{}"},
      {"when set, false", false, FieldMode::kWhenSet, R"({"f":false})"},
      {"when set, zero", 0, FieldMode::kWhenSet, R"({"f":0})"},
      {"when set, empty text", "", FieldMode::kWhenSet, R"({"f":""})"},
      {"when set, null", Value(), FieldMode::kWhenSet, R"({"f":null})"},
      {"when not empty, absent", std::nullopt, FieldMode::kWhenNotEmpty, "{}"},
      {"when not empty, empty text", "", FieldMode::kWhenNotEmpty, "{}"},
      {"when not empty, empty list", Array{}, FieldMode::kWhenNotEmpty, "{}"},
      {"when not empty, empty map", Object::Map(), FieldMode::kWhenNotEmpty, "{}"},
      {"when not empty, false", false, FieldMode::kWhenNotEmpty, "{}"},
      {"when not empty, text", "x", FieldMode::kWhenNotEmpty, R"({"f":"x"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compact(RecordBuilder().Add("f", c.value, c.mode).Build()), c.want);
  }
}

TEST(RecordBuilder, KeepsDeclaredOrderAndTakesOptionals) {
  std::optional<bool> unset;
  std::optional<int> zero = 0;
  // "enabled" is dropped as unset, "queue" and "connections" as empty; "priority" stays because a
  // set zero satisfies WhenSet. The other three are written whatever they hold, null included.
  Value record = RecordBuilder()
                     .Always("version", 3)
                     .Always("auditLog", std::optional<Value>())
                     .WhenSet("enabled", unset)
                     .WhenSet("priority", zero)
                     .WhenNotEmpty("queue", std::optional<std::string>(""))
                     .WhenNotEmpty("connections", Object::Map())
                     .Always("changes", Value())
                     .Build();
  EXPECT_EQ(Compact(record), R"({"version":3,"auditLog":null,"priority":0,"changes":null})");
  EXPECT_EQ(record.as_object().kind(), ObjectKind::kRecord);
}

TEST(RecordBuilder, TakesCompactOptionalsAsStdOptionals) {
  const std::optional<bool> flags[] = {std::nullopt, false, true};
  // The int64 minimum has to come through as a real count; a compact form that used it to mark
  // "unset" would lose it.
  const std::optional<std::int64_t> counts[] = {std::nullopt, 0, -5, std::numeric_limits<std::int64_t>::min()};
  for (const std::optional<bool>& flag : flags) {
    for (const std::optional<std::int64_t>& count : counts) {
      const OptionalBool compact_flag = flag;
      const OptionalInt64 compact_count = count;
      const Value plain = RecordBuilder()
                              .Always("a", flag)
                              .WhenSet("b", flag)
                              .WhenNotEmpty("c", flag)
                              .Always("d", count)
                              .WhenSet("e", count)
                              .WhenNotEmpty("f", count)
                              .Build();
      const Value compact = RecordBuilder()
                                .Always("a", compact_flag)
                                .WhenSet("b", compact_flag)
                                .WhenNotEmpty("c", compact_flag)
                                .Always("d", compact_count)
                                .WhenSet("e", compact_count)
                                .WhenNotEmpty("f", compact_count)
                                .Build();
      // Runs for all 12 pairs of flag and count, each through the three write rules.
      EXPECT_EQ(Compact(compact), Compact(plain));
    }
  }
}

}  // namespace
}  // namespace plivex::json
