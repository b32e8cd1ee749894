/*
 * Checks the value type through its public calls: building maps, converting to JSON, YAML and
 * text, copying, moving, comparing and asking for a wrong type. Most expectations compare Format
 * output, because one short text shows keys, order and nested contents together. The JSON and YAML
 * tests go on through the real encoder, decoder and emitter, so they also depend on how those
 * write texts and numbers.
 */
#include "yaml/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <variant>

#include "json/decode.h"
#include "json/encode.h"
#include "yaml/emit.h"

namespace plivex::yaml {
namespace {

TEST(ValueTest, TextMapsKeepKeysSorted) {
  Value map = Value::MakeMap();
  map.Set("b", Value(1));
  map.Set("a", Value("x"));
  // Setting b again must replace its value, so the size stays 2.
  map.Set("b", Value(2));
  ASSERT_EQ(map.as_map().size(), 2u);
  EXPECT_EQ(map.as_map()[0].first, "a");
  EXPECT_EQ(*map.Find("b"), Value(2));
  EXPECT_EQ(map.Find("c"), nullptr);
  EXPECT_EQ(Format(map), "map[a:x b:2]");
}

TEST(ValueTest, JsonForm) {
  Value map = Value::MakeMap();
  map.Set("z", Value(Value::List{Value(1), Value(2.5), Value(), Value(true)}));
  map.Set("a", Value("<&>"));
  auto json = ToJson(map);
  ASSERT_TRUE(json.has_value());
  // The key z was set first but comes after a, and the encoder writes <, & and > as escapes.
  EXPECT_EQ(*json::Encode(*json), R"({"a":"\u003c\u0026\u003e","z":[1,2.5,null,true]})");

  Value general = Value::MakeGeneralMap();
  general.SetGeneral(Value(1), Value("a"));
  // The general map sits inside a list, so the error has to travel up through the recursion.
  Value holder(Value::List{general});
  auto failed = ToJson(holder);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "json: unsupported type: map[interface {}]interface {}");

  auto read = json::Decode(R"({"n":5,"big":18446744073709551615,"list":[1.5,"x"]})");
  ASSERT_TRUE(read.has_value());
  Value back = FromJson(*read);
  // The 5 was an integer in the JSON text but comes back as a double, which Format still writes as
  // 5.
  EXPECT_EQ(TypeName(*back.Find("n")), "float64");
  EXPECT_EQ(Format(back), "map[big:1.8446744073709552e+19 list:[1.5 x] n:5]");
}

// The keys are set out of order on purpose: the flag comes first, then 2 before 10 by value (by
// bytes 10 would lead), then the text.
TEST(ValueTest, YamlFormOrdersGeneralMapKeys) {
  Value general = Value::MakeGeneralMap();
  general.SetGeneral(Value("b"), Value(1));
  general.SetGeneral(Value(10), Value(2));
  general.SetGeneral(Value(2), Value(3));
  general.SetGeneral(Value(true), Value(4));
  auto text = Emit(ToNode(general));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "true: 4\n2: 3\n10: 2\nb: 1\n");
  EXPECT_EQ(Format(general), "map[true:4 2:3 10:2 b:1]");
}

// Values are held in sixteen bytes with texts, lists and maps on the heap:
// copies must be deep, moves must leave the source null, and equality must
// tell types apart as well as contents.
TEST(ValueTest, CopiesAreDeepAndMovesEmptyTheSource) {
  Value map = Value::MakeMap();
  map.Set("k", Value(Value::List{Value("a"), Value(1)}));
  Value copy = map;
  copy.Set("k", Value("changed"));
  EXPECT_EQ(Format(map), "map[k:[a 1]]");
  EXPECT_EQ(Format(copy), "map[k:changed]");

  Value list(Value::List{Value("x")});
  Value copied_list = list;
  // The non-const as_list gives access to the copy's own heap list, so the original must keep its
  // one item.
  copied_list.as_list().push_back(Value(2));
  EXPECT_EQ(list.as_list().size(), 1u);

  Value moved = std::move(copy);
  EXPECT_TRUE(copy.is_null());  // NOLINT(bugprone-use-after-move): the state is part of the contract
  EXPECT_EQ(Format(moved), "map[k:changed]");

  Value general = Value::MakeGeneralMap();
  general.SetGeneral(Value(1), Value("one"));
  Value assigned("old text");
  // The target owns a heap text here, which the assignment must release before it takes the copied
  // map.
  assigned = general;
  EXPECT_EQ(assigned, general);
  assigned = Value(2.5);
  EXPECT_EQ(assigned.as_double(), 2.5);
  // Assigning a value to itself takes the early return of the copy assignment, and 2.5 must
  // survive.
  const Value& self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.as_double(), 2.5);
  assigned = std::move(moved);
  EXPECT_EQ(Format(assigned), "map[k:changed]");
}

TEST(ValueTest, EqualityComparesTypeAndContents) {
  struct Case {
    Value a;
    Value b;
    bool equal;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // An unsigned 1 fits int64 and is stored as an int, so it equals Value(1). An unsigned 2^63 does
  // not fit and stays a uint, so it differs from -1 by type.
  const Case cases[] = {
      {Value(), Value(nullptr), true},
      {Value(false), Value(false), true},
      {Value(false), Value(), false},
      {Value(1), Value(1.0), false},
      {Value(1), Value(std::uint64_t{1}), true},
      {Value(std::uint64_t{1} << 63), Value(std::uint64_t{1} << 63), true},
      {Value(std::uint64_t{1} << 63), Value(std::int64_t{-1}), false},
      {Value(0.5), Value(0.5), true},
      {Value(nan), Value(nan), false},
      {Value("a"), Value(std::string("a")), true},
      {Value("a"), Value("b"), false},
      {Value(Value::List{Value(1)}), Value(Value::List{Value(1)}), true},
      {Value(Value::List{Value(1)}), Value(Value::List{Value(1), Value(2)}), false},
      {Value::MakeMap(), Value::MakeGeneralMap(), false},
      {Value::MakeMap(), Value(Value::List{}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << Format(c.a) << " vs " << Format(c.b);
  }
}

TEST(ValueTest, AskingForAnotherTypeThrows) {
  EXPECT_THROW((void)Value(1).as_string(), std::bad_variant_access);
  EXPECT_THROW((void)Value("1").as_int(), std::bad_variant_access);
  // Find answers nullptr on a value that is no map, where the accessors throw.
  EXPECT_EQ(Value(1).Find("a"), nullptr);
}

}  // namespace
}  // namespace plivex::yaml
