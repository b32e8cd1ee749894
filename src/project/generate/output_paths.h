#pragma once

// Where a configuration's outputs go, checked against what the project
// reads and against each other before a run writes anything, and the scope
// within which the recovery of a killed run may act.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "lock/journal/journal.h"
#include "lock/output_record.h"
#include "project/generate/owned_files.h"

namespace plivex::project {

// One configured output location.
struct OutputPath {
  enum class Kind {
    kOwnedDirectory,  // the run replaces or removes the program's files in it (migrations)
    kDirectory,       // the run adds files to it (the Go packages)
    kFile,
    kToolDirectory,   // the Node tool writes into it itself (never one of RunOutputs)
  };
  std::string path;
  std::string what;  // how a message names it: "the migrations path of connection \"default\""
  Kind kind = Kind::kFile;
  // In a workspace: the project that writes it, and whether other projects
  // may write into the same directory (a Laravel migrations directory, as
  // long as each creates tables of its own there).
  std::string project = {};
  bool shareable = false;
  // A directory: the endings of the names of the files the run writes there.
  std::vector<std::string> endings = {};
  // A migrations directory: how the run names its files there (timestamped
  // or numbered), besides their endings.
  bool (*names)(std::string_view name) = nullptr;
  // A file: whether its first bytes are those of a file the program wrote.
  bool (*recognises)(std::string_view head) = nullptr;
  // A migrations directory or a Go target's: whether a file's first bytes
  // carry the header the run writes its files with.
  bool (*generated)(std::string_view head) = nullptr;
};

// The outputs a generate run writes: every laravel and sql migration entry
// of every connection, schemas.json, and, unless `migrations_only`, each
// enabled Prisma target's schema file and each directory of an enabled Go
// target. In a workspace, those of every project (named with it): the
// migrations of its enabled Laravel targets with a `migrations` block (and
// their schemas.json), else of its connections; unless `migrations_only`,
// its Prisma and Go targets.
std::vector<OutputPath> RunOutputs(const config::PlivexConfig& config, bool migrations_only);

// What a single project's run writes whole besides the migrations and finds
// missing on disk, in the order the run writes it: schemas.json, unless
// `migrations_only` each enabled Go target none of whose directories holds
// a file it writes (named by its first directory) and the schema file of
// each enabled Prisma target, then the editor and rules files. A run with
// nothing else to do still writes them: an output switched on after the
// project's last change would otherwise wait for the next one.
std::vector<std::string> MissingOutputs(const config::PlivexConfig& config, bool migrations_only);

// The outputs the record marks behind (OutputRecord::behind) that a single
// project's run writes, named by their path: each enabled Go target and the
// schema file of each enabled Prisma target; none with `migrations_only`.
// A run with nothing else to do writes them, and a check fails on them.
std::vector<std::string> BehindOutputs(const config::PlivexConfig& config, const lock::OutputRecord* record,
                                       bool migrations_only);

// Fails, before anything is written, when an output named inside the project
// (the working directory) leads out of it through a link on its way
// (CheckStaysInside of base/path.h):
//   <what> "<path>" leads outside the project through the link "<link>" (to "<real path>"); ...
// or when an output (RunOutputs) is, holds
// or lies inside what the project reads: the configuration file, the
// schemas directories (the project's and each package's), `.plivex`, the
// lock file and its numbered copies, `.git` (the project's, any directory
// of that name an output lies in, and one that a directory output holds,
// forced or not); unless `migrations_only`, the
// same for the directories the Node tool's enabled targets write into
// (which may hold the inputs, but not be or lie inside one); or when a
// single-file output outside the project would replace a file that is no
// earlier output of the program (one the record of `records` lists for the
// output's project; with a lock that predates the record, recognised by its
// first bytes):
//   <what> "<path>" is a file outside the project that plivex did not write; ...
// or when two outputs claim one file, or
// an output lies inside a directory another output owns. Paths are judged
// resolved (RealPath). Errors name both paths:
//   <what> "<path>" is|contains|lies inside <what> ("<path>"); generated files must be kept apart from the
//   configuration, the schemas and the lock
//   <what> "<path>" is|lies inside <what> ("<path>"); two outputs of one run cannot share a path
Status CheckOutputPaths(const config::PlivexConfig& config, std::string_view config_path, bool migrations_only,
                        const RecordState& records);

// Fails before the run changes anything (the generate lock, a recovery, a
// cache) when a path the program keeps for itself below the project leads
// out of it through a link on its way (CheckStaysInside of base/path.h):
// `.plivex`, the lock's directory, the numbered copies, the Node tool's
// caches (in a workspace, each project's folder of it too) and the editor
// and assistant files.
Status CheckFixedPaths(const config::PlivexConfig& config, std::string_view config_path);

// An explicit path to write a file the user asked for (`export -o`): any
// path but the configuration file, a schema file (anything inside a
// schemas directory) and the lock or its numbered copies, and one named
// inside the project only when no link carries it out (CheckStaysInside). Errors:
// "<what> \"<path>\" is|lies inside <what> (\"<path>\"); choose another path".
Status CheckUserOutputPath(std::string_view path, std::string_view what, const config::PlivexConfig& config,
                           std::string_view config_path);

// The recovery scope of the current configuration: every configured output
// location (enabled or not, since the killed run may have had another
// configuration) with the editor and rules files and the record of the
// outputs, and the configuration file and schemas directories as inputs.
// Outside the project only the program's files are in it: a single file
// there when `record` (the record as the killed run left it; null: none)
// lists it or its first bytes show it the program's, a directory's files
// likewise (lock::RecoveryScope::Directory::outside).
lock::RecoveryScope RecoveryScopeOf(const config::PlivexConfig& config, std::string_view config_path,
                                    const lock::OutputRecordFile* record);

}  // namespace plivex::project
