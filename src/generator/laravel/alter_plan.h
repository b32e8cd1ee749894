#pragma once

// The plan of a Laravel alter migration: the decisions of an alter, as
// typed operations (tables::AlterPlan), from a schema's recorded changes
// and its current table model. alter.h renders a plan as PHP.
//
// up() drops keys first (of removed or renamed belongs-to associations),
// then indexes (removed ones, and unique flags switched off), then follows
// the changes in order, so that no index or key loses its column before it
// is dropped. down() first drops the indexes that up() added, then undoes
// the other changes in order; an index or key it would restore on a column
// that up() drops is left out, unless down() makes the column again. A
// removed column comes back in down() as the previous run made it, then its
// indexes and its key (its values are gone); modifications add nothing to
// down(). Removals drop only while the column is there (and a removed
// column's own index, by its name, only while it exists), for a migrate
// after a rollback of an older migration that restored nothing. Every addition of up() is
// guarded, except an index that the same plan drops first (the guards of a
// table closure all run before its first statement, so the guard would
// still find it) and a changed primary key. A primary column added to a
// pivot keyed by its two columns replaces that key, which down() restores.
// A key whose delete action changed is dropped and made again (and back in
// down()). Timestamps or soft delete switched on add their columns, which
// down() drops; switched off, their columns go while they are there, and
// down() makes them again. Pure, thread-safe.

#include <vector>

#include "generator/laravel/blueprint.h"
#include "generator/tables/alter_plan.h"
#include "lock/diff.h"
#include "lock/snapshot.h"
#include "schema/definition.h"

namespace plivex::compound {
class Registry;
}

namespace plivex::generator::laravel {

// The plan of a table from its schema's changes (in diff order) and its
// current table model, whose over-long key and index names must be
// shortened already, as the create migration shortens them. The schema and
// the registry may be null; the schema turns property names into column
// names (without it they are only snake-cased), the registry tells which
// types are compound. `previous` is the schema's snapshot of the previous
// run (may be null: no option switch is seen); `schemas` (may be null) name
// the table a key pointed at before its target changed; `former` (may be
// null), the table model with the columns the run drops as the previous run
// made them (FormerDroppedTable), from which down() makes removed columns
// again. Changes that touch no column, key or index of the table add
// nothing.
tables::AlterPlan PlanAlterMigration(const schema::LoadedSchema* schema, const TableBlueprint& blueprint,
                                     const compound::Registry* registry,
                                     const std::vector<lock::SchemaChange>& changes,
                                     const lock::SchemaSnapshot* previous = nullptr,
                                     const schema::SchemaCollection* schemas = nullptr,
                                     const TableBlueprint* former = nullptr);

}  // namespace plivex::generator::laravel
