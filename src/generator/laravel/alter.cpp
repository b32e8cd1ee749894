/*
 * Turns the changes of one table into the PHP text of a Laravel migration. RenderAlterMigration
 * shortens the key and index names, has the changes planned and passes the plan to
 * RenderAlterPlan, which splits the operations into one or two closures and lets PlanRenderer
 * print each of them. The printing is done by callbacks that refer to the plan, the renderer and
 * the blueprints, so all of these must live until the text is made. Guarded operations are wrapped
 * in a PHP test of the database's present state, so a migration that stopped halfway can be run
 * again.
 */
#include "generator/laravel/alter.h"

// The alter migration file: the generated-file header (GeneratedFileHeader),
// the three `use` lines, and an anonymous Migration class whose up() and
// down() each hold one Schema::table closure on the table. up() opens with
// `$driver = ...;` and an empty line when an added column tests the driver.
// A down() with nothing to undo holds the single line
// "// Reverse changes manually if needed".

#include <algorithm>
#include <utility>


#include "generator/laravel/alter_plan.h"
#include "generator/laravel/file_name.h"
#include "generator/laravel/render.h"
#include "generator/laravel/table_model.h"
#include "generator/tables/emitter.h"

namespace plivex::generator::laravel {
namespace {

// The whole file around the statements of up() and down(); `then`, when
// set, is a second closure of up().
std::string AlterText(std::string_view connection, std::string_view table, const PrintLines& up,
                      const PrintLines& down, const PrintLines* then = nullptr) {
  // The callbacks capture by reference, which holds because the finished text is returned from
  // this very expression. Two closures in up() mean two Schema::table calls, and the second starts
  // when the first one's commands have run.
  return MigrationClassText({
      .header = GeneratedFileHeader(),
      .up =
          [&](tables::Emitter& out) {
            PrintTableClosure(out, connection, table, up);
            if (then != nullptr) PrintTableClosure(out, connection, table, *then);
          },
      .down = [&](tables::Emitter& out) { PrintTableClosure(out, connection, table, down); },
  });
}

// One statement and its line break.
void PrintStatement(tables::Emitter& out, std::string_view statement) {
  out.Print("@{statement}\n", {{"statement", statement}});
}

// The PHP statement of one operation (its guard's lines likewise).
class PlanRenderer {
 public:
  // Keeps a reference and a pointer, not copies, so both blueprints must outlive the renderer.
  // `former` may be null.
  PlanRenderer(const TableBlueprint& blueprint, const TableBlueprint* former)
      : blueprint_(blueprint), former_(former) {}

  // An operation with a while_column runs only as long as that column exists. This test goes
  // around whatever Bare prints, so a guarded operation ends up inside two nested ifs.
  void Print(tables::Emitter& out, const tables::AlterOp& op) const {
    if (op.while_column.empty()) return Bare(out, op);
    // The guard holds the statement the way the retryable additions do.
    const std::string prefix = SchemaPrefix(connection());
    const std::string table_name = PhpString(table());
    const std::string column = PhpString(op.while_column);
    PrintBlock(out, "if (@{prefix}hasColumn(@{table}, @{column})) {\n",
               {{"prefix", prefix}, {"table", table_name}, {"column", column}}, [&] { Bare(out, op); });
  }

  // Whether an added column tests the connection's driver, which the method
  // then reads first.
  bool NeedsDriver(const std::vector<tables::AlterOp>& ops) const {
    // Only added columns count. The column is asked after its index modifiers are removed, because
    // that is the form AddedColumn prints; the two must agree, or the PHP would read $driver
    // without setting it.
    return std::ranges::any_of(ops, [&](const tables::AlterOp& op) {
      if (op.kind != tables::AlterOpKind::kAddColumn) return false;
      const ColumnMethod* column = FindColumn(op.column);
      return column != nullptr && WithoutInlineIndexModifiers(*column).column.IsConditional();
    });
  }

 private:
  // A column of the model, or one it no longer has as the former table
  // defined it.
  const ColumnMethod* FindColumn(std::string_view name) const {
    // The current model comes first, so a column known to both is printed as it is now. The former
    // table serves for a column that down() brings back.
    const ColumnMethod* column = blueprint_.FindColumn(name);
    if (column == nullptr && former_ != nullptr) column = former_->FindColumn(name);
    return column;
  }

  const std::string& connection() const { return blueprint_.connection; }
  const std::string& table() const { return blueprint_.table_name; }

