#pragma once

// Tables that a run finds under another name than the previous run gave
// them: a schema whose `tableName` changed, and the join table of a pivot
// schema whose sides' tables were renamed. Each is renamed in place, with
// its rows, rather than dropped and created anew. Pure; nothing here fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/tables/drops.h"
#include "lock/snapshot.h"
#include "schema/definition.h"

namespace plivex::generator::tables {

struct TableRename {
  const schema::LoadedSchema* schema = nullptr;  // the current schema, in the collection
  std::string from = {};                         // the table the previous run left
  std::string to = {};                           // the schema's model table now

  friend bool operator==(const TableRename&, const TableRename&) = default;
};

// The table a schema had in the previous run: that of its snapshot, or for a
// pivot schema without `tableName` the join table of the association it
// stood for. Nullopt when that cannot be told (a pivot schema that no
// previous association names). `pivots` holds the associations of `previous`.
std::optional<std::string> PreviousModelTable(const lock::SnapshotMap& previous, const PreviousPivots& pivots,
                                              std::string_view schema_name);

// The renames of the schemas in `order` (the create order, so that a table
// is renamed before the join tables that refer to it) that had a table in
// the previous run under another name. Null `previous` gives none.
std::vector<TableRename> TableRenames(const lock::SnapshotMap* previous,
                                      const std::vector<const schema::LoadedSchema*>& order,
                                      const schema::SchemaCollection& schemas);

// The name a table of `renames` holds for a moment when its new name is
// one that another rename of the run frees (two tables swapping names, or
// a chain): such a rename goes onto this stand-in first, with the others,
// and from it after them all. Empty when the rename can go straight.
std::string RenameStandIn(const TableRename& rename, const std::vector<TableRename>& renames);

}  // namespace plivex::generator::tables
