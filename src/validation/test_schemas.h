#pragma once

// Test-only helpers of the validation tests: a collection built from small
// schema file texts, and findings turned into their text form so that whole
// messages can be compared.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "schema/definition.h"
#include "validation/validate.h"

namespace plivex::validation::testing {

// Schema name → schema file text.
using SchemaTexts = std::map<std::string, std::string>;

inline schema::LoadedSchema LoadSchema(const std::string& name, std::string_view text) {
  schema::LoadedSchema loaded;
  Result<schema::SchemaDefinition> definition = schema::DecodeSchema(text);
  EXPECT_TRUE(definition.has_value()) << name << ": " << (definition ? "" : definition.error().message());
  if (definition) static_cast<schema::SchemaDefinition&>(loaded) = std::move(*definition);
  loaded.name = name;
  loaded.file_path = "schemas/" + name + ".yaml";
  loaded.relative_path = name + ".yaml";
  return loaded;
}

inline schema::SchemaCollection Collection(const SchemaTexts& texts) {
  schema::SchemaCollection schemas;
  for (const auto& [name, text] : texts) schemas.emplace(name, LoadSchema(name, text));
  return schemas;
}

// String() of each finding, in order.
inline std::vector<std::string> Texts(const std::vector<ValidationError>& findings) {
  std::vector<std::string> texts;
  for (const ValidationError& finding : findings) texts.push_back(finding.String());
  return texts;
}

// ValidateSchemas over the texts, as texts.
inline std::vector<std::string> Validate(const SchemaTexts& texts, std::string_view dialect = "mysql",
                                         const std::set<std::string>& custom_types = {},
                                         const std::set<std::string>& compound_types = {}) {
  return Texts(ValidateSchemas(Collection(texts), custom_types, dialect, compound_types).findings);
}

}  // namespace plivex::validation::testing
