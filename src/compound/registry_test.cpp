/*
 * Checks the registry's lookups, its ordering and replacement rules, and the exact content of the
 * "japan" pack. Most tests start from BuiltInJapan, which takes the same RegisterBuiltIn path as a
 * caller with a pack name. Describe turns a compound type's fields into short strings, so that a
 * whole column list is compared in one step and a failure prints readable text. The expected
 * values are written out again here instead of being taken from the pack's tables, so a change to
 * the pack has to be made in both places.
 */
#include "compound/registry.h"

#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace plivex::compound {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each call builds a fresh registry, so a test may change its own without affecting another.
Registry BuiltInJapan() {
  Registry registry = NewRegistry();
  registry.RegisterBuiltIn("japan");
  return registry;
}

// "Suffix VARCHAR(n)[ nullable]" or "Suffix enum:Name", one per field.
std::vector<std::string> Describe(const CompoundTypeDef& type) {
  std::vector<std::string> out;
  for (const ExpandedField& f : type.expand) {
    std::string line = f.suffix;
    // The two conditions are independent, not an either-or: if an enum field also carried a shape,
    // both parts would be printed and the line would no longer equal "Prefecture enum:Prefecture".
    if (!f.enum_ref.empty()) {
      line += " enum:" + f.enum_ref;
    }
    if (f.sql) {
      line += " " + f.sql->sql_type + "(" + std::to_string(f.sql->length) + ")";
      if (f.sql->nullable) line += " nullable";
      // The pack has no unsigned, precision, scale or default anywhere.
      EXPECT_FALSE(f.sql->is_unsigned) << f.suffix;
      // These shape checks sit in the helper because the printed line leaves these values out, so
      // comparing strings alone would miss them.
      EXPECT_EQ(f.sql->precision, 0) << f.suffix;
      EXPECT_EQ(f.sql->scale, 0) << f.suffix;
      EXPECT_TRUE(f.sql->default_value.is_null()) << f.suffix;
    }
    out.push_back(line);
  }
  return out;
}

// Lookups on an empty registry must give null or an empty list and not fail.
TEST(Registry, NewRegistryIsEmpty) {
  Registry registry = NewRegistry();
  EXPECT_THAT(registry.CompoundTypes(), IsEmpty());
  EXPECT_THAT(registry.SimpleTypes(), IsEmpty());
  EXPECT_THAT(registry.Enums(), IsEmpty());
  EXPECT_THAT(registry.TypeNames(), IsEmpty());
  EXPECT_FALSE(registry.Has("JapaneseName"));
  EXPECT_EQ(registry.Get("JapaneseName"), nullptr);
  EXPECT_EQ(registry.GetSimpleType("JapanesePhone"), nullptr);
  EXPECT_THAT(registry.GetEnumValues("Prefecture"), IsEmpty());
}

