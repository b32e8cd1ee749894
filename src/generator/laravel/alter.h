#pragma once

// Alter migrations: the changes of a schema whose table exists already.

#include <optional>
#include <string_view>
#include <vector>

#include "generator/laravel/blueprint.h"
#include "lock/diff.h"
#include "schema/definition.h"

namespace plivex::generator::laravel {

// The alter migration of a table from its schema's changes (in diff order)
// and its current table model; none when there is nothing to write. The
// schema may be null.
std::optional<MigrationFile> RenderAlterMigration(const schema::LoadedSchema* schema, TableBlueprint blueprint,
                                                  const compound::Registry* registry,
                                                  const std::vector<lock::SchemaChange>& changes,
                                                  std::string_view timestamp);

}  // namespace plivex::generator::laravel
