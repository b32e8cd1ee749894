#include "project/validate.h"

#include <map>
#include <set>
#include <utility>

#include "project/load.h"
#include "schema/vocabulary.h"

namespace plivex::project {

std::size_t ValidateReport::FindingCount() const {
  std::size_t total = 0;
  for (const ConnectionValidation& connection : connections) total += connection.findings.size();
  return total;
}

Result<ValidateReport> Validate(const ValidateOptions& options, Reporter& reporter) {
  const Cancellation* cancel = options.cancel;
  Result<LoadedProject> loaded = LoadProject(options.config_path, reporter, cancel);
  if (!loaded) return Fail(loaded.error());
  const config::PlivexConfig* config = &loaded->config;
  ProjectSchemas* project = &loaded->project;

  const compound::Registry registry = NewRegistry(*config);
  const std::set<std::string> custom_types = registry.TypeNames();
  const std::set<std::string> compound_types = registry.CompoundTypeNames();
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
      entry.known = false;
      continue;
    }
    entry.driver = schema::NormalizeDriver(connection->driver);
    entry.findings = ValidateSchemasReporting(schemas, custom_types, entry.driver, compound_types, reporter);
  }
  return report;
}

}  // namespace plivex::project
