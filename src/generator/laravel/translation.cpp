#include "generator/laravel/run.h"

namespace plivex::generator::laravel {

// Not built yet: the creates, alters and drops of the translation tables
// come here, after the schema drops. Until then the step adds no file.
void AddTranslationTableMigrations(MigrationRun&) {}

}  // namespace plivex::generator::laravel
