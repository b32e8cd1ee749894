#pragma once

// Indexes and foreign-key constraints of a table, as every target writes
// them. Plain values.

#include <string>
#include <vector>

namespace plivex::generator::tables {

// One foreign-key constraint. The builders give exactly one local column and
// one referenced table; renderers write only the first of each.
struct ForeignKeyDefinition {
  std::vector<std::string> columns = {};
  std::string references = {};       // the referenced column, "id"
  std::vector<std::string> on = {};  // the referenced table
  std::string on_delete = {};        // empty: no clause
  std::string on_update = {};        // empty: no clause
  std::string name = {};             // empty: the target's default name

  friend bool operator==(const ForeignKeyDefinition&, const ForeignKeyDefinition&) = default;
};

// One index (a schema index's `type` is not kept: a fulltext or spatial
// index is written as an ordinary one).
struct IndexDefinition {
  std::vector<std::string> columns = {};
  bool unique = false;
  std::string name = {};  // empty: the target's default name

  friend bool operator==(const IndexDefinition&, const IndexDefinition&) = default;
};

}  // namespace plivex::generator::tables
