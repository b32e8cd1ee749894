#pragma once

// The text of a schema file the GUI creates without raw text from the page:
// a default text, or one built from a definition sent as JSON. Built line by
// line with fixed indentation (2, 4, 6 blanks); values are written as they
// are. Only a part of the format is written: the keys below, nothing else of
// the definition. The caller loads the text before writing it, so a value
// that breaks the YAML is refused there rather than written.

#include <string>
#include <string_view>

#include "schema/definition.h"

namespace plivex::ui {

// "displayName: <display form>", the group line when `group` is not empty,
// an empty line, "properties: {}".
std::string BuildDefaultSchemaYAML(std::string_view name, std::string_view group);

// The definition's kind (when not "object"), connection, display name,
// group (`group`, else the definition's), title index, options, then its
// enum values (an enum with values) or its properties, in the recorded
// property order, else in the order of the property map.
std::string BuildSchemaYAMLFromDefinition(std::string_view name, std::string_view group,
                                          const schema::SchemaDefinition& definition);

}  // namespace plivex::ui
