#include <fmt/format.h>

#include "base/format.h"
#include "cli/commands.h"
#include "cli/printing_reporter.h"
#include "project/project_scope.h"
#include "project/validate.h"

namespace plivex::cli {
namespace {

// The findings of one scope's connections; a workspace project's lines
// stand indented under its heading.
void PrintConnections(std::FILE* out, const std::vector<project::ConnectionValidation>& connections,
                      bool several_connections, const project::ProjectScope& scope) {
  for (const project::ConnectionValidation& connection : connections) {
    if (!connection.known) {
      fmt::print(out, "Warning: schema references unknown connection {}\n", Quote(connection.connection));
      continue;
    }
    if (connection.findings.empty()) continue;
    if (several_connections) {
      fmt::print(out, "{}\n",
                 scope.Line(fmt::format("Connection {} ({}) — {} error(s):", Quote(connection.connection),
                                        connection.driver, connection.findings.size())));
    }
    for (const validation::ValidationError& error : connection.findings) {
      fmt::print(out, "{}\n", scope.Line(fmt::format("  {}", error.String())));
    }
  }
}

// Unlike the validation step of `generate`, every group is validated, an
// unconfigured connection is only a warning, and the per-connection header
// appears only when the project has several connections. A workspace's
// projects are validated as `generate` validates them, each under its
// heading.
Status RunValidate(const GlobalFlags& flags, std::FILE* out, std::FILE* err) {
  PrintingReporter reporter(out, err);
  Result<project::ValidateReport> report = project::Validate({.config_path = flags.config}, reporter);
  if (!report) return Fail(report.error());
  PrintConnections(out, report->connections, report->several_connections, {});
  for (std::size_t i = 0; i < report->projects.size(); ++i) {
    const project::ProjectValidation& project = report->projects[i];
    const project::ProjectScope scope{.workspace_project = project.project};
    fmt::print(out, "{}=== Project: {} ===\n", i == 0 ? "" : "\n", project.project);
    PrintConnections(out, project.connections, project.several_connections, scope);
    if (project.FindingCount() == 0) {
      fmt::print(out, "{}\n", scope.Line(fmt::format("All {} schemas are valid.", project.schemas)));
    }
  }
  if (const std::size_t total = report->FindingCount(); total > 0) {
    fmt::print(out, "\nFound {} validation error(s):\n", total);
    return Fail(fmt::format("validation failed with {} error(s)", total));
  }
  if (!report->projects.empty()) {
    fmt::print(out, "\nAll {} workspace projects are valid.\n", report->projects.size());
    return {};
  }
  fmt::print(out, "All {} schemas are valid.\n", report->schemas);
  return {};
}

}  // namespace

std::unique_ptr<Command> NewValidateCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("validate", "Validate schema definitions",
                                       "Loads and validates all YAML schemas, reporting any errors");
  cmd->set_action([&flags](const Invocation& inv) -> Status { return RunValidate(flags, inv.out, inv.err); });
  return cmd;
}

}  // namespace plivex::cli
