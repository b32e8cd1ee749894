/*
 * Decodes YAML into the schemas the tests resolve; Schemas fills a collection through Add, which
 * parses each text with ParseSchema.
 */
#pragma once

// Schemas for the table-rule tests, parsed from YAML text.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "schema/definition.h"

namespace plivex::generator::tables::test {

inline schema::LoadedSchema ParseSchema(std::string name, std::string_view yaml) {
  Result<schema::SchemaDefinition> definition = schema::DecodeSchema(yaml);
  // Does not end the test: after a failed decode the caller gets a schema that has only its name.
  EXPECT_TRUE(definition.has_value()) << name << ": " << definition.error().message();
  schema::LoadedSchema loaded;
  if (definition) static_cast<schema::SchemaDefinition&>(loaded) = *definition;
  loaded.name = std::move(name);
  return loaded;
}

inline void Add(schema::SchemaCollection& schemas, std::string name, std::string_view yaml) {
  // The name is copied, not moved: the right side of an assignment is evaluated first, and the key
  // still needs it.
  schemas[name] = ParseSchema(name, yaml);
}

// A collection of schemas from name → YAML text.
inline schema::SchemaCollection Schemas(const std::map<std::string, std::string>& yaml) {
  schema::SchemaCollection schemas;
  for (const auto& [name, text] : yaml) Add(schemas, name, text);
  return schemas;
}

}  // namespace plivex::generator::tables::test
