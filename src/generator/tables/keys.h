#pragma once

// Indexes and foreign-key constraints of a table, as every target writes
// them. Plain values.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "schema/vocabulary.h"

namespace plivex::generator::tables {

// A key's action on delete or on update, as the key has it: the action
// written, else the default of the key's kind. Each target spells it; a
// written action keeps the one spelling validation accepts, while a default
// keeps the spelling of the place that gives it.
struct KeyAction {
  // None: the engine's own (no clause), or, when written, a text that names
  // no action (validation refuses it, so no run meets one).
  std::optional<schema::ReferentialAction> action = {};
  bool written = false;

  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

// The action of an `onDelete` or `onUpdate` text; `otherwise` when the text
// is empty.
KeyAction ActionOf(std::string_view text, std::optional<schema::ReferentialAction> otherwise);

// The action as the schema writes it (the word validation accepts), a
// default in lower case as the migrations and their notes have always spelt
// it; empty for none.
std::string ActionWord(const KeyAction& action);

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

// One index. Of a schema index's `type` only fulltext is kept, and only
// where the target writes it apart (MySQL); a spatial index is written as an
// ordinary one.
struct IndexDefinition {
  std::vector<std::string> columns = {};
  bool unique = false;
  std::string name = {};  // empty: the target's default name
  bool fulltext = false;

  friend bool operator==(const IndexDefinition&, const IndexDefinition&) = default;
};

}  // namespace plivex::generator::tables
