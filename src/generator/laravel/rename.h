#pragma once

// The migration that renames a table in place, rows and all, with the
// index and key names that Laravel derived from its old name, and the run's
// step that writes one per renamed table (tables::TableRenames).

#include <string_view>

#include "generator/laravel/blueprint.h"

namespace plivex::generator::laravel {

class MigrationRun;

// Renames `from` to the blueprint's table, then each index (and
// PostgreSQL's primary key) and each foreign key named after `from` to the
// name the blueprint gives it under the new name, each only where the
// database has it; down() does the reverse. The keys are dropped and added
// again (MySQL cannot rename them), referring to the tables as the
// blueprint names them.
MigrationFile RenderRenameMigration(std::string_view from, TableBlueprint blueprint, std::string_view timestamp);

// One rename migration per renamed table, in create order, before every
// alter of the run (which address the tables by their new names). Only in
// incremental runs: a forced run creates every table anew.
void AddTableRenames(MigrationRun& run);

}  // namespace plivex::generator::laravel
