#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// The texts of the schema files that `add schema`, `add enum` and `add field`
// write. They are built line by line, never by re-encoding a decoded schema,
// so that an edited file keeps its comments, order and layout. Values are
// written plain where YAML reads them back as the same text and quoted
// otherwise; every text is loaded with the strict schema reader before it is
// written. Pure functions apart from FindSchemaFile, which walks a directory.

namespace plivex::cli {

// A `default` value written so that it reads back as typed for the
// property's type. Numeric types take a number, written in plain decimal
// ("010" → "10", "+1.5" → "1.5", "1e3" → "1000"), and refuse anything else:
// "invalid --default %q: type %s takes a whole number" (TinyInt, Int,
// BigInt) or "... takes a decimal number" (Float, Decimal). Other types but
// Boolean get text that YAML could read as a number, flag or null quoted
// ("007", "0x1F", "+1", ".nan", "true", "0"); the rest, Boolean included,
// stays plain wherever plain YAML reads the same text.
Result<std::string> DefaultScalar(std::string_view type, std::string_view value);

// A schema name from the command line in PascalCase, refused unless it is a
// single path element: "invalid schema name %q", and then unless validation
// takes it (validation::CheckSchemaName's error: ".hidden", "1abc", "A.b").
// A file name's ".yaml" or ".yml" (any letter case) is taken off first:
// "Foo.yaml" names Foo.
Result<std::string> SchemaNameArg(std::string_view name);

// <schemas_dir>/<group>/<name>.yaml, cleaned; without a group
// <schemas_dir>/<name>.yaml. A group that is absolute or climbs with ".."
// is refused: "invalid --group %q (must be a directory inside the schemas
// directory)".
Result<std::string> SchemaFilePath(std::string_view schemas_dir, std::string_view group, std::string_view name);

// Refuses a group directory that a symbolic link on the way leads out of
// the schemas directory (both taken as the system resolves them; parts yet
// to be made count as written): "invalid --group %q (a link leads it out of
// the schemas directory, to %s)". `path` is SchemaFilePath's result.
Status CheckInsideSchemasDir(std::string_view schemas_dir, std::string_view group, std::string_view path);

// "OrderStatus" → "Order Status": a blank before every ASCII capital but a
// leading one.
std::string PascalToDisplay(std::string_view name);

struct SchemaFileOptions {
  std::string group;
  bool soft_delete = false;
  bool no_timestamps = false;
  std::string id_type;
  std::string table_name;
  std::string connection;
};

// The text of a new object schema; `name` is already PascalCase.
std::string BuildSchemaYAML(std::string_view name, const SchemaFileOptions& options);

// The text of a new enum schema.
std::string BuildEnumYAML(std::string_view name, std::string_view group, const std::vector<std::string>& values);

// Splits at commas and trims each piece; empty pieces are kept.
std::vector<std::string> SplitValues(std::string_view text);

// The values of the flags of `add field`, in the order of the property keys
// they become.
struct FieldOptions {
  bool nullable = false;
  bool unique = false;
  int length = 0;
  std::string def_val{};
  bool unsigned_ = false;
  int precision = 0;
  int scale = 0;
  std::string relation{};
  std::string target{};
  std::string on_delete{};
  std::string enum_{};
};

// One property's lines, each ended by a line feed, with the member at
// `indent` blanks and its keys one `unit` deeper (list items two).
std::string BuildFieldYAML(std::string_view name, std::string_view type, const FieldOptions& options,
                           int indent = 2, int unit = 2);

// The schema file's text with the property added at the end of its
// `properties` block (or a new block at the end of the file), indented as
// the file's own properties are. The block runs over the lines after the
// key that are empty or begin with a blank or "#"; the property goes in
// front of the next other line, or at the end of the text (after one empty
// line when the text ends with a line break, unless that line would join a
// kept block scalar). A CR LF file gets CR LF lines. The result is loaded
// with the strict schema reader and must hold the new property and every
// earlier value unchanged; otherwise nothing is returned and the error says
// why. Errors: DefaultScalar's, "parsing schema: %w", "properties of this
// schema are written in flow style; add the field by hand", "the edited
// schema would not load: %w", "the edited schema would change the values
// already in the file".
Result<std::string> AppendFieldToYAML(std::string_view text, std::string_view field_name, std::string_view type,
                                      const FieldOptions& options);

// The path of the schema's file below `schemas_dir`: the first file, walking
// depth first in name order, whose extension is .yaml or .yml (any letter
// case) and whose FileNameToSchemaName is `name`. Errors:
// "resolving schemas directory: %w", "searching for schema: %w",
// "schema %q not found in %s".
Result<std::string> FindSchemaFile(std::string_view schemas_dir, std::string_view name);

}  // namespace plivex::cli
