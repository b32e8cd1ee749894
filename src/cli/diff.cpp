#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/printing_reporter.h"
#include "cli/root.h"
#include "project/diff.h"

namespace plivex::cli {
namespace {

struct DiffOptions {
  bool exit_code = false;
};

Status RunDiff(const GlobalFlags& flags, bool exit_code, std::FILE* out, std::FILE* err) {
  PrintingReporter reporter(out, err);
  Result<project::DiffReport> diff = project::Diff({.config_path = flags.config}, reporter);
  if (!diff) return Fail(diff.error());
  if (diff->changes.empty()) {
    fmt::print(out, "No changes detected.\n");
    return {};
  }
  fmt::print(out, "Found {} change(s):\n\n", diff->changes.size());
  for (const project::DiffChange& change : diff->changes) fmt::print(out, "  {}\n", project::DescribeChange(change));
  if (exit_code) return Fail(ChangesPendingError());
  return {};
}

}  // namespace

std::unique_ptr<Command> NewDiffCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("diff", "Show schema changes since last generation",
                                       "Compares current schemas against the lock file to show pending changes");
  auto options = std::make_shared<DiffOptions>();
  cmd->Flags().Bool(&options->exit_code, "exit-code", '\0', false,
                    "Exit with code 1 if changes are pending (like git diff --exit-code)");
  cmd->set_action(
      [options, &flags](const Invocation& inv) -> Status { return RunDiff(flags, options->exit_code, inv.out, inv.err); });
  return cmd;
}

}  // namespace plivex::cli
