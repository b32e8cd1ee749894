#pragma once

// What an output step of a generate run reads and where it reports. The
// steps after the migrations each live in a file of their own
// (schemas_json_step.h, node_tool_step.h, go_step.h, prisma_step.h,
// editor_files_step.h; sql_step.h for the SQL entries of a connection;
// pivot_files_step.h before validation), so that each can grow without
// touching the others.

#include <future>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/output.h"
#include "base/part_layout.h"
#include "compound/registry.h"
#include "config/config.h"
#include "generator/golang/target.h"
#include "lock/diff.h"
#include "lock/lock_file.h"
#include "lock/output_record.h"
#include "project/generate/generate.h"
#include "project/generate/kept_outputs.h"
#include "project/project_scope.h"
#include "project/reporter.h"
#include "schema/definition.h"

namespace plivex::project {

// schemas.json as a run writes it (MakeSchemasDocument).
struct SchemasDocument {
  Result<std::string> bytes;
  PartLayout parts;          // each schema's entry, for the next run's note
  std::string digest = {};  // Md5Hex of the bytes, when taken beforehand
};

// The outputs after the migrations that read only the collection, the
// configuration and the record of earlier runs (never what a step before
// them writes), made while the migrations are written.
struct MadeAhead {
  std::future<SchemasDocument> schemas_json;
  std::future<std::vector<generator::golang::MadeTarget>> go;  // MakeGoFiles
  std::future<std::vector<std::string>> prisma;               // RenderPrismaTargets
};

// Borrowed for the length of one step.
struct StageContext {
  const GenerateOptions& options;
  const config::PlivexConfig& config;
  const schema::SchemaCollection& schemas;
  const std::vector<config::ResolvedPackage>& packages;  // the resolved schema packages
  const compound::Registry& registry;
  const lock::DiffResult& diff;
  bool verbose;                // the flag or the configuration's setting
  Reporter& reporter;
  GenerateResult& result;  // a step adds the paths of the files it writes
  // Where every file goes (the run's transaction, so that a failing or
  // killed run takes them back with the migrations); it counts the files
  // written, each path once.
  Output& outputs;
  // The files earlier runs wrote, per output; null when the lock predates
  // the record (a file then counts as the program's when its name and its
  // generated header both say so).
  const lock::OutputRecord* record = nullptr;
  // Where a step adds every file it writes now, for the next run.
  lock::OutputRecord* next_record = nullptr;
  // What the step may take as the last run left it without making it
  // again (the Go targets' files of unchanged schemas); null: nothing, as
  // in a forced run, a check or a run into the caller's output.
  const KeptSinceRecord* kept = nullptr;
  // Where a step notes the parts of a file joined from one part per schema
  // for the next run (kept_parts.h); "": nothing is noted.
  std::string parts_notes_dir = {};
  // What later steps read made beforehand, beside the steps before them;
  // null, or a future without a state: the step makes it itself.
  struct MadeAhead* ahead = nullptr;
  // Which project the step works for: in a workspace run, one of its
  // projects, whose effective configuration, collection and diff the
  // fields above are.
  ProjectScope scope = {};
};

}  // namespace plivex::project
