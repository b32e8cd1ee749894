#include "generator/laravel/run.h"

namespace plivex::generator::laravel {

// Not built yet: the create of the "files" table and the create or drop of
// the "audits" table come here, last in a run. Until then the step adds no
// file.
void AddSystemTableMigrations(MigrationRun&) {}

}  // namespace plivex::generator::laravel
