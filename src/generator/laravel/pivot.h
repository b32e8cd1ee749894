#pragma once

// The Laravel table models of join tables (found by generator/tables):
// the pivot table of a ManyToMany with a composite primary key, the
// polymorphic join table of a MorphToMany, and the run's steps that create
// and drop them.

#include "generator/laravel/blueprint.h"
#include "generator/tables/join_tables.h"

namespace plivex::generator::laravel {

class MigrationRun;

// Both key columns, the timestamps, a key to each side, an index on the
// target column and the two key columns as the primary key.
TableBlueprint GeneratePivotTableBlueprint(const tables::PivotTableInfo& info);

// The target column, the morph type and id, the timestamps, a key to the
// target, indexes on the morph pair and on the target column; no primary
// key.
TableBlueprint GenerateMorphPivotTableBlueprint(const tables::MorphPivotTableInfo& info);

// The run's steps for join tables. A join table's keys refer to schema
// tables, so its drop must come before the drop of such a table.
void AddJoinTables(MigrationRun& run);
void AddJoinTableDrops(MigrationRun& run);

}  // namespace plivex::generator::laravel
