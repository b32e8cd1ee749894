/*
 * Checks that a change's values read the same whether they are typed or parsed from JSON text, and
 * that values of the wrong shape read as empty. Read supplies the JSON form; typed records and
 * lists are passed in directly. The last test covers the details, which hold JSON in either case.
 */
#include "lock/change_detail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/decode.h"
#include "json/value.h"

namespace plivex::lock {
namespace {

// A value as a lock file holds it after reading: plain JSON.
ChangeValue Read(std::string_view text) {
  Result<json::Value> value = json::Decode(text);
  // The function returns a value, which rules out gtest's ASSERT macros; bad text is reported here
  // and the test goes on with an empty change value.
  EXPECT_TRUE(value) << text;
  return value ? ChangeValue(*value) : ChangeValue();
}

TEST(ChangeDetailTest, RecordsFromTheDiffAndFromALockReadAlike) {
  const PropertySnapshot property{.type = "String"};
  EXPECT_EQ(PropertyOf(property), property);
  // Whole records are compared, so members the JSON leaves out must decode to the same defaults.
  EXPECT_EQ(PropertyOf(Read(R"({"type": "String"})")), property);

  const IndexSnapshot index{.columns = {"code", "kind"}, .unique = true};
  EXPECT_EQ(IndexOf(index), index);
  EXPECT_EQ(IndexOf(Read(R"({"columns": ["code", "kind"], "unique": true})")), index);

  EXPECT_EQ(NamesOf(std::vector<std::string>{"id"}), std::vector<std::string>{"id"});
  EXPECT_EQ(NamesOf(Read(R"(["a", 1, "b"])")), (std::vector<std::string>{"a", "b"}));

  EXPECT_EQ(TextOf(Read(R"("reporting")")), "reporting");
}

TEST(ChangeDetailTest, ValuesOfAnotherShapeGiveNothing) {
  // The object with a text for "columns" passes the object check and fails only while decoding;
  // the others hold no JSON object at all.
  const std::vector<ChangeValue> others = {ChangeValue(), Read("null"), Read("7"), Read(R"("text")"),
                                           Read(R"({"columns": "not a list"})"), Read("[]")};
  for (const ChangeValue& value : others) {
    EXPECT_FALSE(IndexOf(value).has_value());
    EXPECT_TRUE(NamesOf(value).empty());
  }
  EXPECT_FALSE(PropertyOf(Read("[1]")).has_value());
  // A property record's type is not taken for a text.
  EXPECT_EQ(TextOf(PropertySnapshot{.type = "String"}), "");
  EXPECT_EQ(TextOf(Read("null")), "");
}

TEST(ChangeDetailTest, Details) {
  SchemaChange renamed{.action = std::string(kPropertyRenamed), .property = "content"};
  EXPECT_EQ(RenamedFrom(renamed), "");
  renamed.details["from"] = json::Value("body");
  EXPECT_EQ(RenamedFrom(renamed), "body");
  // A number is not converted to text, so the old name counts as missing.
  renamed.details["from"] = json::Value(3);
  EXPECT_EQ(RenamedFrom(renamed), "");

  SchemaChange modified{.action = std::string(kPropertyModified), .property = "code"};
  modified.details["unique"] = *json::Decode(R"({"from": false, "to": true})");
  modified.details["nullable"] = *json::Decode(R"({"from": "yes", "to": null})");
  EXPECT_FALSE(DetailIsTrue(modified, "unique", "from"));
  EXPECT_TRUE(DetailIsTrue(modified, "unique", "to"));
  EXPECT_FALSE(DetailIsTrue(modified, "nullable", "from"));  // not a boolean
  EXPECT_FALSE(DetailIsTrue(modified, "length", "to"));      // no such detail
}

}  // namespace
}  // namespace plivex::lock
