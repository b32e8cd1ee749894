/*
 * Builds the export command, which writes the database design document through project::Export and
 * prints the path it reports.
 */
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/printing_reporter.h"
#include "project/export/export.h"

namespace plivex::cli {

std::unique_ptr<Command> NewExportCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "export", "Export DB設計書 (database design document)",
      "Exports an Excel (.xlsx) database design document (DB設計書) from YAML schemas.\n"
      "\n"
      "The output follows the standard Japanese DB設計書 format:\n"
      "  - Sheet 1: テーブル一覧 (table list with hyperlinks)\n"
      "  - Per-table sheets: column definitions, indexes, FK constraints");
  // Shared with the action, since the output flag writes into this object after the function has
  // returned.
  auto options = std::make_shared<project::ExportOptions>();
  cmd->Flags().String(&options->output, "output", 'o', "database/plivex/db-design.xlsx", "Output file path");
  cmd->set_action([options, &flags](const Invocation& inv) -> Status {
    // Read when the action runs, because the flags are not parsed yet while the command is being
    // built.
    options->config_path = flags.config;
    PrintingReporter reporter(inv.out, inv.err);
    Result<project::ExportReport> exported = project::Export(*options, reporter);
    if (!exported) return Fail(exported.error());
    fmt::print(inv.out, "DB設計書: {}\n", exported->path);
    return {};
  });
  return cmd;
}

}  // namespace plivex::cli
