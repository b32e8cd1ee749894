#pragma once

// The Go targets step of a generate run (`codegen.go`).

#include "base/error.h"
#include "config/config.h"
#include "project/generate/generate.h"
#include "project/generate/stage.h"
#include "schema/definition.h"

namespace plivex::project {

// Called after loading and before the first output is written: unless
// `migrations_only`, fails when a schema or table name that an enabled Go
// target would name a file after cannot be one ("Go codegen target %q:
// schema %q: ...").
Status CheckGoStep(const GenerateOptions& options, const config::PlivexConfig& config,
                   const schema::SchemaCollection& schemas);

// Unless `migrations_only`: generates and writes each enabled Go target, in
// configuration order, through the run's transaction, reporting
// "Go [<name>]: <n> file(s) written to <root>" for each (and, with verbose,
// every file). The first failure ends the run with
// "Go codegen target %q: %w"; a schema or table name that cannot be a file
// name fails the target before it writes anything. For a workspace project
// every line is indented and the error is "project %q Go codegen: %w".
//
// What is the program's below a target's root the record says, under
// {kGo, "", rootPath as configured}, each file by its clean path relative
// to the root; without a record (a lock from before it), a file's
// generated header says it (golang::WriteOptions::owned). Only such files
// are replaced outside the project or removed as stale numbered
// migrations. The next record gets, per target, the files written now and
// the recorded ones still there; entries of targets not written now (a
// disabled target, --migrations-only) are carried over.
Status GoStep(const StageContext& context);

// What GoStep writes, made beforehand by a run that keeps the files of its
// unchanged schemas (context.kept), where the files made again are few:
// it reads the collection, the configuration, the record and the files
// on disk it keeps, and writes nothing. Empty without such a run or
// without an enabled target; GoStep then makes them itself.
std::vector<generator::golang::MadeTarget> MakeGoFiles(const StageContext& context);

}  // namespace plivex::project