  void Bare(tables::Emitter& out, const tables::AlterOp& op) const {
    using tables::AlterOpKind;
    switch (op.kind) {
      case AlterOpKind::kAddColumn:
        return AddedColumn(out, op);
      case AlterOpKind::kChangeColumn:
        return ChangeLine(out, op.column, op.nullable);
      case AlterOpKind::kFillNulls:
        // Here `to` is the name the column still has in the database, while `column` is its name
        // in the model; left empty, the two are the same.
        return FillNulls(out, op.column, op.to.empty() ? op.column : op.to);
      case AlterOpKind::kRenameColumn:
        return PrintStatement(out, FormatRenameColumn(op.column, op.to));
      case AlterOpKind::kDropColumn:
        return PrintStatement(out, FormatDropColumn(op.column));
      case AlterOpKind::kAddIndex:
        // A guarded addition prints its own test for what it adds and skips it if it is there
        // already.
        if (op.guarded) return PrintRetryableAddedIndex(out, connection(), table(), op.index);
        return PrintStatement(out, FormatIndex(op.index));
      case AlterOpKind::kDropIndex:
        // The reverse of a guarded addition: the index is dropped only while it exists, so a
        // second run passes over it.
        if (op.guarded) {
          const std::string prefix = SchemaPrefix(connection());
          const std::string table_name = PhpString(table());
          const std::string index = PhpString(op.index.name);
          return PrintBlock(out, "if (@{prefix}hasIndex(@{table}, @{index})) {\n",
                            {{"prefix", prefix}, {"table", table_name}, {"index", index}},
                            [&] { PrintStatement(out, FormatDropIndex(op.index)); });
        }
        return PrintStatement(out, FormatDropIndex(op.index));
      case AlterOpKind::kAddForeignKey:
        if (op.guarded) return PrintRetryableAddedForeignKey(out, connection(), table(), op.key);
        return PrintStatement(out, FormatForeignKey(op.key));
      case AlterOpKind::kDropForeignKey:
        // getForeignKeys gives one array for each key, and array_column picks out their column
        // lists. With the lists ['user_id'] and ['team_id'] the test for ['user_id'] is true. The
        // key is thus found by its column and not by its name, which may differ in the database.
        if (op.guarded) {
          const std::string prefix = SchemaPrefix(connection());
          const std::string table_name = PhpString(table());
          const std::string column = PhpString(op.key.columns.empty() ? "" : op.key.columns.front());
          return PrintBlock(
              out, "if (in_array([@{column}], array_column(@{prefix}getForeignKeys(@{table}), 'columns'), true)) {\n",
              {{"column", column}, {"prefix", prefix}, {"table", table_name}},
              [&] { PrintStatement(out, FormatDropForeign(op.key)); });
        }
        return PrintStatement(out, FormatDropForeign(op.key));
      case AlterOpKind::kAddPrimaryKey:
        // The guarded form takes a single column, so a primary key of several columns is printed
        // without a test.
        if (op.guarded && op.columns.size() == 1) {
          return PrintRetryableAddedPrimaryKey(out, connection(), table(), op.columns.front());
        }
        return PrintStatement(out, FormatPrimaryKey(op.columns));
      case AlterOpKind::kDropPrimaryKey:
        return PrintStatement(out, "$table->dropPrimary();");
      case AlterOpKind::kReplacePrimaryKey:
        return ReplacedPrimaryKey(out, op);
    }
  }

  void ReplacedPrimaryKey(tables::Emitter& out, const tables::AlterOp& op) const {
    // Two tests cover the places where an earlier run may have stopped. With the old key in place,
    // it is dropped and the new one added; with the old key gone, only the new one is added; with
    // the new key present, nothing happens. The drop must come first, as a table has one primary
    // key at most.
    const std::string prefix = SchemaPrefix(connection());
    const std::string table_name = PhpString(table());
    const std::string column = PhpString(op.columns.empty() ? "" : op.columns.front());
    const std::string replaced = PhpList(op.replaced);
    PrintBlock(out, "if (! @{prefix}hasIndex(@{table}, [@{column}], 'primary')) {\n",
               {{"prefix", prefix}, {"table", table_name}, {"column", column}}, [&] {
                 PrintBlock(out, "if (@{prefix}hasIndex(@{table}, [@{replaced}], 'primary')) {\n",
                            {{"prefix", prefix}, {"table", table_name}, {"replaced", replaced}},
                            [&] { out.Print("$table->dropPrimary();\n"); });
                 out.Print("$table->primary(@{column});\n", {{"column", column}});
               });
  }

