#pragma once

// The SQL migration entries of a connection (`type: sql`): the raw SQL files
// of one dialect, written into the entry's directory.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "project/generate/migration_output.h"
#include "project/reporter.h"

namespace plivex::project {

// Writes the SQL files of one entry into `dir` in `dialect` (the entry's
// own, else config::SQLDialect of the driver); returns the paths written, in
// order (the caller reports the entry). A later run's files are
// numbered after the files already there. A file name that would not be one
// component of a path below `dir` (a table name from the lock) fails the
// entry before anything is written: "SQL file name %q is not one path
// component".
Result<std::vector<std::string>> GenerateSqlEntry(std::string_view dir, std::string_view dialect,
                             const ConnectionGenerateOptions& options, Reporter& reporter);

}  // namespace plivex::project
