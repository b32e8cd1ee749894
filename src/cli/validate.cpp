#include <fmt/format.h>

#include "base/format.h"
#include "cli/commands.h"
#include "cli/printing_reporter.h"
#include "project/validate.h"

namespace plivex::cli {
namespace {

// Unlike the validation step of `generate`, every group is validated, an
// unconfigured connection is only a warning, and the per-connection header
// appears only when the project has several connections.
Status RunValidate(const GlobalFlags& flags, std::FILE* out, std::FILE* err) {
  PrintingReporter reporter(out, err);
  Result<project::ValidateReport> report = project::Validate({.config_path = flags.config}, reporter);
  if (!report) return Fail(report.error());
  for (const project::ConnectionValidation& connection : report->connections) {
    if (!connection.known) {
      fmt::print(out, "Warning: schema references unknown connection {}\n", Quote(connection.connection));
      continue;
    }
    if (connection.findings.empty()) continue;
    if (report->several_connections) {
      fmt::print(out, "Connection {} ({}) — {} error(s):\n", Quote(connection.connection), connection.driver,
                 connection.findings.size());
    }
    for (const validation::ValidationError& error : connection.findings) fmt::print(out, "  {}\n", error.String());
  }
  if (const std::size_t total = report->FindingCount(); total > 0) {
    fmt::print(out, "\nFound {} validation error(s):\n", total);
    return Fail(fmt::format("validation failed with {} error(s)", total));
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
