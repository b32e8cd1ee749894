#pragma once

// Test-only: schema collections written inline as schema-file texts, for the
// tests of this directory.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lock/snapshot.h"
#include "schema/definition.h"

namespace plivex::lock::fixtures {

// Schema name → schema file text.
using SchemaTexts = std::vector<std::pair<std::string, std::string>>;

// The collection of the texts, each decoded as a schema file; a text that
// does not decode fails the test.
inline schema::SchemaCollection Collection(const SchemaTexts& texts) {
  schema::SchemaCollection collection;
  for (const auto& [name, text] : texts) {
    Result<schema::SchemaDefinition> definition = schema::DecodeSchema(text);
    EXPECT_TRUE(definition.has_value()) << name << ": " << definition.error().message();
    if (!definition) continue;
    schema::LoadedSchema loaded;
    static_cast<schema::SchemaDefinition&>(loaded) = std::move(*definition);
    loaded.name = name;
    loaded.file_path = "schemas/" + name + ".yaml";
    loaded.relative_path = name + ".yaml";
    collection.insert_or_assign(name, std::move(loaded));
  }
  return collection;
}

inline SnapshotMap Snapshot(const SchemaTexts& texts) { return BuildSnapshot(Collection(texts)); }

}  // namespace plivex::lock::fixtures
