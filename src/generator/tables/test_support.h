#pragma once

// Schemas for the table-rule tests, parsed from YAML text.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "schema/definition.h"

namespace plivex::generator::tables::test {

inline schema::LoadedSchema ParseSchema(std::string name, std::string_view yaml) {
  Result<schema::SchemaDefinition> definition = schema::DecodeSchema(yaml);
  EXPECT_TRUE(definition.has_value()) << name << ": " << definition.error().message();
  schema::LoadedSchema loaded;
  if (definition) static_cast<schema::SchemaDefinition&>(loaded) = *definition;
  loaded.name = std::move(name);
  return loaded;
}

inline void Add(schema::SchemaCollection& schemas, std::string name, std::string_view yaml) {
  schemas[name] = ParseSchema(name, yaml);
}

}  // namespace plivex::generator::tables::test
