#pragma once

// Translatable properties: the child table that holds one row per parent row
// and locale, and the Go struct that maps it.

#include <optional>
#include <string>
#include <vector>

#include "generator/golang/options.h"
#include "schema/definition.h"

namespace plivex::generator::golang {

struct TranslationField {
  std::string prop_name;
  std::string col_name;
  std::string go_name;
  std::string go_type;  // never a pointer
  schema::PropertyDefinition property;
};

// The child table of one schema. Names follow the schema name, not its
// table name: Person with the table people still gets person_translations.
struct TranslationInfo {
  const schema::LoadedSchema* parent_schema = nullptr;
  std::string parent_table;
  std::string child_table;    // snake name + "_translations"
  std::string child_struct;   // Go type name + "Translation"
  std::string fk_column;      // snake name + "_id"
  std::string fk_go_name;     // field name of the schema name + "Id"
  std::string fk_go_type;     // "string" for String/Ulid/Uuid parents, else "int64"
  std::string parent_id_type;
  std::vector<TranslationField> fields;  // in property order
};

// None when translations are off or no property is translatable.
std::optional<TranslationInfo> ExtractTranslatableFields(const schema::LoadedSchema& schema,
                                                         const GoGenerateOptions& options);

// Where GenerateTranslationStruct puts the schema's translation struct.
std::string TranslationStructPath(const schema::LoadedSchema& schema, const GoGenerateOptions& options);

// The translation struct file, or an empty file (no path) when the schema
// has none.
GeneratedFile GenerateTranslationStruct(const schema::LoadedSchema& schema, const GoGenerateOptions& options);

}  // namespace plivex::generator::golang
