/*
 * Prints a Markdown report on the plans and debugs of a project and changes nothing. RunStatus
 * picks a backend from the configuration, reads the two index files and both lists, warns about
 * unreadable items, and then prints the indexes, a section for each active item and the totals.
 * The items come from the backend, but the indexes come from the working directory, so the two can
 * describe different folders. The report goes to one stream and the warnings to the other, so the
 * report can be piped or compared exactly.
 */
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/path.h"
#include "base/unicode.h"
#include "cli/commands.h"
#include "config/config.h"
#include "workflow/backend.h"

namespace plivex::cli {
namespace {

constexpr std::string_view kDash = "—";
constexpr std::string_view kCheck = "✓";

// These lists decide which items get a section, while the functions below choose its label and
// command by status. A status added here alone would be printed with a dash as its suggested
// command, so extend both together.
const std::vector<std::string> kActivePlanStatuses = {"approved", "implementing"};
const std::vector<std::string> kActiveDebugStatuses = {"investigating", "fixing", "verifying", "resolved"};

std::string ValueOrDash(const std::string& value) {
  // Trimming serves the test only: a value of blanks becomes a dash, but " a " is printed with its
  // spaces.
  return TrimSpace(value).empty() ? std::string(kDash) : value;
}

std::string_view Mark(bool present) { return present ? kCheck : kDash; }

std::string SuggestedPlanCommand(std::string_view status) {
  if (status == "approved") return "/mcp__plivex__execute";
  if (status == "implementing") return "/mcp__plivex__execute or /mcp__plivex__resume";
  return std::string(kDash);
}

struct DebugPhase {
  std::string_view status;
  std::string_view label;
};

// The statuses match kActiveDebugStatuses, so a debug that is printed finds its label here and the
// dash remains a fallback.
constexpr std::array<DebugPhase, 4> kDebugPhases = {{
    {"investigating", "Forming/testing hypotheses"},
    {"fixing", "Implementing fix"},
    {"verifying", "Running tests + writing regression test"},
    {"resolved", "Fix verified locally, awaiting push"},
}};

std::string DebugPhaseLabel(std::string_view status) {
  for (const DebugPhase& phase : kDebugPhases) {
    if (phase.status == status) return std::string(phase.label);
  }
  return std::string(kDash);
}

std::string SuggestedDebugCommand(std::string_view status, std::string_view branch) {
  // Without a branch the command shows the literal placeholder `<branch>`, to be filled in by the
  // user, rather than ending after `origin`.
  if (status == "resolved") return fmt::format("git push -u origin {}", branch.empty() ? "<branch>" : branch);
  if (status == "investigating" || status == "fixing" || status == "verifying") {
    return "/mcp__plivex__debug or /mcp__plivex__resume";
  }
  return std::string(kDash);
}

// The store the configuration names, rooted at the configuration's
// directory; without a loadable configuration, plans/ and debugs/ of the
// working directory.
std::unique_ptr<workflow::Backend> ResolveStatusBackend(const GlobalFlags& flags, std::FILE* err) {
  char buffer[4096];
  const std::string cwd = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
  Result<config::PlivexConfig> config = config::Load(flags.config);
  // A configuration that fails to load is not reported, so the command also works in a directory
  // that has no configuration.
  if (!config) return workflow::NewLocalBackend(cwd, "plans", "debugs");
  std::string dir = Dir(flags.config);
  // A relative directory is resolved against the working directory: "conf/plivex.yaml" gives
  // "conf" and then its absolute path. If that fails, the relative form is used as it is.
  if (!IsAbs(dir)) {
    if (Result<std::string> absolute = Abs(dir)) dir = std::move(*absolute);
  }
  // The backend gets the error stream because resolving can warn, for instance about an unknown
  // backend name, and such a line must stay out of the report.
  return workflow::Resolve(config->WorkflowSpec(dir), err);
}

// An index file's text; nothing when it cannot be read.
std::optional<std::string> ReadOptionalFile(std::string_view path) {
  Result<std::string> text = ReadRegularFile(path, kProjectTextLimit);
  if (!text) return std::nullopt;
  return std::move(*text);
}

void PrintIndex(std::FILE* out, std::string_view heading, const std::optional<std::string>& text) {
  // A missing index prints nothing, while an empty one still prints its heading. Trailing newlines
  // are cut from the body so that exactly one empty line follows, however the file ends.
  if (!text) return;
  std::string_view body = *text;
  while (body.ends_with('\n')) body.remove_suffix(1);
  fmt::print(out, "## {}\n{}\n\n", heading, body);
}

void PrintPlan(std::FILE* out, const workflow::Plan& plan, std::string_view kind) {
  fmt::print(out, "## Active plan: {} — {}\n\n| Field | Value |\n|-------|-------|\n", plan.id, ValueOrDash(plan.title));
  fmt::print(out, "| Status | {} |\n| Branch | {} |\n| Backend | {} |\n| Updated | {} |\n\n", ValueOrDash(plan.status),
             ValueOrDash(plan.branch), kind, ValueOrDash(plan.updated));
  fmt::print(out, "### Tasks\n- Done: {}/{}\n- Next: {}\n\n", plan.tasks_done, plan.tasks_total,
             ValueOrDash(plan.next_task));
  fmt::print(out, "Suggested command: {}\n\n", SuggestedPlanCommand(plan.status));
}

void PrintDebug(std::FILE* out, const workflow::Debug& debug, std::string_view kind) {
  fmt::print(out, "## Active debug: {} — {}\n\n| Field | Value |\n|-------|-------|\n", debug.id,
             ValueOrDash(debug.title));
  fmt::print(out, "| Status | {} |\n| Severity | {} |\n| Source | {} |\n| Branch | {} |\n| Backend | {} |\n",
             ValueOrDash(debug.status), ValueOrDash(debug.severity), ValueOrDash(debug.source),
             ValueOrDash(debug.branch), kind);
  fmt::print(out, "| Updated | {} |\n\n", ValueOrDash(debug.updated));
  // The marks say only whether each part exists; its text is not shown.
  fmt::print(out, "### Phase\n- Current: {}\n- Symptoms: {}\n- Investigation: {}\n- Fix: {}\n\n",
             DebugPhaseLabel(debug.status), Mark(debug.has_symptoms), Mark(debug.has_investigation),
             Mark(debug.has_fix));
  fmt::print(out, "Suggested command: {}\n\n", SuggestedDebugCommand(debug.status, debug.branch));
}

// One line, whatever the reader's message holds.
void WarnUnread(std::FILE* err, std::string_view id, std::string_view problem) {
  std::string line = fmt::format("warning: {}: {}; its fields are left empty", id, problem);
  // Runs on the finished line, so a line break in the id is replaced as well as one in the
  // message.
  std::ranges::replace_if(line, [](char c) { return c == '\n' || c == '\r'; }, ' ');
  fmt::print(err, "{}\n", line);
}

Status RunStatus(const GlobalFlags& flags, std::FILE* out, std::FILE* err) {
  std::unique_ptr<workflow::Backend> backend = ResolveStatusBackend(flags, err);
  const std::optional<std::string> plans_index = ReadOptionalFile("plans/README.md");
  const std::optional<std::string> debugs_index = ReadOptionalFile("debugs/README.md");
  // Both lists are fetched before anything is printed, so a failure in either leaves the report
  // empty instead of cut short.
  Result<std::vector<workflow::Plan>> plans = backend->ListPlans({});
  if (!plans) return Fail(plans.error());
  Result<std::vector<workflow::Debug>> debugs = backend->ListDebugs({});
  if (!debugs) return Fail(debugs.error());
  // Such an item reads with no status, so it would count as inactive without
  // a word.
  for (const workflow::Plan& plan : *plans) {
    if (!plan.frontmatter_problem.empty()) WarnUnread(err, plan.id, plan.frontmatter_problem);
  }
  for (const workflow::Debug& debug : *debugs) {
    if (!debug.frontmatter_problem.empty()) WarnUnread(err, debug.id, debug.frontmatter_problem);
  }

  // Tests whether the index files could be read, not whether they hold text: an empty
  // plans/README.md is enough to get the full report.
  if (!plans_index && !debugs_index && plans->empty() && debugs->empty()) {
    fmt::print(out,
               "No plans or debugs yet.\n"
               "Run `/mcp__plivex__init` to bootstrap AI workflows, then use `/mcp__plivex__plan <feature>` or "
               "`/mcp__plivex__debug <bug>`.\n"
               "For CLI usage, `plivex status` is read-only; Plivex workflow authoring still lives in the MCP "
               "prompts.\n");
    return {};
  }
  PrintIndex(out, "Plans index", plans_index);
  PrintIndex(out, "Debugs index", debugs_index);

  const std::string kind = backend->Kind();
  std::size_t active_plans = 0, shipped = 0, active_debugs = 0, closed = 0;
  for (const workflow::Plan& plan : *plans) {
    // Counted before the filter below, because "shipped" is not an active status and the
    // `continue` would skip it. "closed" is handled the same way for debugs.
    if (plan.status == "shipped") ++shipped;
    if (!workflow::ContainsStatus(kActivePlanStatuses, plan.status)) continue;
    ++active_plans;
    PrintPlan(out, plan, kind);
  }
  for (const workflow::Debug& debug : *debugs) {
    if (debug.status == "closed") ++closed;
    if (!workflow::ContainsStatus(kActiveDebugStatuses, debug.status)) continue;
    ++active_debugs;
    PrintDebug(out, debug, kind);
  }
  if (active_plans == 0 && active_debugs == 0) {
    fmt::print(out, "No active work.\nRun `/mcp__plivex__plan <feature>` or `/mcp__plivex__debug <bug>` to start.\n\n");
  }
  // The total covers all items, including those neither active nor shipped, such as drafts, so the
  // other two numbers need not add up to it.
  fmt::print(out, "**Plans:** {} total · {} active · {} shipped\n", plans->size(), active_plans, shipped);
  fmt::print(out, "**Debugs:** {} total · {} active · {} closed\n", debugs->size(), active_debugs, closed);
  fmt::print(out,
             "\nNote: `/mcp__plivex__status` is an MCP slash command in Claude Code. `plivex status` is the shell "
             "command. `plivex:status` is not a valid command.\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> NewStatusCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "status", "Show Plivex workflow status for plans and debugs",
      "Shows the current Plivex workflow status by reading plans/ and debugs/.\n"
      "\n"
      "This is the CLI counterpart to the plivex MCP status workflow. It is\n"
      "read-only and does not require MCP to be connected.");
  // The action keeps a reference to the flags and reads them when it runs, so it sees the values
  // after parsing. The flags must outlive the command.
  cmd->set_action([&flags](const Invocation& inv) -> Status { return RunStatus(flags, inv.out, inv.err); });
  return cmd;
}

}  // namespace plivex::cli
