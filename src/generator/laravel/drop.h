#pragma once

// The drop migration of one table, and the one migration that adds the
// foreign keys left out of the creates because they close a cycle. Both
// address the table's own connection ("" or "default": the default one).

#include <optional>
#include <span>
#include <string_view>

#include "generator/laravel/blueprint.h"
#include "generator/tables/order.h"

namespace plivex::generator::laravel {

// Drops the table in up(); down() makes it again, without its rows, as
// `former` (the previous run's model of it) defines it, or restores
// nothing without one.
MigrationFile RenderDropMigration(std::string_view table, std::string_view timestamp, std::string_view connection = {},
                                  const TableBlueprint* former = nullptr);

// Adds the keys grouped by table (tables in the order of their first key,
// keys in input order); down() drops them in the same order. None for an
// empty list. A key whose default name would exceed 64 characters is created
// and dropped under its shortened name.
std::optional<MigrationFile> RenderDeferredFKMigration(std::span<const tables::DeferredForeignKey> keys,
                                                       std::string_view timestamp);

// Drops the keys (grouped by table as above, under the names the creates
// gave them), each only while its table has it; down(), which runs once the
// drops that follow have made their tables again, adds each key again while
// its table lacks it. None for an empty list.
std::optional<MigrationFile> RenderDropCycleKeysMigration(std::span<const tables::DeferredForeignKey> keys,
                                                          std::string_view timestamp);

class MigrationRun;

// The run's step for the keys that close a cycle among the tables it drops
// (tables::CycleKeysOfRemovals): one migration before every drop.
void AddRemovedCycleKeyDrops(MigrationRun& run);

}  // namespace plivex::generator::laravel
