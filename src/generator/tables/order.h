#pragma once

// The order in which tables are created, and the belongs-to foreign keys
// that no create migration can declare because they close a cycle. Pure
// functions of one connection's schema collection; nothing fails. Ties are
// broken by the byte order of schema names and the properties' file order,
// so the results are deterministic.

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "generator/tables/keys.h"
#include "schema/definition.h"

namespace plivex::generator::tables {

// A belongs-to foreign key created after all tables exist.
struct DeferredForeignKey {
  std::string schema_name = {};    // the declaring schema
  std::string property_name = {};  // the association
  std::string table_name = {};     // the declaring schema's table
  // The key as OwningBelongsToKey gives it: column, table and both actions
  // with their defaults, as the key created with its table has them.
  std::string column_name = {};
  std::string target_table = {};
  KeyAction on_delete = {};
  KeyAction on_update = {};
  // The declaring schema's connection as written, so that the constraint is
  // added on the connection that holds the table.
  std::string connection = {};

  friend bool operator==(const DeferredForeignKey&, const DeferredForeignKey&) = default;
};

// A belongs-to key that closes a cycle: the declaring schema and its
// association, by name. Kept apart rather than joined with a dot, since a
// schema's name may hold dots itself.
struct CycleKey {
  std::string schema = {};
  std::string property = {};

  friend auto operator<=>(const CycleKey&, const CycleKey&) = default;
};
using CycleKeys = std::set<CycleKey>;

// Whether a schema has a table of its own in this order: not an enum, not a
// partial (nor "extend"), not externally managed. Pivot kinds take part.
bool TakesPart(const schema::LoadedSchema& schema);

// The names a schema depends on: a pivot's `pivotFor` entries, then the
// targets of its belongs-to associations with a target, in file order.
// Duplicates and the schema's own name are kept.
std::vector<std::string> ExtractDependencies(const schema::LoadedSchema& schema);

// The dependencies between the schemas that take part, read from the
// collection once, for both orders below: a run that needs both builds one.
// Borrows the collection, which must outlive it and stay unchanged.
class TableGraph {
 public:
  explicit TableGraph(const schema::SchemaCollection& schemas);

  // As TopologicalSort and DetectCircularDependencies.
  std::vector<const schema::LoadedSchema*> Sorted() const;
  CycleKeys CircularKeys() const;

 private:
  struct Key {
    std::size_t target;
    const std::string* property;
  };
  struct Node {
    const std::string* name = nullptr;  // the collection's key
    const schema::LoadedSchema* schema = nullptr;
    std::vector<std::size_t> dependencies = {};  // ExtractDependencies that take part
    std::vector<Key> keys = {};                  // belongs-to keys to others that take part
  };
  std::vector<Node> nodes_;  // in byte order of the names
};

// The edges that close a cycle, found by the search that picks the circular
// keys above: depth first from every node in turn (in index order),
// following each node's edges in order; an edge to a node on the current
// path closes a cycle. `edges[n]` holds the nodes that n's edges lead to;
// the result holds (node, edge index) pairs, in the order found. Without
// those edges the graph has no cycle. For graphs that are not schemas (the
// removed tables of a run).
std::vector<std::pair<std::size_t, std::size_t>> CycleClosingEdges(const std::vector<std::vector<std::size_t>>& edges);

// Every schema that takes part, exactly once, after the schemas it depends
// on; a dependency on the current path (a cycle) is skipped, so the schema
// reached last on a cycle comes first. Pointers into the collection.
std::vector<const schema::LoadedSchema*> TopologicalSort(const schema::SchemaCollection& schemas);

// Each belongs-to association that closes a cycle (self-references
// excluded): the key of the table created first in it.
CycleKeys DetectCircularDependencies(const schema::SchemaCollection& schemas);

// The circular keys as records, by schema name and then property order.
std::vector<DeferredForeignKey> ExtractDeferredFKs(const schema::SchemaCollection& schemas,
                                                   const CycleKeys& circular);

}  // namespace plivex::generator::tables
