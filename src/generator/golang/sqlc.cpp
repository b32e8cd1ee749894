#include "generator/golang/sqlc.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "generator/golang/domain.h"
#include "generator/golang/generate.h"
#include "generator/golang/names.h"
#include "dialect/dialect.h"
#include "generator/tables/emitter.h"
#include "generator/tables/model.h"
#include "naming/naming.h"
#include "schema/options.h"

namespace plivex::generator::golang {
namespace {

using schema::LoadedSchema;

// The statement being written: its dialect and the number of its last
// placeholder.
class Dialect {
 public:
  explicit Dialect(const dialect::Dialect& dialect) : dialect_(dialect) {}

  std::string Identifier(std::string_view name) const { return dialect::QuoteIdentifier(name, dialect_); }

  // The next placeholder of the statement being written.
  std::string Placeholder() { return dialect::Placeholder(dialect_, ++placeholders_); }
  // Every statement numbers its PostgreSQL placeholders from 1.
  void NextStatement() { placeholders_ = 0; }

  std::string_view Now() const { return dialect::CurrentTime(dialect_); }

  std::string InsertDefaults(std::string_view table) const {
    return fmt::format("INSERT INTO {}{};", Identifier(table),
                       dialect_.rules().empty_insert);
  }

 private:
  const dialect::Dialect& dialect_;
  int placeholders_ = 0;
};

std::string Where(bool condition, std::string_view text) { return condition ? std::string(text) : ""; }

struct Query {
  std::string name;
  std::string kind;  // sqlc's result kind: one, many or exec
  std::string sql;
};

std::vector<Query> Queries(const LoadedSchema& schema, std::string_view table_name,
                           const std::vector<std::string>& columns, Dialect& d) {
  const std::string name = GoTypeName(schema.name);
  const std::string table = d.Identifier(table_name);
  const bool has_id = schema::HasAutoID(schema.options);
  const bool soft_delete = schema::HasSoftDelete(schema.options);
  const bool timestamps = schema::HasTimestamps(schema.options);
  const std::string id = d.Identifier("id");
  const std::string deleted_at = d.Identifier("deleted_at");
  std::vector<Query> queries;

  if (has_id) {
    d.NextStatement();
    queries.push_back({"Get" + name + "ByID", "one",
                       fmt::format("SELECT * FROM {} WHERE {} = {}{};", table, id, d.Placeholder(),
                                   Where(soft_delete, " AND " + deleted_at + " IS NULL"))});
  }

  // Newest first; without timestamps the id is the nearest stand-in, and a
  // table with neither keeps the engine's order.
  std::string order;
  if (timestamps) {
    order = " ORDER BY " + d.Identifier("created_at") + " DESC";
  } else if (has_id) {
    order = " ORDER BY " + id + " DESC";
  }
  queries.push_back({"List" + GoTypeName(naming::Pluralize(schema.name)), "many",
                     fmt::format("SELECT * FROM {}{}{};", table,
                                 Where(soft_delete, " WHERE " + deleted_at + " IS NULL"), order)});

  d.NextStatement();
  std::vector<std::string> names, values, assignments;
  for (const std::string& column : columns) {
    names.push_back(d.Identifier(column));
    values.push_back(d.Placeholder());
    assignments.push_back(names.back() + " = " + values.back());
  }
  queries.push_back({"Create" + name, "exec",
                     columns.empty() ? d.InsertDefaults(table_name)
                                     : fmt::format("INSERT INTO {} ({})\nVALUES ({});", table,
                                                   fmt::join(names, ", "), fmt::join(values, ", "))});

  if (!has_id) return queries;
  const std::string updated_now = fmt::format("{} = {}", d.Identifier("updated_at"), d.Now());
  if (timestamps) assignments.push_back(updated_now);
  if (!assignments.empty()) {
    // The placeholders of the SET list were numbered while building the insert.
    queries.push_back({"Update" + name, "exec",
                       fmt::format("UPDATE {} SET {} WHERE {} = {};", table, fmt::join(assignments, ", "), id,
                                   d.Placeholder())});
  }

  d.NextStatement();
  if (soft_delete) {
    queries.push_back({"SoftDelete" + name, "exec",
                       fmt::format("UPDATE {} SET {} = {}{} WHERE {} = {};", table, deleted_at, d.Now(),
                                   Where(timestamps, ", " + updated_now), id, d.Placeholder())});
  } else {
    queries.push_back(
        {"Delete" + name, "exec", fmt::format("DELETE FROM {} WHERE {} = {};", table, id, d.Placeholder())});
  }
  return queries;
}

}  // namespace

std::vector<std::string> SqlcColumns(const LoadedSchema& schema, const GoGenerateOptions& options) {
  std::vector<std::string> columns;
  const bool pivot = schema.Kind() == schema::SchemaKind::kPivot;
  for (const auto& [target, column] : PivotKeyColumns(schema)) columns.push_back(column);
  for (const std::string& name : schema.OrderedProperties()) {
    const schema::PropertyDefinition& property = schema.properties.at(name);
    if (property.IsTranslatable() && options.emit_translations) continue;
    if (property.Type() == schema::PropertyType::kAssociation) {
      if (pivot && !property.target.empty() && PivotForContains(schema, property.target)) continue;
      if (!tables::IsOwningBelongsTo(property)) continue;
      columns.push_back(schema::ForeignKeyColumn(name, property));
      continue;
    }
    if (property.Type() == schema::PropertyType::kFile) continue;
    columns.push_back(naming::ToColumnName(name));
  }
  return columns;
}

std::string SqlcQueriesPath(const LoadedSchema& schema, const GoGenerateOptions& options) {
  return options.sqlc_dir + "/" + naming::ToSnakeCase(schema.name) + ".sql";
}

GeneratedFile GenerateSqlcQueries(const LoadedSchema& schema, const schema::SchemaCollection& schemas,
                                  const GoGenerateOptions& options) {
  Dialect dialect(options.dialect);
  tables::Emitter out;
  out.Print("-- Code generated by plivex. DO NOT EDIT.\n");
  const std::string table = tables::ModelTableName(schema, schemas);
  for (const Query& query : Queries(schema, table, SqlcColumns(schema, options), dialect)) {
    out.Print("\n-- name: @{name} :@{kind}\n@{sql}\n", {{"name", query.name}, {"kind", query.kind}, {"sql", query.sql}});
  }
  // A soft-deleting file ends its last query with an empty line, as every
  // query before it does; the hard delete ends the file at its line feed.
  out.PrintIf(schema::HasSoftDelete(schema.options), "\n");
  return GeneratedFile{
      .path = SqlcQueriesPath(schema, options),
      .content = out.Take(),
  };
}

std::vector<std::string> SqlcQueryNames(const LoadedSchema& schema, const GoGenerateOptions& options) {
  Dialect dialect(options.dialect);
  std::vector<std::string> names;
  for (Query& query : Queries(schema, "", SqlcColumns(schema, options), dialect)) {
    names.push_back(std::move(query.name));
  }
  return names;
}

}  // namespace plivex::generator::golang
