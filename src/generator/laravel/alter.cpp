#include "generator/laravel/alter.h"

// The alter migration file: the generated-file header (GeneratedFileHeader),
// the three `use` lines, and an anonymous Migration class whose up() and
// down() each hold one Schema::table closure on the table. Statements inside
// a closure are indented by 12 blanks; up() opens with
// `$driver = ...;` and an empty line when an added column tests the driver.
// A down() with nothing to undo holds the single line
// "// Reverse changes manually if needed".

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "generator/laravel/alter_plan.h"
#include "generator/laravel/file_name.h"
#include "generator/laravel/render.h"

namespace plivex::generator::laravel {
namespace {

constexpr std::string_view kIndent = "            ";  // statements inside the table closure

std::string Statement(std::string_view text) { return std::string(kIndent) + std::string(text); }

// The whole file around the statements of up() and down().
std::string AlterText(std::string_view connection, std::string_view table, std::string_view up,
                      std::string_view down) {
  return MigrationClassText({
      .header = GeneratedFileHeader(),
      .up = TableClosure(connection, table, up),
      .down = TableClosure(connection, table, down),
  });
}

// The PHP statement of one operation, at 12 blanks (its guard's lines
// likewise).
class PlanRenderer {
 public:
  explicit PlanRenderer(const TableBlueprint& blueprint) : blueprint_(blueprint) {}

  std::string Text(const tables::AlterOp& op) const {
    if (op.while_column.empty()) return Bare(op);
    // The guard holds the statement the way the retryable additions do.
    return fmt::format("            if ({}hasColumn({}, {})) {{\n    {}\n            }}", SchemaPrefix(connection()),
                       PhpString(table()), PhpString(op.while_column), Bare(op));
  }

  // Whether an added column tests the connection's driver, which up() then
  // reads first.
  bool NeedsDriver(const tables::AlterPlan& plan) const {
    return std::ranges::any_of(plan.up, [&](const tables::AlterOp& op) {
      if (op.kind != tables::AlterOpKind::kAddColumn) return false;
      const ColumnMethod* column = blueprint_.FindColumn(op.column);
      return column != nullptr && WithoutInlineIndexModifiers(*column).column.IsConditional();
    });
  }

 private:
  const std::string& connection() const { return blueprint_.connection; }
  const std::string& table() const { return blueprint_.table_name; }

  std::string Bare(const tables::AlterOp& op) const {
    using tables::AlterOpKind;
    switch (op.kind) {
      case AlterOpKind::kAddColumn:
        return AddedColumn(op);
      case AlterOpKind::kChangeColumn:
        return ChangeLine(op.column);
      case AlterOpKind::kRenameColumn:
        return Statement(fmt::format("$table->renameColumn({}, {});", PhpString(op.column), PhpString(op.to)));
      case AlterOpKind::kDropColumn:
        return Statement(fmt::format("$table->dropColumn({});", PhpString(op.column)));
      case AlterOpKind::kAddIndex:
        return op.guarded ? FormatRetryableAddedIndex(connection(), table(), op.index) : Statement(FormatIndex(op.index));
      case AlterOpKind::kDropIndex:
        if (op.guarded) {
          return fmt::format("            if ({}hasIndex({}, {})) {{\n                {}\n            }}",
                             SchemaPrefix(connection()), PhpString(table()), PhpString(op.index.name),
                             FormatDropIndex(op.index));
        }
        return Statement(FormatDropIndex(op.index));
      case AlterOpKind::kAddForeignKey:
        return op.guarded ? FormatRetryableAddedForeignKey(connection(), table(), op.key)
                          : Statement(FormatForeignKey(op.key));
      case AlterOpKind::kDropForeignKey:
        return Statement(FormatDropForeign(op.key));
      case AlterOpKind::kAddPrimaryKey:
        if (op.guarded && op.columns.size() == 1) {
          return FormatRetryableAddedPrimaryKey(connection(), table(), op.columns.front());
        }
        return Statement(fmt::format("$table->primary([{}]);", PhpList(op.columns)));
      case AlterOpKind::kDropPrimaryKey:
        return Statement("$table->dropPrimary();");
      case AlterOpKind::kReplacePrimaryKey:
        return ReplacedPrimaryKey(op);
    }
    return "";
  }

  std::string ReplacedPrimaryKey(const tables::AlterOp& op) const {
    return fmt::format(
        "            if (! {0}hasIndex({1}, [{2}], 'primary')) {{\n"
        "                if ({0}hasIndex({1}, [{3}], 'primary')) {{\n"
        "                    $table->dropPrimary();\n"
        "                }}\n"
        "                $table->primary({2});\n"
        "            }}",
        SchemaPrefix(connection()), PhpString(table()), PhpString(op.columns.empty() ? "" : op.columns.front()),
        PhpList(op.replaced));
  }

  // The column as the model defines it, without its index modifiers: an
  // existing table gets those indexes as operations of their own.
  std::string AddedColumn(const tables::AlterOp& op) const {
    const ColumnMethod* column = blueprint_.FindColumn(op.column);
    if (column == nullptr) return "";
    const ColumnMethod stripped = WithoutInlineIndexModifiers(*column).column;
    const std::string statement =
        stripped.IsConditional() ? FormatConditionalColumn(stripped) : Statement(FormatColumnMethod(stripped));
    return op.guarded ? FormatRetryableAddedColumn(connection(), table(), op.column, statement) : statement;
  }

