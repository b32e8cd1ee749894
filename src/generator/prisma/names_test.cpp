/*
 * Checks the name helpers with tables of inputs and expected results, and the literal escaping
 * with single strings. Nothing is shared between the tests, so they can run in any order.
 */
#include "generator/prisma/names.h"

#include <string>

#include <gtest/gtest.h>

namespace plivex::generator::prisma {
namespace {

TEST(Names, CamelCase) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"first_name", "firstName"}, {"firstName", "firstName"}, {"UserProfile", "userProfile"},
      {"URL", "uRL"},              {"_id", "Id"},              {"user__name", "userName"},
      {"name_", "name"},           {"", ""},
  };
  // EXPECT_EQ carries on after a mismatch, and the streamed input tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(ToCamelCase(c.in), c.out) << c.in;
}

TEST(Names, PivotNames) {
  EXPECT_EQ(PivotSchemaNameFor("Tag", "Post"), "PostTag");
  EXPECT_EQ(PivotSchemaNameFor("Post", "Tag"), "PostTag");
}

TEST(Names, IdentifiersTheSchemaLanguageTakes) {
  struct Case {
    std::string in;
    std::string identifier;
    std::string type_name;
  };
  const Case cases[] = {
      {"draft", "draft", "draft"},
      {"in-progress", "in_progress", "in_progress"},
      {"2fa", "x2fa", "M2fa"},
      {"_hidden", "x_hidden", "M_hidden"},
      {"über", "x_ber", "M_ber"},
      {"a b", "a_b", "a_b"},
      {"", "x", "M"},
      {"String", "String", "String_"},
      {"PrismaClient", "PrismaClient", "PrismaClient_"},
  };
  for (const Case& c : cases) {
    // The prefix "x" differs from the "M" that ToTypeName passes, so the two columns show whose
    // prefix was used.
    EXPECT_EQ(ToIdentifier(c.in, "x"), c.identifier) << c.in;
    EXPECT_EQ(ToTypeName(c.in), c.type_name) << c.in;
  }
}

TEST(Names, StringLiteralEscapes) {
  EXPECT_EQ(StringLiteral("plain"), "\"plain\"");
  // The g also ends the \x01 escape: a hex digit there would be read as part of it.
  EXPECT_EQ(StringLiteral("a\"b\\c\nd\re\tf\x01g"), "\"a\\\"b\\\\c\\nd\\re\\tf\\u0001g\"");
  EXPECT_EQ(StringLiteral("über"), "\"über\"");
}

}  // namespace
}  // namespace plivex::generator::prisma
