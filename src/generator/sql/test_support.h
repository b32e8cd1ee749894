#pragma once
// Helpers of this directory's tests: schemas from inline YAML or a fixture
// directory, and the diff between two collections. Test-only.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lock/diff.h"
#include "lock/snapshot.h"
#include "schema/definition.h"
#include "schema/loader.h"

namespace plivex::generator::sql::test {

// An empty text stands for a plain object schema.
inline void Add(schema::SchemaCollection& schemas, std::string name, std::string_view yaml) {
  Result<schema::SchemaDefinition> definition = schema::DecodeSchema(yaml.empty() ? "kind: object\n" : yaml);
  ASSERT_TRUE(definition.has_value()) << name << ": " << definition.error().message();
  schema::LoadedSchema loaded;
  static_cast<schema::SchemaDefinition&>(loaded) = *definition;
  loaded.name = name;
  schemas[std::move(name)] = std::move(loaded);
}

inline schema::SchemaCollection Collection(std::initializer_list<std::pair<std::string, std::string>> files) {
  schema::SchemaCollection schemas;
  for (const auto& [name, yaml] : files) Add(schemas, name, yaml);
  return schemas;
}

// The schemas of testdata/<set>.
inline schema::SchemaCollection LoadFixture(std::string_view set) {
  const std::string dir = std::string(PLIVEX_TESTDATA) + "/" + std::string(set);
  Result<schema::SchemaCollection> schemas = schema::LoadAllSchemas(dir, {});
  EXPECT_TRUE(schemas.has_value()) << dir << ": " << (schemas ? "" : schemas.error().message());
  return schemas ? std::move(*schemas) : schema::SchemaCollection();
}

// The changes from `before` to `after`, as a generate run sees them.
inline lock::DiffResult Diff(const schema::SchemaCollection& before, const schema::SchemaCollection& after) {
  const lock::SnapshotMap previous = lock::BuildSnapshot(before);
  return lock::DiffSnapshots(&previous, lock::BuildSnapshot(after), &after);
}

}  // namespace plivex::generator::sql::test
