/*
 * Lists a project's schemas as text tables or as one JSON array. NewListCmd ties the command's
 * flags to a shared ListFlags, and its action passes them to RunList once the command is invoked.
 * RunList adds the configuration path, gets the report from project::List and hands it to
 * PrintJson or, for text, to PrintRows, once per project in a workspace. Filtering is left to
 * project::List; the code here only formats what comes back.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/format.h"
#include "cli/commands.h"
#include "cli/printing_reporter.h"
#include "json/encode.h"
#include "json/value.h"
#include "project/list.h"

namespace plivex::cli {
namespace {

struct ListFlags {
  project::ListOptions options;
  bool json = false;
};

// A workspace's items name their project first.
void AddJsonItems(json::Array& items, const std::vector<project::ListItem>& rows, const std::string& project) {
  for (const project::ListItem& row : rows) {
    json::Array properties(row.properties.begin(), row.properties.end());
    items.push_back(json::RecordBuilder()
                        .WhenNotEmpty("project", project)
                        .Always("name", row.name)
                        .Always("kind", row.kind)
                        .WhenNotEmpty("group", row.group)
                        .WhenNotEmpty("package", row.package)
                        .WhenNotEmpty("connection", row.connection)
                        .WhenNotEmpty("table", row.table)
                        .Always("properties", std::move(properties))
                        .Build());
  }
}

// Encodes the whole array before printing, so a failed encoding returns an error and writes
// nothing to `out`.
Status PrintJson(std::FILE* out, const project::ListReport& report) {
  json::Array items;
  AddJsonItems(items, report.items, "");
  // Workspace items join the same flat array, so their "project" key is what tells equal schema
  // names apart.
  for (const project::ProjectList& project : report.projects) AddJsonItems(items, project.items, project.project);
  Result<std::string> text = json::Encode(json::Value(std::move(items)), json::Indent::kTwoSpaces);
  if (!text) return Fail(Error::Wrap("marshaling JSON", text.error()));
  fmt::print(out, "{}\n", *text);
  return {};
}

// "  " before the first cell and between cells.
std::string TableLine(const std::vector<std::string>& cells) { return fmt::format("  {}\n", fmt::join(cells, "  ")); }

// Widths count bytes, padding counts characters: a non-ASCII value widens
// its column by its byte length.
void PrintTable(std::FILE* out, const std::vector<project::ListItem>& rows, bool with_connection) {
  struct Column {
    std::string_view title;
    // A pointer to member lets the same loops measure and print each column, whichever field it
    // shows.
    std::string project::ListItem::*field;
    std::size_t width = 0;
  };
  std::vector<Column> columns = {{"NAME", &project::ListItem::name}, {"KIND", &project::ListItem::kind}, {"GROUP", &project::ListItem::group}};
  if (with_connection) columns.push_back({"CONNECTION", &project::ListItem::connection});
  columns.push_back({"TABLE", &project::ListItem::table});
  for (Column& column : columns) {
    // Starting from the title keeps a column of short or empty values as wide as its heading: for
    // the names "Post" and "PostStatus", NAME goes from 4 to 10.
    column.width = column.title.size();
    for (const project::ListItem& row : rows) column.width = std::max(column.width, (row.*column.field).size());
  }

  std::vector<std::string> titles, rules;
  for (const Column& column : columns) {
    titles.push_back(PadRight(column.title, column.width));
    rules.push_back(std::string(column.width, '-'));
  }
  // PROPERTIES comes last and is neither measured nor padded, so a long list runs past its rule,
  // which is just the title's 10 characters.
  titles.push_back("PROPERTIES");
  rules.push_back(std::string(10, '-'));
  fmt::print(out, "{}{}", TableLine(titles), TableLine(rules));
  for (const project::ListItem& row : rows) {
    std::vector<std::string> cells;
    for (const Column& column : columns) cells.push_back(PadRight(row.*column.field, column.width));
    cells.push_back(fmt::format("{}", fmt::join(row.properties, ", ")));
    fmt::print(out, "{}", TableLine(cells));
  }
  fmt::print(out, "\n{} schema(s) found.\n", rows.size());
}

void PrintRows(std::FILE* out, const std::vector<project::ListItem>& rows, bool with_connection) {
  if (rows.empty()) {
    fmt::print(out, "No schemas found.\n");
    return;
  }
  PrintTable(out, rows, with_connection);
}

// Takes the options by value, so setting the configuration path leaves the shared flags unchanged.
Status RunList(const GlobalFlags& flags, project::ListOptions options, bool json, std::FILE* out, std::FILE* err) {
  options.config_path = flags.config;
  PrintingReporter reporter(out, err);
  Result<project::ListReport> report = project::List(options, reporter);
  if (!report) return Fail(report.error());
  // Comes before the check for an empty report, so "No schemas found." never lands in the JSON
  // output.
  if (json) return PrintJson(out, *report);
  if (report->projects.empty()) {
    PrintRows(out, report->items, report->several_connections);
    return {};
  }
  // Each project gets its own table, with its own widths, connection column and count; a blank
  // line precedes every heading but the first.
  for (std::size_t i = 0; i < report->projects.size(); ++i) {
    const project::ProjectList& project = report->projects[i];
    fmt::print(out, "{}=== Project: {} ===\n", i == 0 ? "" : "\n", project.project);
    PrintRows(out, project.items, project.several_connections);
  }
  return {};
}

}  // namespace

std::unique_ptr<Command> NewListCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "list", "List schemas", "Lists all schema definitions with their kind, group, connection, and properties");
  // The flag set is given raw pointers into this object. The action's copy of the shared pointer
  // keeps it alive after this function returns.
  auto flags_of_list = std::make_shared<ListFlags>();
  project::ListOptions* options = &flags_of_list->options;
  FlagSet& f = cmd->Flags();
  f.String(&options->kind, "kind", '\0', "", "Filter by schema kind (object, enum, pivot)");
  f.String(&options->group, "group", '\0', "", "Filter by group");
  f.String(&options->connection, "connection", '\0', "", "Filter by connection");
  f.String(&options->package, "package", '\0', "", "Filter by package name (use '-' to match local schemas only)");
  f.Bool(&flags_of_list->json, "json", '\0', false, "Output as JSON instead of a table");
  // `flags` is captured by reference and read only when the action runs, so the caller's
  // GlobalFlags must outlive the command.
  cmd->set_action([flags_of_list, &flags](const Invocation& inv) -> Status {
    return RunList(flags, flags_of_list->options, flags_of_list->json, inv.out, inv.err);
  });
  return cmd;
}

}  // namespace plivex::cli
