#pragma once

// The SQL migration entries of a connection (`type: sql`): the raw SQL files
// of one dialect, written into the entry's directory.

#include <string_view>

#include "base/error.h"
#include "config/config.h"
#include "project/migration_output.h"
#include "project/reporter.h"

namespace plivex::project {

// Fails before anything is written when a connection the run visits has an
// SQL entry that this build cannot write: "SQL migrations (connection %q,
// path %q) are not available yet".
Status CheckSqlStep(const config::PlivexConfig& config, const std::vector<std::string>& connections);

// Writes the SQL files of one entry into `dir` in `dialect` (the entry's
// own, else config::SQLDialect of the driver); returns how many were
// written.
Result<int> GenerateSqlEntry(std::string_view dir, std::string_view dialect,
                             const ConnectionGenerateOptions& options, Reporter& reporter);

}  // namespace plivex::project