TEST(Registry, JapanPackTypesHaveTheirColumnsInOrder) {
  Registry registry = BuiltInJapan();
  struct Case {
    std::string name, description;
    std::vector<std::string> fields;
  };
  // The order of the strings matters, since the vectors are compared element by element.
  const Case cases[] = {
      {"JapaneseName",
       "Japanese name with kanji and kana readings",
       {"Lastname VARCHAR(50)", "Firstname VARCHAR(50)", "KanaLastname VARCHAR(100) nullable",
        "KanaFirstname VARCHAR(100) nullable"}},
      {"JapaneseAddress",
       "Japanese postal address",
       {"PostalCode VARCHAR(8)", "Prefecture enum:Prefecture", "Address1 VARCHAR(255)",
        "Address2 VARCHAR(255)", "Address3 VARCHAR(255) nullable"}},
      {"JapaneseBankAccount",
       "Japanese bank account information",
       {"BankCode VARCHAR(4) nullable", "BankName VARCHAR(100) nullable",
        "BranchCode VARCHAR(3) nullable", "BranchName VARCHAR(100) nullable",
        "AccountType enum:BankAccountType", "AccountNumber VARCHAR(7) nullable",
        "AccountHolder VARCHAR(100) nullable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompoundTypeDef* type = registry.Get(c.name);
    // ASSERT ends the test here, so the lines below never dereference a null pointer.
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->name, c.name);
    EXPECT_EQ(type->description, c.description);
    EXPECT_EQ(Describe(*type), c.fields);
  }
}

TEST(Registry, JapanPackSimpleTypes) {
  Registry registry = BuiltInJapan();
  struct Case {
    std::string name;
    std::int64_t length;
  };
  for (const Case& c : {Case{"JapanesePhone", 15}, Case{"JapanesePostalCode", 8}}) {
    SCOPED_TRACE(c.name);
    const SimpleTypeDef* type = registry.GetSimpleType(c.name);
    ASSERT_NE(type, nullptr);
    // Fields left out keep their defaults, and the defaulted operator== compares all of them. The
    // check therefore also fails if the pack makes the column nullable or unsigned.
    FieldSQL want{.sql_type = "VARCHAR", .length = c.length};
    EXPECT_EQ(*type, (SimpleTypeDef{.maps_to = "String", .sql = want}));
  }
}

TEST(Registry, JapanPackEnums) {
  Registry registry = BuiltInJapan();
  // ElementsAre checks order and count as well as content, so a moved, missing or extra value
  // fails.
  EXPECT_THAT(registry.GetEnumValues("BankAccountType"), ElementsAre("1", "2", "4"));
  EXPECT_THAT(registry.GetEnumValues("Prefecture"),
              ElementsAre("hokkaido", "aomori", "iwate", "miyagi", "akita", "yamagata", "fukushima",
                          "ibaraki", "tochigi", "gunma", "saitama", "chiba", "tokyo", "kanagawa",
                          "niigata", "toyama", "ishikawa", "fukui", "yamanashi", "nagano", "gifu",
                          "shizuoka", "aichi", "mie", "shiga", "kyoto", "osaka", "hyogo", "nara",
                          "wakayama", "tottori", "shimane", "okayama", "hiroshima", "yamaguchi",
                          "tokushima", "kagawa", "ehime", "kochi", "fukuoka", "saga", "nagasaki",
                          "kumamoto", "oita", "miyazaki", "kagoshima", "okinawa"));
}

// Collects keys in the map's own iteration order without sorting, which lets the order test see
// what a caller would see.
std::vector<std::string> Keys(const auto& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

TEST(Registry, ListsAreInByteOrder) {
  Registry registry = BuiltInJapan();
  // Registered in the order "ZipPair", "Aaa", so insertion order would give a different result
  // from the sorted one.
  registry.Register(CompoundTypeDef{.name = "ZipPair"});
  registry.Register(CompoundTypeDef{.name = "Aaa"});
  // The lower-case first letter tells byte order from alphabetical order: 'a' is 0x61 and 'Z' is
  // 0x5A, so "aLower" comes after "ZipPair", while an order that ignores case would put it near
  // "Aaa".
  registry.RegisterSimpleType("aLower", SimpleTypeDef{.maps_to = "Int"});

  EXPECT_THAT(
      Keys(registry.CompoundTypes()),
      ElementsAre("Aaa", "JapaneseAddress", "JapaneseBankAccount", "JapaneseName", "ZipPair"));
  EXPECT_THAT(Keys(registry.SimpleTypes()),
              ElementsAre("JapanesePhone", "JapanesePostalCode", "aLower"));
  EXPECT_THAT(Keys(registry.Enums()), ElementsAre("BankAccountType", "Prefecture"));
  // The merged list is sorted as a whole: "JapanesePhone", a simple type, falls between the
  // compound types "JapaneseName" and "ZipPair".
  EXPECT_THAT(registry.TypeNames(),
              ElementsAre("Aaa", "JapaneseAddress", "JapaneseBankAccount", "JapaneseName",
                          "JapanesePhone", "JapanesePostalCode", "ZipPair", "aLower"));
  EXPECT_THAT(
      registry.CompoundTypeNames(),
      ElementsAre("Aaa", "JapaneseAddress", "JapaneseBankAccount", "JapaneseName", "ZipPair"));
}

TEST(Registry, HasCountsCompoundTypesOnly) {
  Registry registry = BuiltInJapan();
  EXPECT_TRUE(registry.Has("JapaneseName"));
  EXPECT_FALSE(registry.Has("JapanesePhone"));  // a simple type
  EXPECT_FALSE(registry.Has("Prefecture"));     // an enum
  // Names are compared exactly, including case.
  EXPECT_FALSE(registry.Has("japanesename"));
}

TEST(Registry, UnknownPackNamesRegisterNothing) {
  // Case variants, surrounding spaces and the empty string are included because the pack name is
  // matched without any trimming or folding.
  for (const char* pack : {"Japan", "JAPAN", "korea", "", " japan", "japan "}) {
    SCOPED_TRACE(pack);
    Registry registry = NewRegistry();
    registry.RegisterBuiltIn(pack);
    EXPECT_THAT(registry.CompoundTypes(), IsEmpty());
    EXPECT_THAT(registry.SimpleTypes(), IsEmpty());
    EXPECT_THAT(registry.Enums(), IsEmpty());
  }
}

TEST(Registry, RegisteringJapanTwiceKeepsOneCopy) {
  Registry once = BuiltInJapan();
  Registry twice = BuiltInJapan();
  twice.RegisterBuiltIn("japan");
  // Comparing whole maps covers the keys and every field of the definitions, not just the number
  // of entries.
  EXPECT_EQ(twice.CompoundTypes(), once.CompoundTypes());
  EXPECT_EQ(twice.SimpleTypes(), once.SimpleTypes());
  EXPECT_EQ(twice.Enums(), once.Enums());
}

TEST(Registry, RegisterReplacesAnEntryOfTheSameName) {
  Registry registry = BuiltInJapan();
  // Replaces a pack type with one that has a single field with neither shape nor enum.
  registry.Register(CompoundTypeDef{
      .name = "JapaneseName", .description = "mine", .expand = {ExpandedField{.suffix = "Full"}}});
  registry.RegisterSimpleType("JapanesePhone", SimpleTypeDef{.maps_to = "Text"});
  registry.RegisterEnum("Prefecture", {"a"});

  ASSERT_NE(registry.Get("JapaneseName"), nullptr);
  EXPECT_EQ(registry.Get("JapaneseName")->description, "mine");
  // One field and not five: the new definition replaces the old one whole and its columns are not
  // merged with the pack's four.
  EXPECT_EQ(registry.Get("JapaneseName")->expand.size(), 1u);
  EXPECT_EQ(registry.GetSimpleType("JapanesePhone")->maps_to, "Text");
  EXPECT_THAT(registry.GetEnumValues("Prefecture"), ElementsAre("a"));
  // Still the pack's three types, so the entry was replaced and not added beside the old one.
  EXPECT_EQ(registry.CompoundTypes().size(), 3u);
}

}  // namespace
}  // namespace plivex::compound
