#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/format.h"
#include "cli/commands.h"
#include "generator/tables/model.h"
#include "json/encode.h"
#include "json/value.h"
#include "project/load.h"

namespace plivex::cli {
namespace {

struct ListOptions {
  std::string kind;
  std::string group;
  std::string connection;
  std::string package;
  bool json = false;
};

// One row of the listing, in table and JSON form alike.
struct SchemaInfo {
  std::string name = {};
  std::string kind = {};
  std::string group = {};
  std::string pkg = {};
  std::string connection = {};
  std::string table = {};
  std::vector<std::string> properties = {};
};

bool Passes(const ListOptions& filter, const SchemaInfo& row) {
  if (!filter.kind.empty() && row.kind != filter.kind) return false;
  if (!filter.group.empty() && row.group != filter.group) return false;
  if (!filter.connection.empty() && row.connection != filter.connection) return false;
  if (filter.package == "-") return row.pkg.empty();
  if (!filter.package.empty() && row.pkg != filter.package) return false;
  return true;
}

SchemaInfo MakeRow(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas,
                   std::string_view default_connection) {
  SchemaInfo row{
      .name = schema.name,
      .kind = schema.GetKind(),
      .group = schema.group,
      .pkg = schema.package,
      .connection = project::EffectiveConnection(schema, default_connection),
  };
  if (row.kind == "enum") {
    row.table = "-";
    for (const schema::EnumValue& value : schema.values) row.properties.push_back(value.GetValue());
  } else {
    // The table the migrations create: for a pivot schema between two
    // schemas that is the join table, not the plural of its name.
    if (row.kind == "object" || row.kind == "pivot") row.table = generator::tables::ModelTableName(schema, schemas);
    row.properties = schema.OrderedProperties();
  }
  return row;
}

Status PrintJson(std::FILE* out, const std::vector<SchemaInfo>& rows) {
  json::Array items;
  for (const SchemaInfo& row : rows) {
    json::Array properties(row.properties.begin(), row.properties.end());
    items.push_back(json::RecordBuilder()
                        .Always("name", row.name)
                        .Always("kind", row.kind)
                        .WhenNotEmpty("group", row.group)
                        .WhenNotEmpty("package", row.pkg)
                        .WhenNotEmpty("connection", row.connection)
                        .WhenNotEmpty("table", row.table)
                        .Always("properties", std::move(properties))
                        .Build());
  }
  Result<std::string> text = json::Encode(json::Value(std::move(items)), json::Indent::kTwoSpaces);
  if (!text) return Fail(Error::Wrap("marshaling JSON", text.error()));
  fmt::print(out, "{}\n", *text);
  return {};
}

// "  " before the first cell and between cells.
std::string TableLine(const std::vector<std::string>& cells) { return fmt::format("  {}\n", fmt::join(cells, "  ")); }

// Widths count bytes, padding counts characters: a non-ASCII value widens
// its column by its byte length.
void PrintTable(std::FILE* out, const std::vector<SchemaInfo>& rows, bool with_connection) {
  struct Column {
    std::string_view title;
    std::string SchemaInfo::*field;
    std::size_t width = 0;
  };
  std::vector<Column> columns = {{"NAME", &SchemaInfo::name}, {"KIND", &SchemaInfo::kind}, {"GROUP", &SchemaInfo::group}};
  if (with_connection) columns.push_back({"CONNECTION", &SchemaInfo::connection});
  columns.push_back({"TABLE", &SchemaInfo::table});
  for (Column& column : columns) {
    column.width = column.title.size();
    for (const SchemaInfo& row : rows) column.width = std::max(column.width, (row.*column.field).size());
  }

  std::vector<std::string> titles, rules;
  for (const Column& column : columns) {
    titles.push_back(PadRight(column.title, column.width));
    rules.push_back(std::string(column.width, '-'));
  }
  titles.push_back("PROPERTIES");
  rules.push_back(std::string(10, '-'));
  fmt::print(out, "{}{}", TableLine(titles), TableLine(rules));
  for (const SchemaInfo& row : rows) {
    std::vector<std::string> cells;
    for (const Column& column : columns) cells.push_back(PadRight(row.*column.field, column.width));
    cells.push_back(fmt::format("{}", fmt::join(row.properties, ", ")));
    fmt::print(out, "{}", TableLine(cells));
  }
  fmt::print(out, "\n{} schema(s) found.\n", rows.size());
}

Status RunList(const GlobalFlags& flags, const ListOptions& options, std::FILE* out) {
  Result<config::PlivexConfig> config = project::LoadConfig(flags.config);
  if (!config) return Fail(config.error());
  Result<project::ProjectSchemas> project = project::LoadSchemasWithPackages(*config, flags.config);
  if (!project) return Fail(Error::Wrap("loading schemas", project.error()));

  std::vector<SchemaInfo> rows;
  for (const auto& [name, schema] : project->schemas) {
    SchemaInfo row = MakeRow(schema, project->schemas, config->default_connection);
    if (Passes(options, row)) rows.push_back(std::move(row));
  }
  std::ranges::stable_sort(rows, [](const SchemaInfo& a, const SchemaInfo& b) {
    return std::tie(a.group, a.name) < std::tie(b.group, b.name);
  });

  if (options.json) return PrintJson(out, rows);
  if (rows.empty()) {
    fmt::print(out, "No schemas found.\n");
    return {};
  }
  PrintTable(out, rows, config->connections.size() >= 2);
  return {};
}

}  // namespace

std::unique_ptr<Command> NewListCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "list", "List schemas", "Lists all schema definitions with their kind, group, connection, and properties");
  auto options = std::make_shared<ListOptions>();
  FlagSet& f = cmd->Flags();
  f.String(&options->kind, "kind", '\0', "", "Filter by schema kind (object, enum, pivot)");
  f.String(&options->group, "group", '\0', "", "Filter by group");
  f.String(&options->connection, "connection", '\0', "", "Filter by connection");
  f.String(&options->package, "package", '\0', "", "Filter by package name (use '-' to match local schemas only)");
  f.Bool(&options->json, "json", '\0', false, "Output as JSON instead of a table");
  cmd->set_action(
      [options, &flags](const Invocation& inv) -> Status { return RunList(flags, *options, inv.out); });
  return cmd;
}

}  // namespace plivex::cli
