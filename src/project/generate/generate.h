#pragma once

// The generate pipeline of a single project, as a library: options in,
// results out, progress through a Reporter. Used by the `generate` and
// `reset` commands, and meant for the MCP server and the GUI, which must not
// see anything printed.
//
// A run loads the project, takes the generate lock, keeps the auto-created
// pivot files in step, validates per connection, diffs against the lock,
// writes each connection's migrations, then the later outputs (each a step
// of its own: schemas.json, the Node tool's targets, Go, Prisma, editor and
// AI rules files) and finally the lock.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "base/signals.h"
#include "config/config.h"
#include "base/output.h"
#include "lock/output_record.h"
#include "project/reporter.h"
#include "validation/validate.h"

namespace plivex::project {

// The flags of one run.
struct GenerateOptions {
  std::string config_path = "plivex.yaml";
  // Every file written is reported ("  Written: %s"); the configuration's
  // `verbose` switches on the other detail lines too.
  bool verbose = false;
  bool force = false;  // regenerate every create migration
  bool reset = false;  // wipe the generated state first (implies force)
  bool check = false;  // write nothing; fail when changes are pending
  bool cleanup_legacy = false;
  bool migrations_only = false;  // no code generation targets
  std::string connection = {};   // only this connection; empty: all
  // Looked at between steps and while the Node tool runs (which is then
  // stopped): a cancelled run rolls back like a failing one and fails with
  // the cancellation's error (kind kCancelled).
  const Cancellation* cancel = nullptr;
  // Workspace mode: only this project (empty: all, or the menu's choice);
  // list the projects and stop.
  std::string project = {};
  bool list_projects = false;
  // Asks the workspace menu's question: prints `prompt` (no line break
  // after it) and returns the line answered. Unset: no menu, and every
  // project runs.
  std::function<std::string(std::string_view prompt)> ask = {};
  // The closing tip of a workspace run naming --project.
  bool hints = true;
  // Where the run's files go instead of the project (a MemoryOutput for a
  // preview or a test); null: the run's own transaction on disk. Every file
  // the run generates and the lock (versions/v<N>.json first when the lock
  // gets a new version, then the lock itself; neither counted as written)
  // go there, each whole, even where the project already holds the same
  // bytes, which the transaction would leave alone; stale files and
  // replaced directories are removals of the output (RemoveLater,
  // ReplaceDirectory). Nothing on disk changes: no journal, no recovery of
  // an interrupted run (a journal left beside the lock fails the run
  // instead, since the project is half written), no generate lock, whose
  // file would be created (a generate of the same project meanwhile can make
  // what the run read stale). A run that fails leaves in the output what it
  // wrote up to then; nothing is rolled back. What cannot go through an
  // output fails the run before anything is written: workspace mode,
  // --reset, --cleanup-legacy, the Node tool's targets (the tool writes its
  // files itself; run with `migrations_only` or without them) and pivot
  // schema files to create or remove (they are schema inputs; a plain
  // generate settles them). The one repair a plain run makes on the side,
  // the numbered copy of the lock read when an older build left it out, is
  // not made. Ignored by a check, which writes nothing.
  Output* output = nullptr;
};

// What happened to the lock file.
struct LockUpdate {
  bool written = false;
  bool new_version = false;  // false: the lock kept its version and history
  std::int64_t version = 0;
};

// The outcome of a run.
struct GenerateResult {
  // The first failure. A passed check and a run without changes succeed.
  Status status = {};
  // Nothing was generated: the check passed, or there was nothing to do.
  bool up_to_date = false;
  // Every file written, in order.
  std::vector<std::string> files_written = {};
  // The validation findings that stopped the run, by connection.
  std::map<std::string, std::vector<validation::ValidationError>> findings = {};
  LockUpdate lock = {};
  // The run's model (schemas, snapshots, the lock's text), freed with the
  // result. A caller whose process ends right after may keep it instead,
  // since freeing it record by record only costs time there.
  std::shared_ptr<void> model = {};
};

// One run. Never prints: every line goes to the reporter.
GenerateResult Generate(const GenerateOptions& options, Reporter& reporter);

// Wipes the generated state of a single project: the lock file and the
// record of the outputs beside it, the `versions` directory, what the
// program wrote in the directory of every migration entry a run writes and
// schemas.json, then reports "Reset complete. Regenerating from
// scratch...". A migration directory that holds nothing but the program's
// files (those `record` lists; with `record` null, a lock that predates the
// record, those whose name and generated header say so) goes whole; from
// one shared with other files only the program's go. A path that does not
// exist counts as removed; a directory whose removal would take the
// project, the home directory or one of `kept` with it (RemoveAll), and so
// is schemas.json where it is one of `kept`, before anything is removed.
// Everything goes through `outputs`: within a run's transaction each path
// is only set aside, back if the run fails and gone when it commits.
Status Reset(const config::PlivexConfig& config, std::span<const KeptPath> kept, const lock::OutputRecord* record,
             Output& outputs, bool verbose, Reporter& reporter);

}  // namespace plivex::project
