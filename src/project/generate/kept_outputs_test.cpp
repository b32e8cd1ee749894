// Which schemas a run makes again around the changed ones: a schema that
// names a changed one anywhere in its definition is made again, however it
// names it.

#include "project/generate/kept_outputs.h"

#include <string>

#include <gtest/gtest.h>

#include "schema/loader.h"

namespace plivex::project {
namespace {

// Parses each text as if it stood in schemas/<name>.yaml and keys the collection by the bare name,
// so a case needs no files on disk. A text that does not load fails the test with its message and
// is left out of the result.
schema::SchemaCollection Load(std::initializer_list<std::pair<std::string, std::string>> files) {
  schema::SchemaCollection schemas;
  for (const auto& [name, text] : files) {
    Result<schema::LoadedSchema> loaded = schema::LoadSchemaText(text, "schemas/" + name + ".yaml", "schemas");
    EXPECT_TRUE(loaded) << name << ": " << (loaded ? "" : loaded.error().message());
    if (loaded) schemas.emplace(name, std::move(*loaded));
  }
  return schemas;
}

TEST(SchemasAround, ASchemaThatNamesAChangedOneAnywhereIsMadeAgain) {
  // Shared by Bee and Cat; it names no other schema, so nothing joins the changed set through
  // Bee's own definition.
  const std::string bee = "properties:\n  name:\n    type: String\n";
  struct Case {
    std::string name, ant;
  };
  const Case cases[] = {
      {"an association's target", "properties:\n  bee:\n    type: Association\n    relation: ManyToOne\n    target: Bee\n"},
      {"the table's name in a text", "properties:\n  name:\n    type: String\n    default: bees\n"},
      {"an enum reference", "properties:\n  kind:\n    type: EnumRef\n    enum: Bee\n"},
      {"a description in another case", "properties:\n  name:\n    type: String\n    description: Like a BEE\n"},
      {"a display name", "displayName:\n  en: Bee keeper\nproperties:\n  name:\n    type: String\n"},
      {"a pivot's side", "kind: pivot\npivotFor: [Bee, Cat]\n"},
      {"a partial's target", "kind: partial\ntarget: Bee\nproperties:\n  extra:\n    type: String\n"},
      {"a policy", "properties:\n  name:\n    type: String\npolicies:\n  - permit: [read]\n    when: bee = 'x'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only Ant differs from case to case. Cat is there for the pivot's second side, and Dog names
    // nobody: it shows that the walk does not simply take every schema.
    const schema::SchemaCollection schemas =
        Load({{"Ant", c.ant}, {"Bee", bee}, {"Cat", bee}, {"Dog", "properties:\n  name:\n    type: String\n"}});
    // Without previous snapshots, the names Bee refers to come from its current definition alone.
    const std::set<std::string> remade = SchemasAround(schemas, nullptr, {"Bee"});
    EXPECT_TRUE(remade.contains("Ant"));
    EXPECT_TRUE(remade.contains("Bee"));
    EXPECT_FALSE(remade.contains("Dog"));
  }
}

}  // namespace
}  // namespace plivex::project
