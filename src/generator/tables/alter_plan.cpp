#include "generator/tables/alter_plan.h"

#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace plivex::generator::tables {
namespace {

std::string Guard(bool guarded) { return guarded ? "?" : ""; }

std::string IndexText(const IndexDefinition& index) {
  std::string text = fmt::format("[{}]", fmt::join(index.columns, " "));
  if (index.unique) text += " unique";
  if (!index.name.empty()) text += " name=" + index.name;
  return text;
}

std::string KeyText(const ForeignKeyDefinition& key) {
  std::string text = fmt::format("[{}]", fmt::join(key.columns, " "));
  if (!key.on.empty()) text += fmt::format(" -> {}.{}", key.on.front(), key.references);
  if (!key.name.empty()) text += " name=" + key.name;
  return text;
}

std::string DescribeKind(const AlterOp& op) {
  switch (op.kind) {
    case AlterOpKind::kAddColumn:
      return fmt::format("add column{} {}", Guard(op.guarded), op.column);
    case AlterOpKind::kChangeColumn:
      return "change column " + op.column;
    case AlterOpKind::kRenameColumn:
      return fmt::format("rename column {} to {}", op.column, op.to);
    case AlterOpKind::kDropColumn:
      return "drop column " + op.column;
    case AlterOpKind::kAddIndex:
      return fmt::format("add index{} {}", Guard(op.guarded), IndexText(op.index));
    case AlterOpKind::kDropIndex:
      return fmt::format("drop index{} {}", Guard(op.guarded), IndexText(op.index));
    case AlterOpKind::kAddForeignKey:
      return fmt::format("add key{} {}", Guard(op.guarded), KeyText(op.key));
    case AlterOpKind::kDropForeignKey:
      return "drop key " + KeyText(op.key);
    case AlterOpKind::kAddPrimaryKey:
      return fmt::format("add primary{} [{}]", Guard(op.guarded), fmt::join(op.columns, " "));
    case AlterOpKind::kDropPrimaryKey:
      return "drop primary";
    case AlterOpKind::kReplacePrimaryKey:
      return fmt::format("replace primary [{}] by{} [{}]", fmt::join(op.replaced, " "), Guard(op.guarded),
                         fmt::join(op.columns, " "));
  }
  return "";
}

}  // namespace

AlterOp AddColumn(std::string column) {
  return AlterOp{.kind = AlterOpKind::kAddColumn, .column = std::move(column), .guarded = true};
}
AlterOp ChangeColumn(std::string column) {
  return AlterOp{.kind = AlterOpKind::kChangeColumn, .column = std::move(column)};
}
AlterOp RenameColumn(std::string from, std::string to) {
  return AlterOp{.kind = AlterOpKind::kRenameColumn, .column = std::move(from), .to = std::move(to)};
}
AlterOp DropColumn(std::string column) { return AlterOp{.kind = AlterOpKind::kDropColumn, .column = std::move(column)}; }
AlterOp AddIndex(IndexDefinition index, bool guarded) {
  return AlterOp{.kind = AlterOpKind::kAddIndex, .index = std::move(index), .guarded = guarded};
}
AlterOp DropIndex(IndexDefinition index, bool guarded) {
  return AlterOp{.kind = AlterOpKind::kDropIndex, .index = std::move(index), .guarded = guarded};
}
AlterOp AddForeignKey(ForeignKeyDefinition key) {
  return AlterOp{.kind = AlterOpKind::kAddForeignKey, .key = std::move(key), .guarded = true};
}
AlterOp DropForeignKey(ForeignKeyDefinition key) {
  return AlterOp{.kind = AlterOpKind::kDropForeignKey, .key = std::move(key)};
}
AlterOp AddPrimaryKey(std::vector<std::string> columns, bool guarded) {
  return AlterOp{.kind = AlterOpKind::kAddPrimaryKey, .columns = std::move(columns), .guarded = guarded};
}
AlterOp DropPrimaryKey() { return AlterOp{.kind = AlterOpKind::kDropPrimaryKey}; }
AlterOp ReplacePrimaryKey(std::vector<std::string> replaced, std::string column) {
  return AlterOp{.kind = AlterOpKind::kReplacePrimaryKey,
                 .columns = {std::move(column)},
                 .replaced = std::move(replaced),
                 .guarded = true};
}
AlterOp WhileColumnExists(AlterOp op, std::string column) {
  op.while_column = std::move(column);
  return op;
}

std::string Describe(const AlterOp& op) {
  std::string text = DescribeKind(op);
  if (!op.while_column.empty()) text += " while " + op.while_column;
  return text;
}

}  // namespace plivex::generator::tables
