#include "generator/laravel/run.h"

namespace plivex::generator::laravel {

// Not built yet: the creates and drops of the pivot and morph-pivot join
// tables come here, after the translation tables. Until then the step adds
// no file.
void AddJoinTableMigrations(MigrationRun&) {}

}  // namespace plivex::generator::laravel