  // The column as the model defines it, without its index modifiers: an
  // existing table gets those indexes as operations of their own.
  void AddedColumn(tables::Emitter& out, const tables::AlterOp& op) const {
    const ColumnMethod* column = FindColumn(op.column);
    if (column == nullptr) return PrintStatement(out, "");
    ColumnMethod stripped = WithoutInlineIndexModifiers(*column).column;
    // The fallback variants carry modifiers of their own, so each must be made nullable, or the
    // column would be required on the drivers that use them.
    if (op.nullable) {
      MakeNullable(stripped);
      for (ColumnMethod& fallback : stripped.fallback) MakeNullable(fallback);
    }
    if (op.guarded) return PrintRetryableAddedColumn(out, connection(), table(), op.column, stripped);
    PrintColumn(out, stripped);
  }

  // The rows that hold NULL take the column's default before it is made
  // required. The closure runs before the table's commands, so the update
  // comes first whatever its place: a column the migration renames is
  // still under its old name (`as`).
  void FillNulls(tables::Emitter& out, const std::string& name, const std::string& as) const {
    const ColumnMethod* column = FindColumn(name);
    if (column == nullptr) return;
    // Without a default of exactly one argument there is no value to fill in, and nothing is
    // printed.
    auto fallback = std::ranges::find(column->modifiers, "default", &ColumnModifier::method);
    if (fallback == column->modifiers.end() || fallback->args.size() != 1) return;
    // For a column `views` with default 0 that the same migration renames from `hits`, this
    // updates ['hits' => 0] where hits is null: the default is looked up under the new name, the
    // rows under the old.
    out.Print("@{prefix}getConnection()->table(@{table})->whereNull(@{column})->update([@{column} => @{value}]);\n",
              {{"prefix", SchemaPrefix(connection())},
               {"table", PhpString(table())},
               {"column", PhpString(as)},
               {"value", FormatArg(fallback->args.front())}});
  }

  // The column as it is now, changed in place. Its index modifiers stay
  // out: the index exists already.
  void ChangeLine(tables::Emitter& out, const std::string& name, bool nullable) const {
    const ColumnMethod* column = FindColumn(name);
    if (column == nullptr) return PrintStatement(out, "");
    // Works on a stripped copy, so neither the blueprint nor a later operation on the same column
    // sees the added nullable.
    ColumnMethod changed = WithoutInlineIndexModifiers(*column).column;
    if (nullable) MakeNullable(changed);
    PrintStatement(out, FormatChangeColumn(changed));
  }

  // Does nothing if the modifier is there, so it can be applied to a column the model already has
  // as nullable. Otherwise it goes in front, giving ->nullable()->default(...).
  static void MakeNullable(ColumnMethod& column) {
    if (std::ranges::find(column.modifiers, "nullable", &ColumnModifier::method) == column.modifiers.end()) {
      column.modifiers.insert(column.modifiers.begin(), ColumnModifier{.method = "nullable"});
    }
  }

