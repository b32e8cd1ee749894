#include <fmt/format.h>

#include "base/fs.h"
#include "base/path.h"
#include "cli/commands.h"
#include "generator/excel/excel.h"
#include "project/load.h"
#include "schema/loader.h"

namespace plivex::cli {
namespace {

struct ExportOptions {
  std::string output;
};

Status RunExport(const GlobalFlags& flags, const ExportOptions& options, std::FILE* out) {
  Result<config::PlivexConfig> config = project::LoadConfig(flags.config);
  if (!config) return Fail(config.error());
  Result<std::vector<config::ResolvedPackage>> packages = config->ResolvePackages(Dir(flags.config));
  if (!packages) return Fail(Error::Wrap("resolving packages", packages.error()));
  Result<schema::SchemaCollection> schemas =
      schema::LoadAllSchemas(config->schemas_dir, project::PackageSources(*packages));
  if (!schemas) return Fail(Error::Wrap("loading schemas", schemas.error()));
  const compound::Registry registry = project::NewRegistry(*config);

  Result<std::string> bytes = generator::excel::Build(*schemas, *config, registry);
  if (!bytes) return Fail(Error::Wrap("building Excel", bytes.error()));

  if (Status made = MkdirAll(Dir(options.output), 0755); !made) {
    return Fail(Error::Wrap("creating output directory", made.error()));
  }
  // A reader of the old file, or of the path while we write, sees a whole
  // workbook or none: a half-written one would open with a repair prompt.
  if (Status written = AtomicWriteFile(options.output, *bytes, {.temp_pattern = ".db-design-*.tmp"}); !written) {
    return Fail(Error::Wrap(fmt::format("writing {}", options.output), written.error()));
  }
  fmt::print(out, "DB設計書: {}\n", options.output);
  return {};
}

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
  cmd->set_action(
      [options, &flags](const Invocation& inv) -> Status { return RunExport(flags, *options, inv.out); });
  return cmd;
}

}  // namespace plivex::cli