  // The column as it is now, changed in place. Its index modifiers stay
  // out: the index exists already.
  std::string ChangeLine(const std::string& name) const {
    const ColumnMethod* column = blueprint_.FindColumn(name);
    if (column == nullptr) return "";
    std::string text = FormatColumnMethod(WithoutInlineIndexModifiers(*column).column);
    text.pop_back();  // the final ";"
    return Statement(text + "->change();");
  }

  const TableBlueprint& blueprint_;
};

std::vector<std::string> Texts(const PlanRenderer& renderer, const std::vector<tables::AlterOp>& ops) {
  std::vector<std::string> texts;
  texts.reserve(ops.size());
  for (const tables::AlterOp& op : ops) texts.push_back(renderer.Text(op));
  return texts;
}

}  // namespace

std::string FormatRetryableAddedColumn(std::string_view connection, std::string_view table, std::string_view column,
                                       std::string_view statement) {
  std::string indented = "    ";
  for (char c : statement) {
    indented += c;
    if (c == '\n') indented += "    ";
  }
  return fmt::format("            if (! {}hasColumn({}, {})) {{\n{}\n            }}", SchemaPrefix(connection),
                     PhpString(table), PhpString(column), indented);
}

std::string FormatRetryableAddedIndex(std::string_view connection, std::string_view table,
                                      const IndexDefinition& index) {
  const std::string reference = index.name.empty() ? "[" + PhpList(index.columns) + "]" : PhpString(index.name);
  return fmt::format("            if (! {}hasIndex({}, {}{})) {{\n                {}\n            }}",
                     SchemaPrefix(connection), PhpString(table), reference, index.unique ? ", 'unique'" : "",
                     FormatIndex(index));
}

std::string FormatRetryableAddedPrimaryKey(std::string_view connection, std::string_view table,
                                           std::string_view column) {
  return fmt::format(
      "            if (! {0}hasIndex({1}, [{2}], 'primary')) {{\n                $table->primary({2});\n            }}",
      SchemaPrefix(connection), PhpString(table), PhpString(column));
}

std::string FormatRetryableAddedForeignKey(std::string_view connection, std::string_view table,
                                           const ForeignKeyDefinition& key) {
  return fmt::format(
      "            if (! in_array([{}], array_column({}getForeignKeys({}), 'columns'), true)) {{\n"
      "                {}\n"
      "            }}",
      PhpString(key.columns.empty() ? "" : key.columns.front()), SchemaPrefix(connection), PhpString(table),
      FormatForeignKey(key));
}

std::string FormatDropIndex(const IndexDefinition& index) {
  const std::string_view method = index.unique ? "dropUnique" : "dropIndex";
  if (!index.name.empty()) return fmt::format("$table->{}({});", method, PhpString(index.name));
  return fmt::format("$table->{}([{}]);", method, PhpList(index.columns));
}

std::string FormatDropForeign(const ForeignKeyDefinition& key) {
  if (!key.name.empty()) return fmt::format("$table->dropForeign({});", PhpString(key.name));
  return fmt::format("$table->dropForeign([{}]);", PhpString(key.columns.empty() ? "" : key.columns.front()));
}

StrippedColumn WithoutInlineIndexModifiers(const ColumnMethod& column) {
  StrippedColumn result{.column = column};
  auto strip = [&](ColumnMethod& target) {
    std::erase_if(target.modifiers, [&](const ColumnModifier& modifier) {
      if (modifier.method == "unique") return result.had_unique = true;
      if (modifier.method == "primary") return result.had_primary = true;
      return false;
    });
  };
  strip(result.column);
  for (ColumnMethod& fallback : result.column.fallback) strip(fallback);
  return result;
}

std::optional<MigrationFile> RenderAlterPlan(const tables::AlterPlan& plan, const TableBlueprint& blueprint,
                                             std::string_view timestamp) {
  if (plan.up.empty()) return std::nullopt;
  const PlanRenderer renderer(blueprint);
  std::string up = fmt::format("{}", fmt::join(Texts(renderer, plan.up), "\n"));
  if (renderer.NeedsDriver(plan)) {
    up = fmt::format("{}$driver = {};\n\n{}", kIndent, SchemaDriverExpression(blueprint.connection), up);
  }
  const std::string down = plan.down.empty() ? Statement("// Reverse changes manually if needed")
                                             : fmt::format("{}", fmt::join(Texts(renderer, plan.down), "\n"));
  return MigrationFile{
      .file_name = MigrationFileName(schema::MigrationKind::kAlter, timestamp, blueprint.table_name),
      .content = AlterText(blueprint.connection, blueprint.table_name, up, down),
      .tables = {blueprint.table_name},
      .type = schema::MigrationKind::kAlter,
  };
}

std::optional<MigrationFile> RenderAlterMigration(const schema::LoadedSchema* schema, TableBlueprint blueprint,
                                                  const compound::Registry* registry,
                                                  const std::vector<lock::SchemaChange>& changes,
                                                  std::string_view timestamp) {
  if (changes.empty()) return std::nullopt;
  ShortenForeignKeyNames(blueprint.table_name, blueprint.foreign_keys);
  ShortenIndexNames(blueprint.table_name, blueprint.indexes);
  return RenderAlterPlan(PlanAlterMigration(schema, blueprint, registry, changes), blueprint, timestamp);
}

}  // namespace plivex::generator::laravel
