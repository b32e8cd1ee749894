#pragma once

// The one order of a Go target's schemas: enum schemas by name, then every
// other schema after the schemas its foreign keys reference. Ties and cycles
// are broken by name, so the order does not depend on the collection's.

#include <vector>

#include "schema/definition.h"

namespace plivex::generator::golang {

// Every schema of the collection exactly once: the enum schemas in name
// order, then all others (partials and externally managed ones included) in
// foreign-key order.
std::vector<const schema::LoadedSchema*> SortSchemas(const schema::SchemaCollection& schemas);

// The schemas, given in name order, in dependency order: a schema waits for
// the targets of its owning ManyToOne/OneToOne associations and for a
// pivot's `pivotFor` schemas that are in the list (itself excluded). The
// smallest ready name always comes next; schemas left on or behind a cycle
// follow at the end in name order.
std::vector<const schema::LoadedSchema*> TopoSortByFK(const std::vector<const schema::LoadedSchema*>& schemas);

}  // namespace plivex::generator::golang
