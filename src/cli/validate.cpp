#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/format.h"
#include "cli/commands.h"
#include "project/load.h"
#include "schema/vocabulary.h"
#include "validation/validate.h"

namespace plivex::cli {
namespace {

// Unlike the validation step of `generate`, every group is validated, an
// unconfigured connection is only a warning, and the per-connection header
// appears only when the project has several connections.
Status RunValidate(const GlobalFlags& flags, std::FILE* out) {
  Result<config::PlivexConfig> config = project::LoadConfig(flags.config);
  if (!config) return Fail(config.error());
  Result<project::ProjectSchemas> project = project::LoadSchemasWithPackages(*config, flags.config);
  if (!project) return Fail(Error::Wrap("loading schemas", project.error()));

  const compound::Registry registry = project::NewRegistry(*config);
  const std::set<std::string> custom_types = registry.TypeNames();
  const std::set<std::string> compound_types = registry.CompoundTypeNames();
  // The groups take the loaded schemas over (nothing reads the collection
  // after this), so the model is never held twice.
  const std::size_t loaded = project->schemas.size();
  std::map<std::string, schema::SchemaCollection> groups =
      project::GroupByConnection(std::move(project->schemas), config->default_connection);

  std::size_t total = 0;
  for (auto& [name, schemas] : groups) {
    const std::optional<config::ConnectionConfig> connection = config->GetConnection(name);
    if (!connection) {
      fmt::print(out, "Warning: schema references unknown connection {}\n", Quote(name));
      continue;
    }
    const std::string driver = schema::NormalizeDriver(connection->driver);
    const std::vector<validation::ValidationError> errors =
        validation::ValidateSchemas(schemas, custom_types, driver, compound_types);
    if (errors.empty()) continue;
    if (config->connections.size() > 1) {
      fmt::print(out, "Connection {} ({}) — {} error(s):\n", Quote(name), driver, errors.size());
    }
    for (const validation::ValidationError& error : errors) fmt::print(out, "  {}\n", error.String());
    total += errors.size();
  }
  if (total > 0) {
    fmt::print(out, "\nFound {} validation error(s):\n", total);
    return Fail(fmt::format("validation failed with {} error(s)", total));
  }
  fmt::print(out, "All {} schemas are valid.\n", loaded);
  return {};
}

}  // namespace

std::unique_ptr<Command> NewValidateCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("validate", "Validate schema definitions",
                                       "Loads and validates all YAML schemas, reporting any errors");
  cmd->set_action([&flags](const Invocation& inv) -> Status { return RunValidate(flags, inv.out); });
  return cmd;
}

}  // namespace plivex::cli
