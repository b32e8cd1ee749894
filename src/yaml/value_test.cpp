#include "yaml/value.h"

#include <gtest/gtest.h>

#include "json/decode.h"
#include "json/encode.h"
#include "yaml/emit.h"

namespace plivex::yaml {
namespace {

TEST(ValueTest, TextMapsKeepKeysSorted) {
  Value map = Value::MakeMap();
  map.Set("b", Value(1));
  map.Set("a", Value("x"));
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
  EXPECT_EQ(*json::Encode(*json), R"({"a":"\u003c\u0026\u003e","z":[1,2.5,null,true]})");

  Value general = Value::MakeGeneralMap();
  general.SetGeneral(Value(1), Value("a"));
  Value holder(Value::List{general});
  auto failed = ToJson(holder);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "json: unsupported type: map[interface {}]interface {}");

  auto read = json::Decode(R"({"n":5,"big":18446744073709551615,"list":[1.5,"x"]})");
  ASSERT_TRUE(read.has_value());
  Value back = FromJson(*read);
  EXPECT_EQ(TypeName(*back.Find("n")), "float64");
  EXPECT_EQ(Format(back), "map[big:1.8446744073709552e+19 list:[1.5 x] n:5]");
}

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

}  // namespace
}  // namespace plivex::yaml
