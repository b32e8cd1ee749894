/*
 * Sets each schema's table in the previous snapshot against the name its model table has now, and
 * lists those that differ. TableRenames reads the former associations once, looks the names up in
 * parallel and gathers the results in create order. RenameStandIn needs that finished list, since
 * whether a name is taken depends on the other renames.
 */
#include "generator/tables/renames.h"

#include <algorithm>

#include "base/parallel.h"

#include "generator/tables/drops.h"
#include "generator/tables/join_tables.h"
#include "generator/tables/model.h"
#include "generator/tables/order.h"
#include "schema/options.h"

namespace plivex::generator::tables {

std::optional<std::string> PreviousModelTable(const lock::SnapshotMap& previous, const PreviousPivots& pivots,
                                              std::string_view schema_name) {
  auto it = previous.find(std::string(schema_name));
  if (it == previous.end()) return std::nullopt;
  const lock::SchemaSnapshot& snapshot = it->second;
  const schema::SchemaKind kind = schema::SchemaKindOf(snapshot.kind);
  if (kind == schema::SchemaKind::kEnum || kind == schema::SchemaKind::kPartial) return std::nullopt;
  // Such a pivot recorded no table name of its own, so the name has to come from the former
  // associations rather than from its snapshot.
  if (kind == schema::SchemaKind::kPivot && (!snapshot.options || snapshot.options->table_name.empty())) {
    return pivots.JoinTable(schema_name);
  }
  return SnapshotTableName(snapshot, schema_name);
}

std::vector<TableRename> TableRenames(const lock::SnapshotMap* previous,
                                      const std::vector<const schema::LoadedSchema*>& order,
                                      const schema::SchemaCollection& schemas) {
  std::vector<TableRename> renames;
  if (previous == nullptr) return renames;
  const PreviousPivots pivots(*previous);
  // Every schema's two names are looked up, which is worth a few threads
  // in a large project; the renames are gathered in `order` after.
  std::vector<std::optional<TableRename>> found(order.size());
  // Each call writes only to its own slot of `found`, so the threads need no lock and the order
  // does not depend on which ends first.
  ParallelFor(order.size(), [&](std::size_t i) {
    const schema::LoadedSchema* schema = order[i];
    if (!TakesPart(*schema) || schema::SkipMigrations(schema->options)) return;
    std::optional<std::string> from = PreviousModelTable(*previous, pivots, schema->name);
    if (!from) return;
    std::string to = ModelTableName(*schema, schemas);
    if (*from != to) found[i] = TableRename{.schema = schema, .from = std::move(*from), .to = std::move(to)};
  });
  for (std::optional<TableRename>& rename : found) {
    if (rename) renames.push_back(std::move(*rename));
  }
  return renames;
}

std::string RenameStandIn(const TableRename& rename, const std::vector<TableRename>& renames) {
  // With a to b and b to c in the list, the first gets "a__swap" because the second leaves b; the
  // second gets an empty string, since no rename leaves c.
  const bool taken = std::ranges::any_of(renames, [&](const TableRename& other) { return other.from == rename.to; });
  return taken ? rename.from + "__swap" : std::string();
}

}  // namespace plivex::generator::tables
