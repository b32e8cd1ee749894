#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/error.h"
#include "base/format.h"

namespace plivex::project {

// The project a generate step works for. A single project's run calls each
// step once for its project; a workspace run calls the same steps once per
// selected project, each with that project's configuration, schemas and
// slice of the shared lock. The scope changes only how a step speaks: a
// workspace project's lines stand indented under its "=== Project: ... ==="
// heading and name the target or connection they tell of, and its errors
// name the project first. The name is borrowed for the step's call.
struct ProjectScope {
  std::string_view workspace_project = {};  // empty: the single project

  bool InWorkspace() const { return !workspace_project.empty(); }

  // A progress line of a step.
  std::string Line(std::string_view text) const {
    return InWorkspace() ? fmt::format("  {}", text) : std::string(text);
  }

  // A workspace project's failure: "project %q<what>: %w", where `what` is
  // empty or starts with a blank.
  Error InProject(std::string_view what, Error cause) const {
    return Error::Wrap(fmt::format("project {}{}", Quote(workspace_project), what), std::move(cause));
  }
};

}  // namespace plivex::project
