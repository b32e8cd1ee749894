#pragma once

// A synthetic project for the loading benchmarks: schema files spread over
// group directories, shaped like a real project's. Mostly objects with six
// to twenty properties (strings with rules, numbers, decimals, enums inline
// and by reference, dates, JSON, belongs-to and many-to-many associations),
// display texts in two languages, options with indexes, API and service
// settings, policies with conditions; every twentieth schema an enum, every
// fiftieth a partial of an object, and a pivot schema for some many-to-many
// pairs. The same count always gives the same files.

#include <string>
#include <string_view>

#include "base/error.h"

namespace plivex::bench {

// The project's schemas directory below `root`.
inline constexpr std::string_view kSchemasDir = "schemas";

// Writes `count` schema files below <root>/schemas (which must not exist
// yet) and returns the number of bytes written.
Result<std::size_t> WriteSyntheticProject(std::string_view root, int count);

// The text of schema file `index` of a project of `count` schemas, and the
// path of that file relative to the schemas directory.
struct SyntheticFile {
  std::string relative_path;
  std::string text;
};
SyntheticFile SyntheticSchema(int index, int count);

}  // namespace plivex::bench
