#pragma once

// The bridge to the external Node tool `plivex-ts` (npm package
// "@plivexjp/plivex"), which generates the TypeScript models and Laravel PHP
// classes from schemas.json. This program finds the tool's script, warns when
// its major version differs from ours, and runs `node` once per enabled
// TypeScript or Laravel target with two inputs of its own making:
//
// - a filtered copy of schemas.json holding the target's schemas, at
//   CFG/.plivex/codegen-cache/<typescript|laravel>/<SAFE>/schemas.json
//   (CFG: the configuration file's directory; SAFE: SafeTargetName). The
//   cache is emptied at the start of every run and the copies stay after it;
// - a synthetic configuration in the plivex.yaml format naming only that
//   target, at CFG/.plivex.codegen-target-<kind>-<SAFE>-<random>.yaml. It is
//   created exclusively under a fresh unpredictable name, so that neither a
//   concurrent run nor a planted link can take it over, and removed on every
//   way out of the run: success, a failing tool, an interrupt.
//
// The tool is started from an argument list (never a shell), with our
// environment and empty input, in a process group of its own, and waited
// for; the lines it writes reach the reporter (ChildOutput, ChildError).
// A cancellation stops it (SIGTERM to its group, SIGKILL 5 s later).
// Single thread; nothing is kept between runs, nothing process-wide is
// touched.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "base/signals.h"
#include "compound/registry.h"
#include "config/codegen.h"
#include "config/config.h"
#include "generator/jsonexport/export.h"
#include "project/reporter.h"
#include "schema/definition.h"
#include "yaml/node.h"

namespace plivex::project {

// The error when no script is found (three lines).
// Below the configuration's directory: the documents the tool's targets
// read, emptied at the start of each run.
inline constexpr std::string_view kCodegenCacheDir = ".plivex/codegen-cache";

inline constexpr std::string_view kCodegenScriptNotFound =
    "plivex-ts not found. Install @plivexjp/plivex:\n"
    "  npm install -g @plivexjp/plivex   (global)\n"
    "  npm install -D @plivexjp/plivex   (project-local)";

// Where the tool's script is, first match wins:
// 1. DIR/node_modules/@plivexjp/plivex/ts-dist/cli.js when it exists,
//    returned as joined;
// 2. DIR/node_modules/.bin/plivex-ts with every link resolved, when the
//    resolved path ends in ".js";
// 3. `plivex-ts` found on PATH, resolved and checked the same way.
// Otherwise kCodegenScriptNotFound.
Result<std::string> ResolveCodegenScript(std::string_view dir);

// Looks for the tool's package.json in the script's directory and up to
// three parents, nearest first, and reports a two-line warning when
// the first one with a version names another major version than ours. A
// package.json that is missing or carries no version is passed over; one that
// exists but is not a JSON object with text fields gets a warning line of
// its own and is passed over too. Never fails.
void CheckVersionCompatibility(std::string_view script, Reporter& reporter);

// A target name usable in a file name: ASCII letters, digits, "-", "_" and
// "." kept, every other byte "_"; "default" for the empty name.
std::string SafeTargetName(std::string_view name);

// The document with only the schemas that pass the target's filter
// (config::ShouldIncludeSchema); the other members are shared unchanged.
generator::jsonexport::SchemasExport FilterExport(const generator::jsonexport::SchemasExport& document,
                                                  const std::vector<std::string>& include_groups,
                                                  const std::vector<std::string>& include_schemas,
                                                  const std::vector<std::string>& exclude_schemas);

// Creates `cache_dir`, writes the filtered document there as schemas.json
// (mode 0644) and returns that path. Errors: "creating cache dir %s: %w",
// "marshaling filtered schemas.json: %w", "writing %s: %w".
Result<std::string> WriteFilteredSchemas(std::string_view cache_dir,
                                         const generator::jsonexport::SchemasExport& document,
                                         const std::vector<std::string>& include_groups,
                                         const std::vector<std::string>& include_schemas,
                                         const std::vector<std::string>& exclude_schemas);

// The `codegen.laravel` mapping of a synthetic configuration: `enable: true`,
// the target's root path and structure when set, each layer with at least
// one key, the nested-set namespace when set. Keys in ascending order. Pure.
yaml::Node BuildLaravelSyntheticConfig(const config::CodegenLaravelTarget& target);

// The `codegen.typescript` mapping: `enable: true`, the resolved models path,
// and platform, auth and enumStyle when set.
yaml::Node BuildTypeScriptSyntheticConfig(const config::CodegenTypeScriptTarget& target);

// The whole synthetic configuration around one codegen section (`kind` is
// "typescript" or "laravel"); `schemas_path` is the migration entry's
// schemasPath.
yaml::Node BuildSyntheticConfig(std::string_view kind, yaml::Node section, std::string_view schemas_path);

// The start of a synthetic configuration's name for a target of `kind`
// ("typescript", "laravel"): ".plivex.codegen-target-<kind>-<safe name>-".
// RemoveLeftoverSyntheticConfigs knows names made with it.
std::string SyntheticConfigPrefix(std::string_view kind, std::string_view safe_name);

// Writes the synthetic configuration into `dir` (which must exist) under a
// new name made of `prefix`, random characters and ".yaml", created
// exclusively with mode 0644, and returns its path. Errors:
// "marshaling synthetic plivex.yaml: %w", "writing %s: %w".
Result<std::string> WriteSyntheticConfig(std::string_view dir, std::string_view prefix, const yaml::Node& document);

// Removes the registered files (the synthetic configurations), newest
// first, when it goes, however the run ends.
class TemporaryFiles {
 public:
  TemporaryFiles() = default;
  TemporaryFiles(const TemporaryFiles&) = delete;
  TemporaryFiles& operator=(const TemporaryFiles&) = delete;
  ~TemporaryFiles() {
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) (void)Remove(*it);
  }
  void Add(std::string path) { paths_.push_back(std::move(path)); }

