#include "cli/commands.h"

namespace plivex::cli {
namespace {

struct ExportOptions {
  std::string output;
};

}  // namespace

std::unique_ptr<Command> NewExportCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "export", "Export DB設計書 (database design document)",
      "Exports an Excel (.xlsx) database design document (DB設計書) from YAML schemas.\n"
      "\n"
      "The output follows the standard Japanese DB設計書 format:\n"
      "  - Sheet 1: テーブル一覧 (table list with hyperlinks)\n"
      "  - Per-table sheets: column definitions, indexes, FK constraints");
  auto options = std::make_shared<ExportOptions>();
  cmd->Flags().String(&options->output, "output", 'o', "database/plivex/db-design.xlsx", "Output file path");
  cmd->set_action([options](const Invocation& inv) -> Status { return NotAvailable(inv.command.Path()); });
  return cmd;
}

}  // namespace plivex::cli
