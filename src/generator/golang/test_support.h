#pragma once
// Helpers of this directory's tests. Test-only.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "schema/definition.h"
#include "schema/loader.h"

namespace plivex::generator::golang::test {

// A schema from inline YAML under the given name; an empty text stands for
// a plain object schema.
inline void Add(schema::SchemaCollection& schemas, std::string name, std::string_view yaml) {
  Result<schema::SchemaDefinition> definition = schema::DecodeSchema(yaml.empty() ? "kind: object\n" : yaml);
  ASSERT_TRUE(definition.has_value()) << name << ": " << definition.error().message();
  schema::LoadedSchema loaded;
  static_cast<schema::SchemaDefinition&>(loaded) = *definition;
  loaded.name = name;
  schemas[std::move(name)] = std::move(loaded);
}

inline schema::SchemaCollection LoadDir(const std::string& dir) {
  Result<schema::SchemaCollection> schemas = schema::LoadAllSchemas(dir, {});
  EXPECT_TRUE(schemas.has_value()) << dir << ": " << (schemas ? "" : schemas.error().message());
  return schemas ? std::move(*schemas) : schema::SchemaCollection();
}

}  // namespace plivex::generator::golang::test
