#pragma once
// Schemas for generator tests: from inline YAML or from a directory of
// schema files. Test-only.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "schema/definition.h"
#include "schema/loader.h"

namespace plivex::testing {

// Adds the schema `name` decoded from `yaml`; an empty text stands for a
// plain object schema.
inline void AddSchema(schema::SchemaCollection& schemas, std::string name, std::string_view yaml) {
  Result<schema::SchemaDefinition> definition = schema::DecodeSchema(yaml.empty() ? "kind: object\n" : yaml);
  ASSERT_TRUE(definition.has_value()) << name << ": " << definition.error().message();
  schema::LoadedSchema loaded;
  static_cast<schema::SchemaDefinition&>(loaded) = *definition;
  loaded.name = name;
  schemas[std::move(name)] = std::move(loaded);
}

// The schemas under `dir`, loaded as `generate` loads a project's.
inline schema::SchemaCollection LoadSchemaDir(const std::string& dir) {
  Result<schema::SchemaCollection> schemas = schema::LoadAllSchemas(dir, {}, {});
  EXPECT_TRUE(schemas.has_value()) << dir << ": " << (schemas ? "" : schemas.error().message());
  return schemas ? std::move(*schemas) : schema::SchemaCollection();
}

}  // namespace plivex::testing
