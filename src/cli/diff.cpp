/*
 * Runs the diff command: project::Diff works out the changes and this code prints them. A single
 * project gets one list, a workspace one section per project. Pending changes count as success
 * unless --exit-code is given.
 */
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/printing_reporter.h"
#include "cli/root.h"
#include "project/diff.h"
#include "project/project_scope.h"

namespace plivex::cli {
namespace {

struct DiffOptions {
  bool exit_code = false;
};

// One scope's changes; a workspace project's lines stand indented under its
// heading.
void PrintChanges(std::FILE* out, const std::vector<project::DiffChange>& changes, const project::ProjectScope& scope) {
  if (changes.empty()) {
    fmt::print(out, "{}\n", scope.Line("No changes detected."));
    return;
  }
  fmt::print(out, "{}\n\n", scope.Line(fmt::format("Found {} change(s):", changes.size())));
  for (const project::DiffChange& change : changes) {
    fmt::print(out, "{}\n", scope.Line(fmt::format("  {}", project::DescribeChange(change))));
  }
}

Status RunDiff(const GlobalFlags& flags, bool exit_code, std::FILE* out, std::FILE* err) {
  PrintingReporter reporter(out, err);
  Result<project::DiffReport> diff = project::Diff({.config_path = flags.config}, reporter);
  if (!diff) return Fail(diff.error());
  bool pending = !diff->changes.empty();
  // The top-level list is printed only when there are no projects, so a workspace does not also
  // report "No changes detected." above its sections.
  if (diff->projects.empty()) {
    PrintChanges(out, diff->changes, {});
  }
  for (std::size_t i = 0; i < diff->projects.size(); ++i) {
    const project::ProjectDiff& project = diff->projects[i];
    fmt::print(out, "{}=== Project: {} ===\n", i == 0 ? "" : "\n", project.project);
    PrintChanges(out, project.changes, {.workspace_project = project.project});
    // One project with changes is enough, and a later one without changes does not clear it.
    pending = pending || !project.changes.empty();
  }
  // Checked after all output, so the full list is printed even when the command then fails.
  if (pending && exit_code) return Fail(ChangesPendingError());
  return {};
}

}  // namespace

std::unique_ptr<Command> NewDiffCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("diff", "Show schema changes since last generation",
                                       "Compares current schemas against the lock file to show pending changes");
  // The flag set is given a raw pointer to exit_code, so the action holds a copy of the shared
  // pointer to keep the options alive after this function returns.
  auto options = std::make_shared<DiffOptions>();
  cmd->Flags().Bool(&options->exit_code, "exit-code", '\0', false,
                    "Exit with code 1 if changes are pending (like git diff --exit-code)");
  cmd->set_action(
      [options, &flags](const Invocation& inv) -> Status { return RunDiff(flags, options->exit_code, inv.out, inv.err); });
  return cmd;
}

}  // namespace plivex::cli
