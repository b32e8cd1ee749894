/*
 * Builds the schema list as data, in one of two ways chosen by the configuration. A workspace
 * gives one list per project, any other configuration a single list, and both go through ListItems
 * with the same filters. There the schemas are filtered, then sorted as pointers, and only then
 * turned into items. The items hold their own strings, so a report outlives the schemas loaded for
 * it.
 */
#include "project/list.h"

#include <algorithm>
#include <tuple>

#include "project/load.h"
#include "project/workspace.h"
#include "schema/rules.h"

namespace plivex::project {
namespace {

// A schema must pass every filter that is set. The connection is passed in already resolved, so
// filtering by the default connection also finds schemas that name none.
bool Passes(const ListOptions& filter, const schema::LoadedSchema& schema, std::string_view connection) {
  if (!filter.kind.empty() && schema.GetKind() != filter.kind) return false;
  if (!filter.group.empty() && schema.group != filter.group) return false;
  if (!filter.connection.empty() && connection != filter.connection) return false;
  // Tested before the plain comparison, which would look for a package literally named "-".
  // Returning here skips no other filter, since package is the last one.
  if (filter.package == "-") return schema.package.empty();
  if (!filter.package.empty() && schema.package != filter.package) return false;
  return true;
}

ListItem MakeItem(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas,
                  std::string_view default_connection, bool with_properties) {
  ListItem item{
      .name = schema.name,
      .kind = schema.GetKind(),
      .group = schema.group,
      .package = schema.package,
      .connection = std::string(schema::EffectiveConnection(schema, default_connection)),
  };
  // Filled before the early return, so a caller that declines properties still gets the table.
  item.table = ListedTable(schema, schemas);
  if (!with_properties) return item;
  if (schema::SchemaKindOf(item.kind) == schema::SchemaKind::kEnum) {
    for (const schema::EnumValue& value : schema.values) item.properties.push_back(value.GetValue());
  } else {
    item.properties = schema.OrderedProperties();
  }
  return item;
}

}  // namespace

Result<ListReport> List(const ListOptions& options, Reporter& reporter) {
  const Cancellation* cancel = options.cancel;
  if (Status going = CheckCancelled(cancel); !going) return Fail(going.error());
  Result<config::PlivexConfig> read = LoadConfig(options.config_path);
  if (!read) return Fail(read.error());
  // Must be decided before LoadProject, which takes the configuration over by move; from then on
  // it is read from the loaded project.
  if (read->IsWorkspace()) {
    // A workspace's projects are made of its schema sets, not of the root's
    // schemas directory.
    ListReport report;
    Status listed = ForEachWorkspaceProject(
        *read, reporter, cancel,
        [&](const std::string& name, const config::PlivexConfig& settings, const schema::SchemaCollection& schemas) {
          report.projects.push_back({.project = name,
                                     .items = ListItems(schemas, options, settings.default_connection),
                                     .several_connections = settings.connections.size() >= 2});
          return Status{};
        });
    if (!listed) return Fail(listed.error());
    return report;
  }
  Result<LoadedProject> loaded = LoadProject(std::move(*read), options.config_path, reporter, cancel);
  if (!loaded) return Fail(loaded.error());
  const config::PlivexConfig* config = &loaded->config;
  ProjectSchemas* project = &loaded->project;

  return ListReport{.items = ListItems(project->schemas, options, config->default_connection),
                    .several_connections = config->connections.size() >= 2};
}

std::vector<ListItem> ListItems(const schema::SchemaCollection& schemas, const ListOptions& filter,
                               std::string_view default_connection) {
  // Filtered and sorted before the items are made, so that a list of
  // thousands builds each item once and moves none.
  std::vector<const schema::LoadedSchema*> passing;
  // The pointers refer into the caller's collection, which must stay unchanged until the items are
  // made.
  for (const auto& [name, schema] : schemas) {
    if (Passes(filter, schema, schema::EffectiveConnection(schema, default_connection))) passing.push_back(&schema);
  }
  // Group decides first, then name: group "a", name "z" comes before group "b", name "a", and
  // schemas without a group come first.
  std::ranges::stable_sort(passing, [](const schema::LoadedSchema* a, const schema::LoadedSchema* b) {
    return std::tie(a->group, a->name) < std::tie(b->group, b->name);
  });
  std::vector<ListItem> items;
  items.reserve(passing.size());
  for (const schema::LoadedSchema* schema : passing) {
    items.push_back(MakeItem(*schema, schemas, default_connection, filter.with_properties));
  }
  return items;
}

}  // namespace plivex::project
