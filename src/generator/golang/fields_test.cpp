/*
 * Pins the exact text of the building blocks of generated Go structs: scalar types, field lines
 * with their tags, column defaults, import blocks and comment text. Most tests run a table of
 * cases through one function and compare whole strings, so a change in tag order, quoting or
 * spacing shows up as a failure. BunOn supplies the options wherever bun tags are wanted, and
 * single cases switch other options off from there.
 */
#include "generator/golang/fields.h"

#include <gtest/gtest.h>

#include "schema/definition.h"

namespace plivex::generator::golang {
namespace {

// Only bun is switched on; json tags and omitempty keep their defaults, which the expected lines
// below show to be on.
GoGenerateOptions BunOn() {
  GoGenerateOptions options;
  options.bun.enabled = true;
  return options;
}

TEST(ScalarGoType, TableNullabilityAndItems) {
  struct Case {
    std::string_view type, items;
    bool nullable;
    std::string_view want;
    bool time;
  };
  // The last column tells whether the type needs the time import. Slices take no star even when
  // nullable, as Binary and Json with items show, and Date stays a string without the import.
  // Names outside the type table, such as JapaneseName or the item type Nope, come out as string.
  const Case cases[] = {
      {"String", "", false, "string", false},
      {"String", "", true, "*string", false},
      {"TinyInt", "", false, "int", false},
      {"BigInt", "", true, "*int64", false},
      {"Decimal", "", false, "float64", false},
      {"Boolean", "", true, "*bool", false},
      {"DateTime", "", false, "time.Time", true},
      {"Timestamp", "", true, "*time.Time", true},
      {"Date", "", false, "string", false},
      {"Binary", "", true, "[]byte", false},
      {"Json", "", true, "*string", false},
      {"Json", "DateTime", true, "[]time.Time", true},
      {"Json", "Int", false, "[]int", false},
      {"Json", "Nope", false, "[]string", false},
      {"Point", "", false, "string", false},
      {"JapaneseName", "", true, "*string", false},
  };
  for (const Case& c : cases) {
    // The trace names the failing row, since the expectations in the loop share the same source
    // lines.
    SCOPED_TRACE(std::string(c.type) + "/" + std::string(c.items));
    ScalarType got = ScalarGoType(c.type, c.items, c.nullable);
    EXPECT_EQ(got.go_type, c.want);
    EXPECT_EQ(got.needs_time, c.time);
  }
}

TEST(Render, TagsInOrderAndOmitempty) {
  struct Case {
    std::string name;
    StructField field;
    GoGenerateOptions options;
    std::string want;
  };
  GoGenerateOptions no_json = BunOn();
  no_json.json_tags = false;
  // Bun is off by default, so with json tags off as well only the db tag can remain.
  GoGenerateOptions bare;
  bare.json_tags = false;
  GoGenerateOptions keep_empty = BunOn();
  keep_empty.omitempty_for_nullable = false;
  // The tag order is fixed by the code and not by the flags: unique comes before notnull although
  // the case sets them the other way round. The has-many cases have the column "-", so their json
  // name is the Go name with its first letter lowered, Translations giving translations. A double
  // quote in a column is escaped within the raw literal, while a backquote turns the whole tag
  // into an interpreted literal, where the inner quotes need escapes of their own.
  const Case cases[] = {
      {"automatic id",
       {.go_name = "ID", .go_type = "int64", .db_col = "id", .bun_pk = true, .bun_auto_increment = true},
       BunOn(),
       R"(ID int64 `bun:"id,pk,autoincrement" json:"id" db:"id"`)"},
      {"required text",
       {.go_name = "Title", .go_type = "string", .db_col = "title", .bun_not_null = true},
       BunOn(),
       R"(Title string `bun:"title,notnull" json:"title" db:"title"`)"},
      {"nullable text",
       {.go_name = "Bio", .go_type = "*string", .db_col = "bio", .nullable = true},
       BunOn(),
       R"(Bio *string `bun:"bio" json:"bio,omitempty" db:"bio"`)"},
      {"pk drops notnull",
       {.go_name = "UserID", .go_type = "int64", .db_col = "user_id", .bun_pk = true, .bun_not_null = true},
       BunOn(),
       R"(UserID int64 `bun:"user_id,pk" json:"user_id" db:"user_id"`)"},
      {"json tags off", {.go_name = "Title", .go_type = "string", .db_col = "title"}, no_json,
       R"(Title string `bun:"title" db:"title"`)"},
      {"only db", {.go_name = "Title", .go_type = "string", .db_col = "title"}, bare, R"(Title string `db:"title"`)"},
      {"no tag at all", {.go_name = "Extra", .go_type = "string"}, bare, "Extra string"},
      {"omitempty off", {.go_name = "Bio", .go_type = "*string", .db_col = "bio", .nullable = true}, keep_empty,
       R"(Bio *string `bun:"bio" json:"bio" db:"bio"`)"},
      {"has-many with bun off",
       {.go_name = "Translations", .go_type = "[]PostTranslation", .db_col = "-", .omit_empty = true,
        .skip_db_tag = true, .bun_rel_has_many = true, .bun_rel_join = "id=post_id"},
       GoGenerateOptions{},
       R"(Translations []PostTranslation `json:"translations,omitempty"`)"},
      {"has-many with bun on",
       {.go_name = "Translations", .go_type = "[]BlogPostTranslation", .db_col = "-", .omit_empty = true,
        .skip_db_tag = true, .bun_rel_has_many = true, .bun_rel_join = "id=blog_post_id"},
       BunOn(),
       R"(Translations []BlogPostTranslation `bun:"rel:has-many,join:id=blog_post_id" json:"translations,omitempty"`)"},
      {"defaults and flags",
       {.go_name = "Code", .go_type = "string", .db_col = "code", .bun_not_null = true, .bun_unique = true,
        .bun_nullzero = true, .bun_default = "'x'"},
       BunOn(),
       R"(Code string `bun:"code,unique,notnull,nullzero,default:'x'" json:"code" db:"code"`)"},
      {"quote in a column", {.go_name = "Odd", .go_type = "string", .db_col = "a\"b"}, bare,
       R"(Odd string `db:"a\"b"`)"},
      {"backquote in a column", {.go_name = "Odd", .go_type = "string", .db_col = "a`b"}, bare,
       R"(Odd string "db:\"a`b\"")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Render(c.field, c.options), c.want);
  }
}

TEST(BunTag, SoftDeleteFragment) {
  StructField field{.go_name = "DeletedAt", .go_type = "*time.Time", .db_col = "deleted_at", .nullable = true,
                    .bun_soft_delete = true};
  struct Case {
    std::string_view tag, want;
  };
  // An empty setting stands for the default ",soft_delete,nullzero". One leading comma is cut
  // before the parts are joined, so ",soft_delete" and "soft_delete" give the same tag and no
  // double comma appears after the column.
  const Case cases[] = {
      {"", "deleted_at,soft_delete,nullzero"},
      {",soft_delete", "deleted_at,soft_delete"},
      {"soft_delete", "deleted_at,soft_delete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    GoGenerateOptions options = BunOn();
    options.bun.soft_delete_tag = c.tag;
    EXPECT_EQ(BunTag(field, options), c.want);
  }
  // The column "-" adds no name, and with no flag set the tag text is empty, in which case Render
  // leaves the bun tag out.
  EXPECT_EQ(BunTag(StructField{.go_name = "X", .go_type = "int", .db_col = "-"}, BunOn()), "");
  // Without a column the first flag opens the text, with no comma before it.
  EXPECT_EQ(BunTag(StructField{.go_name = "X", .go_type = "int", .bun_pk = true}, BunOn()), "pk");
}

TEST(BunDefaultLiteral, ValueForms) {
  // Each literal is decoded as the default of a String property, so the value has the kind that
  // the YAML text gives it and not the kind of the property: true arrives as a flag and 42 as a
  // number.
  auto literal = [](std::string_view yaml) {
    Result<schema::SchemaDefinition> definition =
        schema::DecodeSchema("properties:\n  p:\n    type: String\n    default: " + std::string(yaml) + "\n");
    EXPECT_TRUE(definition.has_value());
    // EXPECT_TRUE does not stop the test, so a failed decode has to return here before the
    // definition is dereferenced.
    return definition ? BunDefaultLiteral(definition->properties.at("p").default_value) : "";
  };
  EXPECT_EQ(literal("\"it's\""), "'it''s'");
  EXPECT_EQ(literal("O'Brien"), "'O''Brien'");
  EXPECT_EQ(literal("true"), "1");
  EXPECT_EQ(literal("false"), "0");
  EXPECT_EQ(literal("42"), "42");
  EXPECT_EQ(literal("1.5"), "1.5");
  // Large and small floats take the exponent form of yaml::Format, so the result need not look
  // like the text in the schema.
  EXPECT_EQ(literal("1000000.0"), "1e+06");
  EXPECT_EQ(literal("0.00001"), "1e-05");
  EXPECT_EQ(literal("[a, 1]"), "[a 1]");
}

TEST(ImportSet, RendersOneLineOrABlockInByteOrder) {
  ImportSet imports;
  EXPECT_EQ(imports.Render(), "");
  imports.Add("time");
  EXPECT_EQ(imports.Render(), "import \"time\"\n");
  imports.Add("Shop/app/enums");
  imports.Add("github.com/uptrace/bun");
  // The set drops the second time, so the block below lists it once.
  imports.Add("time");
  // Byte order puts capitals first: S is 0x53 and g is 0x67, so Shop comes before github.com.
  EXPECT_EQ(imports.Render(), "import (\n\t\"Shop/app/enums\"\n\t\"github.com/uptrace/bun\"\n\t\"time\"\n)\n");
}

TEST(CommentText, LineBreaksCannotEndTheComment) {
  // Were the line feed kept, "package x" would stand outside the line comment and be read as Go
  // code.
  EXPECT_EQ(CommentText("users\npackage x"), "users package x");
  EXPECT_EQ(CommentText("plain"), "plain");
}

}  // namespace
}  // namespace plivex::generator::golang
