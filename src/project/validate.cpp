/*
 * Checks schemas against the rules of the connections they are generated for and returns the
 * findings as data. After reading the configuration, Validate takes one of two roads: a workspace
 * goes to ValidateWorkspace, which checks a project's whole collection under each of its
 * connections, while a single project has its schemas split by connection and each group checked
 * once. Both roads take the custom and compound type names from one registry of the root
 * configuration before they validate. A failed load or a cancellation drops the partial report and
 * comes back as the error.
 */
#include "project/validate.h"

#include <map>
#include <set>
#include <utility>

#include "project/load.h"
#include "project/workspace.h"
#include "schema/vocabulary.h"

namespace plivex::project {

namespace {

std::size_t CountFindings(const std::vector<ConnectionValidation>& connections) {
  std::size_t total = 0;
  for (const ConnectionValidation& connection : connections) total += connection.findings.size();
  return total;
}

Result<ValidateReport> ValidateWorkspace(const config::PlivexConfig& config, Reporter& reporter,
                                         const Cancellation* cancel) {
  const compound::Registry registry = NewRegistry(config);
  const std::set<std::string> custom_types = registry.TypeNames();
  const std::set<std::string> compound_types = registry.CompoundTypeNames();
  ValidateReport report;
  Status validated = ForEachWorkspaceProject(
      config, reporter, cancel,
      [&](const std::string& name, const config::PlivexConfig& settings, const schema::SchemaCollection& schemas) {
        const std::map<std::string, config::ConnectionConfig> connections =
            WorkspaceValidationConnections(config, settings);
        // The reference stays valid while the connections are added, because the next project is
        // appended only by a later call of this visitor.
        ProjectValidation& project = report.projects.emplace_back(ProjectValidation{
            .project = name, .schemas = schemas.size(), .several_connections = connections.size() > 1});
        for (const auto& [connection, settings_of] : connections) {
          ConnectionValidation& entry = project.connections.emplace_back(
              ConnectionValidation{.connection = connection, .driver = schema::NormalizeDriver(settings_of.driver)});
          // The whole collection is checked again for each connection, so one fault in a schema
          // can count once per connection in FindingCount.
          entry.findings = ValidateSchemasReporting(schemas, custom_types, entry.driver, compound_types, reporter);
        }
        return Status{};
      });
  if (!validated) return Fail(validated.error());
  return report;
}

}  // namespace

std::size_t ProjectValidation::FindingCount() const { return CountFindings(connections); }

// Validate fills either `connections` or `projects`, so one of the two sums is zero: two projects
// with 2 and 3 findings give 0 + 2 + 3 = 5.
std::size_t ValidateReport::FindingCount() const {
  std::size_t total = CountFindings(connections);
  for (const ProjectValidation& project : projects) total += project.FindingCount();
  return total;
}

Result<ValidateReport> Validate(const ValidateOptions& options, Reporter& reporter) {
  const Cancellation* cancel = options.cancel;
  if (Status going = CheckCancelled(cancel); !going) return Fail(going.error());
  Result<config::PlivexConfig> read = LoadConfig(options.config_path);
  if (!read) return Fail(read.error());
  // A workspace's projects are made of its schema sets, not of the root's
  // schemas directory.
  if (read->IsWorkspace()) return ValidateWorkspace(*read, reporter, cancel);
  // The configuration is given up to LoadProject here, so from now on it has to be read through
  // `loaded`, not `read`.
  Result<LoadedProject> loaded = LoadProject(std::move(*read), options.config_path, reporter, cancel);
  if (!loaded) return Fail(loaded.error());
  const config::PlivexConfig* config = &loaded->config;
  ProjectSchemas* project = &loaded->project;

  const compound::Registry registry = NewRegistry(*config);
  const std::set<std::string> custom_types = registry.TypeNames();
  const std::set<std::string> compound_types = registry.CompoundTypeNames();
  // The schemas must be counted here, before the collection is moved into the groups.
  ValidateReport report{.schemas = project->schemas.size(), .several_connections = config->connections.size() > 1};
  // The groups take the loaded schemas over (nothing reads the collection
  // after this), so the model is never held twice.
  std::map<std::string, schema::SchemaCollection> groups =
      GroupByConnection(std::move(project->schemas), config->default_connection);
  for (auto& [name, schemas] : groups) {
    if (Status going = CheckCancelled(cancel); !going) return Fail(going.error());
    ConnectionValidation& entry = report.connections.emplace_back(ConnectionValidation{.connection = name});
    const std::optional<config::ConnectionConfig> connection = config->GetConnection(name);
    if (!connection) {
      // The entry stays in the report with an empty driver and no findings, so the caller can
      // still name the connection, and the remaining groups are still checked.
      entry.known = false;
      continue;
    }
    entry.driver = schema::NormalizeDriver(connection->driver);
    entry.findings = ValidateSchemasReporting(schemas, custom_types, entry.driver, compound_types, reporter);
  }
  return report;
}

}  // namespace plivex::project
