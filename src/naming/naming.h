#pragma once

#include <string>
#include <string_view>

// The names the generators emit, derived from the names developers write:
// schema names from file names, PascalCase schema names, snake_case columns
// and plural snake_case table names. These results fix the table and column
// names of every generated file, so they must not drift.
//
// Text is walked rune by rune (an invalid byte reads as U+FFFD) with the
// Unicode simple case mappings. The functions read only their argument and
// constant word tables: pure and thread-safe.

namespace plivex::naming {

// Words separated by blanks, hyphens or underscores, each word's first rune
// upper-cased; nothing is lower-cased ("userID" → "UserID").
std::string ToPascalCase(std::string_view text);

// An underscore before every upper-case letter but a leading one, and the
// letter lower-cased; no acronym handling ("HTMLTag" → "h_t_m_l_tag").
std::string ToSnakeCase(std::string_view text);

// The display form of a PascalCase name: a blank before every ASCII capital
// but a leading one ("UserProfile" → "User Profile", "APIKey" → "A P I Key").
std::string PascalToDisplay(std::string_view name);

// A property's column name: ToSnakeCase of the name.
std::string ToColumnName(std::string_view property_name);

// A schema's table name: Pluralize(ToSnakeCase(name)).
std::string ToTableName(std::string_view schema_name);

// The schema name of a schema file: the base name without its last extension,
// in PascalCase ("blog-post.yaml" → "BlogPost", "user.v2.yaml" → "User.v2").
std::string FileNameToSchemaName(std::string_view file_name);

// English plural and singular of one word by suffix rules and word tables.
// They are not inverses of each other.
std::string Pluralize(std::string_view word);
std::string Singularize(std::string_view word);

}  // namespace plivex::naming
