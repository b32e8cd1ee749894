#pragma once

// `Validate`: the findings of a project's schemas, per connection, as data.
// The `validate` command prints them.

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/signals.h"
#include "project/reporter.h"
#include "validation/validate.h"

namespace plivex::project {

struct ValidateOptions {
  std::string config_path = "plivex.yaml";
  // Looked at between steps; a cancelled call fails with its error.
  const Cancellation* cancel = nullptr;
};

// The schemas of one connection (the schema's own, else the default).
struct ConnectionValidation {
  std::string connection = {};
  // False when the configuration has no such connection: its schemas are
  // not validated.
  bool known = true;
  std::string driver = {};  // normalised ("mysql", "pgsql", ...)
  std::vector<validation::ValidationError> findings = {};
};

// One workspace project's schema set, validated as `generate` validates it
// (WorkspaceValidationConnections): every schema under each connection.
struct ProjectValidation {
  std::string project = {};
  std::size_t schemas = 0;  // its sets' together
  // In name order; every one known.
  std::vector<ConnectionValidation> connections = {};
  bool several_connections = false;

  std::size_t FindingCount() const;
};

struct ValidateReport {
  std::size_t schemas = 0;  // loaded, packages' included
  // Every connection the schemas are on, in name order.
  std::vector<ConnectionValidation> connections = {};
  // The configuration has more than one connection.
  bool several_connections = false;
  // Workspace mode: every project, in name order; the root's schemas
  // directory is then not read, and the members above stay empty.
  std::vector<ProjectValidation> projects = {};

  std::size_t FindingCount() const;
};

// Loads the project and validates every connection's schemas, unlike
// `generate` also those of a connection the configuration lacks (reported,
// not validated); in workspace mode each project's schema set instead.
// Writes nothing. Findings are data, not errors: the
// errors are the configuration's, "loading schemas: %w" and a cancellation.
// Loader warnings and validation advisories go to the reporter as notices.
Result<ValidateReport> Validate(const ValidateOptions& options, Reporter& reporter);

}  // namespace plivex::project
