#pragma once

// The tables of schemas a run removes: what each removed schema was, the
// join table a removed pivot schema stood for, and an order in which the
// tables can be dropped while foreign keys still hold. Pure; nothing here
// fails.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lock/diff.h"
#include "generator/tables/order.h"
#include "lock/snapshot.h"
#include "schema/definition.h"

namespace plivex::generator::tables {

// One schema a diff removes, with its previous snapshot when the change
// holds one: the record itself (straight from the diff) or its JSON form
// (read from a lock).
struct Removal {
  const lock::SchemaChange* change = nullptr;
  std::optional<lock::SchemaSnapshot> snapshot = {};
};

// A ManyToMany association of the previous run: its declaring schema and
// the property; null when there is none.
struct PivotAssociation {
  const std::string* owner = nullptr;
  const lock::PropertySnapshot* property = nullptr;
};

// The ManyToMany associations of the previous snapshots by the name of the
// pivot schema each stands for (its two schemas' names in byte order), found
// in one walk: a run looks up every pivot schema it holds. Borrows
// `previous`, which must outlive it.
class PreviousPivots {
 public:
  explicit PreviousPivots(const lock::SnapshotMap& previous);

  // The association between the pivot's two sides: those its snapshot
  // records, else (a lock written before the sides were recorded) the two
  // schemas whose names make the pivot's.
  PivotAssociation Find(std::string_view pivot_name) const;
  // The pivot's two sides in byte order: as recorded, else as the
  // association Find gives names them. Nullopt when neither tells.
  std::optional<std::pair<std::string, std::string>> Sides(std::string_view pivot_name) const;
  // The join table the pivot stood for: that of its association, else that
  // of its recorded sides. Nullopt when neither tells.
  std::optional<std::string> JoinTable(std::string_view pivot_name) const;

 private:
  const lock::SnapshotMap& previous_;
  std::map<std::string, PivotAssociation, std::less<>> by_pivot_;
};

// PreviousPivots(previous).JoinTable(pivot_name), for a single look-up.
std::optional<std::string> PreviousJoinTable(const lock::SnapshotMap& previous, std::string_view pivot_name);

// The previous run's schemas as its snapshots record them (FormerSchemas),
// each pivot schema with its two sides: as its record names them, else (a
// lock written before the sides were recorded) the two its name stands for
// (in byte order, as generate writes them), since the table, its name and
// key columns follow them. A pivot schema whose sides neither tells stays
// without them. The previous run's model of the
// tables a run drops, so that their rollback makes them again.
schema::SchemaCollection FormerSchemasWithPivotSides(const lock::SnapshotMap& previous);

// The diff's schema removals, ordered so that each table is dropped before
// the removed tables it refers to (by a belongs-to key, or as a pivot to its
// two sides): dropping a table that a key still points at fails on
// PostgreSQL and MySQL. The keys of CycleKeysOfRemovals order nothing, as
// they go first. Otherwise the diff's own order (schema names by bytes) is
// kept; a cycle left is broken where it is entered. `previous` (may be null)
// names the sides of removed pivots.
std::vector<Removal> RemovalsInDropOrder(const lock::DiffResult& diff, const lock::SnapshotMap* previous);

// The belongs-to keys between removed tables that close a cycle among them,
// found as the creates found the key they added last (the removed schemas by
// name, their keys by property name): no order of drops gets past such a
// key, so each is dropped before the first table goes. None without a cycle.
std::vector<DeferredForeignKey> CycleKeysOfRemovals(const lock::DiffResult& diff);

}  // namespace plivex::generator::tables