 private:
  std::vector<std::string> paths_;
};

// node SCRIPT --config CONFIG --input INPUT [--force] in `working_dir`.
// With verbose, first reports "Running: node [args]". A start failure or a
// non-zero exit: "plivex-ts failed: %w"; stopped by `cancel`: the
// cancellation's error.
Status InvokePlivexTS(std::string_view script, std::string_view working_dir, std::string_view config_path,
                      std::string_view input_path, bool force, bool verbose, Reporter& reporter,
                      const Cancellation* cancel = nullptr);

// node SCRIPT --input INPUT --output OUTPUT [--force] in our own working
// directory, for the per-project TypeScript targets of a workspace. With
// verbose, first reports "    Running: node <args>". Returns the child's
// failure unwrapped.
Status InvokePlivexTSDirect(std::string_view script, std::string_view input_path, std::string_view output_dir,
                            bool force, bool verbose, Reporter& reporter, const Cancellation* cancel = nullptr);

// Refuses, before anything is written, an enabled target whose output path
// (a TypeScript target's resolved models path, a Laravel target's root path)
// leads out of the project directory `cfg_dir`: an absolute path outside it
// or a relative one that climbs above it. Error:
// `typescript target "web": output path "../x" is outside the project directory`.
Status CheckCodegenTargets(const config::PlivexConfig& cfg, std::string_view cfg_dir);

// What one run of the tool needs.
struct CodegenRun {
  std::string config_path;  // the `config` flag's value
  const config::PlivexConfig* config = nullptr;
  const schema::SchemaCollection* schemas = nullptr;
  const compound::Registry* registry = nullptr;
  std::span<const config::ResolvedPackage> packages;
  bool force = false;
  bool verbose = false;
  const Cancellation* cancel = nullptr;
};

// Runs the tool for every enabled TypeScript target, then every enabled
// Laravel target, in configuration order, reporting "Codegen [kind:name] →
// path" before each. The first failure ends the run, wrapped as
// `typescript target "name": ...` or `laravel target "name": ...`; files the
// earlier targets wrote stay. A cancellation stops the running tool and
// ends the run with the cancellation's error; the synthetic configurations
// are removed either way.
Status RunCodegenForTargets(const CodegenRun& run, Reporter& reporter);

// Removes the synthetic configurations a run that was killed left in
// `cfg_dir` (names as WriteSyntheticConfig makes them; a link is removed,
// not followed), reporting each as a notice. Called under the generate
// lock, when no other run's can be there.
void RemoveLeftoverSyntheticConfigs(std::string_view cfg_dir, Reporter& reporter);

}  // namespace plivex::project
