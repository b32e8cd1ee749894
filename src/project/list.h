#pragma once

// `List`: a project's schemas with their kind, group, package, connection,
// table and properties, filtered, as data. The `list` command prints them
// as a table or as JSON.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/signals.h"
#include "project/reporter.h"
#include "schema/definition.h"

namespace plivex::project {

// Empty filters let everything through.
struct ListOptions {
  std::string config_path = "plivex.yaml";
  // Looked at between steps; a cancelled call fails with its error.
  const Cancellation* cancel = nullptr;
  std::string kind = {};
  std::string group = {};
  std::string connection = {};
  std::string package = {};  // "-": the project's own schemas only
  // Fill ListItem::properties; a caller that only counts them (from the
  // schemas themselves) saves a list of names per schema.
  bool with_properties = true;
};

struct ListItem {
  std::string name = {};
  std::string kind = {};  // "object", "enum", "pivot", ...
  std::string group = {};
  std::string package = {};
  std::string connection = {};  // the schema's own, else the default
  // The table the migrations create (for a pivot schema between two
  // schemas the join table); "-" for an enum; empty for other kinds.
  std::string table = {};
  // The properties in order; an enum's values.
  std::vector<std::string> properties = {};
};

// One workspace project's schemas.
struct ProjectList {
  std::string project = {};
  // As ListReport's; the connection of a schema that names none is the
  // root's default.
  std::vector<ListItem> items = {};
  // The project has more than one connection (its own, else the root's).
  bool several_connections = false;
};

struct ListReport {
  // Sorted by group, then name.
  std::vector<ListItem> items = {};
  // The configuration has more than one connection.
  bool several_connections = false;
  // Workspace mode: every project, in name order, with its schema set; the
  // root's schemas directory is then not read, and `items` stays empty.
  std::vector<ProjectList> projects = {};
};

// Loads the project and lists the schemas that pass every filter, in
// workspace mode per project. Writes nothing. Errors: the configuration's, "loading schemas: %w", a
// cancellation. Loader warnings go to the reporter as notices.
Result<ListReport> List(const ListOptions& options, Reporter& reporter);

// The items of already loaded schemas that pass the filters of `filter`
// (its other members are not looked at), sorted as ListReport's.
// The table a list shows for a schema: the one the migrations create, "-"
// for an enum, empty for other kinds.
std::string ListedTable(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas);

std::vector<ListItem> ListItems(const schema::SchemaCollection& schemas, const ListOptions& filter,
                               std::string_view default_connection);

}  // namespace plivex::project
