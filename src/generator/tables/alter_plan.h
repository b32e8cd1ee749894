#pragma once

// The plan of an alter migration: what happens to an existing table, as
// typed operations in the order they run, apart from any target's text.
// A planner decides (which columns, keys and indexes, in which order, what
// can be undone); each target renders the operations in its own language.
// Plain values.

#include <string>
#include <string_view>
#include <vector>

#include "generator/tables/keys.h"

namespace plivex::generator::tables {

enum class AlterOpKind {
  kAddColumn,       // `column`, as the table model defines it
  kChangeColumn,    // `column` changed in place to its model definition
  kRenameColumn,    // `column` renamed to `to`
  kDropColumn,      // `column`
  kAddIndex,        // `index`
  kDropIndex,       // `index`
  kAddForeignKey,   // `key`
  kDropForeignKey,  // `key`
  kAddPrimaryKey,   // `columns`
  kDropPrimaryKey,  // the table's primary key
  // The one-column key `columns` in place of the key `replaced` (dropped
  // when the table has it), made only when the table lacks it.
  kReplacePrimaryKey,
};

// One operation. Only the fields its kind names are set.
struct AlterOp {
  AlterOpKind kind = AlterOpKind::kAddColumn;
  std::string column = {};
  std::string to = {};
  std::vector<std::string> columns = {};
  std::vector<std::string> replaced = {};
  IndexDefinition index = {};
  ForeignKeyDefinition key = {};
  // An addition made only when the database lacks it, so that a migration
  // that stopped half-way can simply be run again; an index dropped only
  // while the database has one of its name.
  bool guarded = false;
  // A drop made only while this column is there: a rollback restores
  // nothing of a removal, and migrating again must not fail on what is gone.
  std::string while_column = {};

  friend bool operator==(const AlterOp&, const AlterOp&) = default;
};

// The operations of up() and of down(); an empty down() has nothing it can
// undo.
struct AlterPlan {
  std::vector<AlterOp> up = {};
  std::vector<AlterOp> down = {};

  friend bool operator==(const AlterPlan&, const AlterPlan&) = default;
};

// Builders of single operations.
AlterOp AddColumn(std::string column);
AlterOp ChangeColumn(std::string column);
AlterOp RenameColumn(std::string from, std::string to);
AlterOp DropColumn(std::string column);
AlterOp AddIndex(IndexDefinition index, bool guarded);
AlterOp DropIndex(IndexDefinition index, bool guarded = false);
AlterOp AddForeignKey(ForeignKeyDefinition key);
AlterOp DropForeignKey(ForeignKeyDefinition key);
AlterOp AddPrimaryKey(std::vector<std::string> columns, bool guarded);
AlterOp DropPrimaryKey();
AlterOp ReplacePrimaryKey(std::vector<std::string> replaced, std::string column);
// `op`, made only while `column` exists.
AlterOp WhileColumnExists(AlterOp op, std::string column);

// A one-line description of an operation, for logs and tests:
// "add column title", "add index? [code author_id] unique name=x", ...
// ("?" marks a guarded addition).
std::string Describe(const AlterOp& op);

}  // namespace plivex::generator::tables
