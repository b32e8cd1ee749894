#pragma once

// The store behind the workflow skills: numbered plan folders
// (plans/plan-NNN/) and debug folders (debugs/debug-NNN/), each a few
// Markdown files, listed and read into summaries, and created from the skill
// packs' templates. The only store is the file system (LocalBackend).
//
// Reading tolerates any content: a README.md or TASKS.md that is missing,
// empty, binary, huge (only its first MiB is read) or whose front matter is
// no YAML gives empty fields for its item; an item whose front matter block
// cannot be read says why. One that is not a regular file, or cannot be
// read, fails the reading ("reading <path>: ..."). Lines may end with CR LF.
// Created front matter holds the caller's texts as YAML scalars that read
// back unchanged.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"

namespace plivex::workflow {

struct Plan {
  std::string id;  // the folder name
  std::string title;
  std::string status;
  std::string branch;
  std::string created;
  std::string updated;
  std::int64_t tasks_done = 0;
  std::int64_t tasks_total = 0;
  std::string next_task;
  std::string content_dir;  // the folder's absolute path
  // Why the README's front matter could not be read (its fields are then
  // empty); empty when it was read or there is none.
  std::string frontmatter_problem;
};

struct Debug {
  std::string id;
  std::string title;
  std::string status;
  std::string severity;
  std::string source;
  std::string branch;
  std::string created;
  std::string updated;
  bool has_symptoms = false;
  bool has_investigation = false;
  bool has_fix = false;
  std::string content_dir;
  std::string frontmatter_problem;  // as for Plan
};

// Empty lists keep everything.
struct PlanFilter {
  std::vector<std::string> status{};
  std::string owner{};  // not consulted by the local store
};

struct DebugFilter {
  std::vector<std::string> status{};
  std::vector<std::string> severity{};
};

struct PlanInput {
  std::string title{};
  std::string slug{};  // required
  std::string goal{};
};

struct DebugInput {
  std::string title{};
  std::string slug{};      // required
  std::string severity{};  // "" means "medium"
  std::string source{};    // "" means "investigation"
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Create the next numbered folder from the templates and return its ID.
  virtual Result<std::string> CreateDebug(const DebugInput& input) = 0;
  virtual Result<std::string> CreatePlan(const PlanInput& input) = 0;
  // The summary of one folder; an empty ID when the folder does not exist.
  virtual Result<Debug> GetDebug(std::string_view id) = 0;
  virtual Result<Plan> GetPlan(std::string_view id) = 0;
  virtual std::string Kind() const = 0;
  // The folders that pass the filter, by ID in byte order; a missing folder
  // lists nothing.
  virtual Result<std::vector<Debug>> ListDebugs(const DebugFilter& filter) = 0;
  virtual Result<std::vector<Plan>> ListPlans(const PlanFilter& filter) = 0;
};

// The file-system store below `root`. Creation takes the next number and
// makes its folder exclusively, taking the one after when another creator
// got there first, so concurrent creations never share a folder.
class LocalBackend : public Backend {
 public:
  // Empty folder names mean "plans" and "debugs".
  LocalBackend(std::string root, std::string plans_dir, std::string debugs_dir);

  Result<std::string> CreateDebug(const DebugInput& input) override;
  Result<std::string> CreatePlan(const PlanInput& input) override;
  Result<Debug> GetDebug(std::string_view id) override;
  Result<Plan> GetPlan(std::string_view id) override;
  std::string Kind() const override { return "local"; }
  Result<std::vector<Debug>> ListDebugs(const DebugFilter& filter) override;
  Result<std::vector<Plan>> ListPlans(const PlanFilter& filter) override;

  std::string PlansRoot() const;
  std::string DebugsRoot() const;

 private:
  std::string root_;
  std::string plans_dir_;
  std::string debugs_dir_;
};

std::unique_ptr<LocalBackend> NewLocalBackend(std::string root, std::string plans_dir, std::string debugs_dir);

// The store the settings name. Every kind but "" and "local" is unknown:
// "warning: workflow.backend %q not recognized by this plivex version,
// falling back to local\n" goes to `warnings`, and the local store is used.
std::unique_ptr<Backend> Resolve(const config::WorkflowSpec& settings, std::FILE* warnings);

// Exact, case-sensitive membership.
bool ContainsStatus(const std::vector<std::string>& statuses, std::string_view status);

// The task progress of a TASKS.md text: checkbox lines ("- [x] text", "*
// [ ] text", any indentation; marks " ", "x", "X", "~", "!"), the done ones
// (x, X), and the first not-done task with text.
struct TaskProgress {
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::string next;
};
TaskProgress ReadTaskProgress(std::string_view text);

}  // namespace plivex::workflow