  const TableBlueprint& blueprint_;
  const TableBlueprint* former_;
};

// The statements of the operations.
PrintLines Statements(const PlanRenderer& renderer, const std::vector<tables::AlterOp>& ops) {
  // Captures both arguments by reference: the list of operations must be a variable that lives
  // until the text is printed, not a temporary. The operations are printed in the order of the
  // list.
  return [&renderer, &ops](tables::Emitter& out) {
    for (const tables::AlterOp& op : ops) renderer.Print(out, op);
  };
}

}  // namespace

// Prints the column as it is given. A caller whose indexes are separate operations has to remove
// the inline index modifiers first, as AddedColumn does.
void PrintRetryableAddedColumn(tables::Emitter& out, std::string_view connection, std::string_view table,
                               std::string_view column_name, const ColumnMethod& column) {
  const std::string prefix = SchemaPrefix(connection);
  const std::string table_name = PhpString(table);
  const std::string quoted = PhpString(column_name);
  PrintBlock(out, "if (! @{prefix}hasColumn(@{table}, @{column})) {\n",
             {{"prefix", prefix}, {"table", table_name}, {"column", quoted}}, [&] { PrintColumn(out, column); });
}

void PrintRetryableAddedIndex(tables::Emitter& out, std::string_view connection, std::string_view table,
                              const IndexDefinition& index) {
  const std::string prefix = SchemaPrefix(connection);
  const std::string table_name = PhpString(table);
  // A named index is looked up by its name, an unnamed one by its list of columns. An unnamed
  // unique index on a and b is thus tested with ['a', 'b'] and 'unique', so a plain index on the
  // same columns does not pass for it.
  const std::string reference = index.name.empty() ? fmt::format("[{}]", PhpList(index.columns)) : PhpString(index.name);
  PrintBlock(out, "if (! @{prefix}hasIndex(@{table}, @{index}@{unique})) {\n",
             {{"prefix", prefix},
              {"table", table_name},
              {"index", reference},
              {"unique", index.unique ? ", 'unique'" : ""}},
             [&] { PrintStatement(out, FormatIndex(index)); });
}

// Looks for the primary key by column and type, since its index name differs between databases.
void PrintRetryableAddedPrimaryKey(tables::Emitter& out, std::string_view connection, std::string_view table,
                                   std::string_view column) {
  const std::string prefix = SchemaPrefix(connection);
  const std::string table_name = PhpString(table);
  const std::string quoted = PhpString(column);
  PrintBlock(out, "if (! @{prefix}hasIndex(@{table}, [@{column}], 'primary')) {\n",
             {{"prefix", prefix}, {"table", table_name}, {"column", quoted}},
             [&] { out.Print("$table->primary(@{column});\n", {{"column", quoted}}); });
}

void PrintRetryableAddedForeignKey(tables::Emitter& out, std::string_view connection, std::string_view table,
                                   const ForeignKeyDefinition& key) {
  // front() of an empty list is undefined, so a key without columns gives an empty name here. Only
  // the first column is compared.
  const std::string column = PhpString(key.columns.empty() ? "" : key.columns.front());
  const std::string prefix = SchemaPrefix(connection);
  const std::string table_name = PhpString(table);
  PrintBlock(out, "if (! in_array([@{column}], array_column(@{prefix}getForeignKeys(@{table}), 'columns'), true)) {\n",
             {{"column", column}, {"prefix", prefix}, {"table", table_name}},
             [&] { PrintStatement(out, FormatForeignKey(key)); });
}

std::string FormatDropIndex(const IndexDefinition& index) {
  tables::Emitter out;
  // Given a list, Laravel derives the index name from the table and the columns; given a string,
  // it takes that as the name. Full text is decided before unique, so an index with both flags is
  // dropped with dropFullText. The result has no line break, which PrintStatement adds.
  out.Print(index.name.empty() ? "$table->@{method}([@{columns}]);" : "$table->@{method}(@{name});",
            {{"method", index.fulltext ? "dropFullText" : index.unique ? "dropUnique" : "dropIndex"},
             {"columns", index.name.empty() ? PhpList(index.columns) : ""},
             {"name", PhpString(index.name)}});
  return out.Take();
}

std::string FormatChangeColumn(const ColumnMethod& column) {
  // Strips the index modifiers itself, so callers may pass a column with or without them. The text
  // ends in ";", which has to go before the call is appended: $table->string('title'); becomes
  // $table->string('title')->change();
  std::string text = FormatColumnMethod(WithoutInlineIndexModifiers(column).column);
  text.pop_back();  // the final ";"
  return text + "->change();";
}

std::string FormatDropForeign(const ForeignKeyDefinition& key) {
  tables::Emitter out;
  // As with indexes, the brackets make the difference: ['user_id'] lets Laravel derive the key's
  // name, while a bare string is taken as the name itself.
  out.Print(key.name.empty() ? "$table->dropForeign([@{column}]);" : "$table->dropForeign(@{name});",
            {{"column", PhpString(key.columns.empty() ? "" : key.columns.front())}, {"name", PhpString(key.name)}});
  return out.Take();
}

StrippedColumn WithoutInlineIndexModifiers(const ColumnMethod& column) {
  StrippedColumn result{.column = column};
  auto strip = [&](ColumnMethod& target) {
    // The assignments are meant: each sets its flag and yields true, which makes erase_if remove
    // the modifier.
    std::erase_if(target.modifiers, [&](const ColumnModifier& modifier) {
      if (modifier.method == "unique") return result.had_unique = true;
      if (modifier.method == "primary") return result.had_primary = true;
      return false;
    });
  };
  // Both calls work on the copy, so the caller's column is unchanged. The flags are shared by the
  // column and its fallbacks: a modifier found in just one of them sets the flag.
  strip(result.column);
  for (ColumnMethod& fallback : result.column.fallback) strip(fallback);
  return result;
}

std::optional<MigrationFile> RenderAlterPlan(const tables::AlterPlan& plan, const TableBlueprint& blueprint,
                                             std::string_view timestamp, const TableBlueprint* former) {
  // Only up() decides whether there is a file; operations in down() alone do not make one.
  if (plan.up.empty()) return std::nullopt;
  const PlanRenderer renderer(blueprint, former);
  // Laravel adds a closure's columns before its renames run: a column that
  // takes a name a rename gives up goes into a second closure, with what
  // follows it.
  auto second = std::ranges::find_if(plan.up, [&](const tables::AlterOp& op) {
    return op.kind == tables::AlterOpKind::kAddColumn &&
           std::ranges::any_of(plan.up, [&](const tables::AlterOp& rename) {
             return rename.kind == tables::AlterOpKind::kRenameColumn && rename.column == op.column;
           });
  });
  // For a plan that renames title to headline, adds a new title and then drops a column, the first
  // closure gets the rename and the second the other two. In a single closure the new title would
  // meet the old one. Both lists are variables because the callbacks below refer to them.
  const std::vector<tables::AlterOp> first_ops(plan.up.begin(), second);
  const std::vector<tables::AlterOp> then_ops(second, plan.up.end());
  const std::vector<tables::AlterOp>& up_ops = then_ops.empty() ? plan.up : first_ops;
  const PrintLines up_statements = Statements(renderer, up_ops);
  const auto with_driver = [&](const std::vector<tables::AlterOp>& ops, const PrintLines& statements) -> PrintLines {
    // `ops` is captured by reference but `statements` by value, since the callers below pass a
    // temporary for it. Each closure sets its own $driver, because a PHP closure does not see the
    // variables of another.
    return [&renderer, &ops, statements, &blueprint](tables::Emitter& out) {
      if (renderer.NeedsDriver(ops)) {
        out.Print("$driver = @{driver};\n\n", {{"driver", SchemaDriverExpression(blueprint.connection)}});
      }
      statements(out);
    };
  };
  const PrintLines up = with_driver(up_ops, up_statements);
  const PrintLines then = with_driver(then_ops, Statements(renderer, then_ops));
  const PrintLines down = plan.down.empty() ? PrintLines([](tables::Emitter& out) {
    out.Print("// Reverse changes manually if needed\n");
  }) : with_driver(plan.down, Statements(renderer, plan.down));
  // `then` is built even without operations, so it is passed on only if there are some; otherwise
  // up() would get an empty second closure.
  return MigrationFile{
      .file_name = MigrationFileName(schema::MigrationKind::kAlter, timestamp, blueprint.table_name),
      .content = AlterText(blueprint.connection, blueprint.table_name, up, down, then_ops.empty() ? nullptr : &then),
      .tables = {blueprint.table_name},
      .type = schema::MigrationKind::kAlter,
  };
}

std::optional<MigrationFile> RenderAlterMigration(const schema::LoadedSchema* schema, TableBlueprint blueprint,
                                                  const compound::Registry* registry,
                                                  const std::vector<lock::SchemaChange>& changes,
                                                  std::string_view timestamp, const FormerTable& former) {
  // Changes that lead to no operation in up() give no file either; RenderAlterPlan sees to that.
  if (changes.empty()) return std::nullopt;
  // The blueprint is a copy of the caller's, so its names can be changed in place. This must
  // happen before planning: the plan takes its keys and indexes from the blueprint, and their
  // names have to be the ones the migration writes.
  ShortenForeignKeyNames(blueprint.table_name, blueprint.foreign_keys);
  ShortenIndexNames(blueprint.table_name, blueprint.indexes);
  return RenderAlterPlan(
      PlanAlterMigration(schema, blueprint, registry, changes, former.snapshot, former.schemas, former.blueprint),
      blueprint, timestamp, former.blueprint);
}

std::optional<TableBlueprint> FormerDroppedTable(const schema::LoadedSchema& schema,
                                                 const lock::SchemaSnapshot* previous,
                                                 const schema::SchemaCollection& schemas,
                                                 const BlueprintContext& context) {
  // Adds the columns that were dropped since the snapshot back to the schema. With nothing to
  // bring back there is no former table.
  std::optional<schema::LoadedSchema> before = tables::WithDroppedColumnsBack(schema, previous);
  if (!before) return std::nullopt;
  TableBlueprint table = SchemaToBlueprint(*before, schemas, context);
  // The names are shortened as in RenderAlterMigration, so an index or key of the former table has
  // the same name in both.
  ShortenForeignKeyNames(table.table_name, table.foreign_keys);
  ShortenIndexNames(table.table_name, table.indexes);
  return table;
}

}  // namespace plivex::generator::laravel
