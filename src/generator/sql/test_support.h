#pragma once
// Helpers of this directory's tests: schemas from inline YAML or a fixture
// directory, and the diff between two collections. Test-only.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lock/diff.h"
#include "lock/snapshot.h"
#include "dialect/dialect.h"
#include "schema/definition.h"
#include "testing/schemas.h"

namespace plivex::generator::sql::test {

// The dialect an SQL entry's text names.
inline dialect::Dialect Dialect(std::string_view text) { return dialect::SqlEntryDialect(text); }

// A schema from inline YAML; an empty text stands for a plain object schema.
inline void Add(schema::SchemaCollection& schemas, std::string name, std::string_view yaml) {
  testing::AddSchema(schemas, std::move(name), yaml);
}

inline schema::SchemaCollection Collection(std::initializer_list<std::pair<std::string, std::string>> files) {
  schema::SchemaCollection schemas;
  for (const auto& [name, yaml] : files) Add(schemas, name, yaml);
  return schemas;
}

// The schemas of testdata/<set>.
inline schema::SchemaCollection LoadFixture(std::string_view set) {
  return testing::LoadSchemaDir(std::string(PLIVEX_TESTDATA) + "/" + std::string(set));
}

// The changes from `before` to `after`, as a generate run sees them.
inline lock::DiffResult Diff(const schema::SchemaCollection& before, const schema::SchemaCollection& after) {
  const lock::SnapshotMap previous = lock::BuildSnapshot(before);
  return lock::DiffSnapshots(&previous, lock::BuildSnapshot(after), &after);
}

}  // namespace plivex::generator::sql::test
