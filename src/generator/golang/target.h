#pragma once

// The Go targets of a generate run (`codegen.go`): which schemas each
// enabled target gets, its options from the configuration, and the run that
// generates and writes its files.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "generator/golang/options.h"
#include "generator/golang/write.h"
#include "schema/definition.h"

namespace plivex::generator::golang {

// The target's settings as options: directories and package names from its
// blocks ("domain", "enums", "store", "repo" for a block without a package
// name), the two import paths from the module path, the Bun block as
// written, the three switches true unless written false.
GoGenerateOptions BuildGoGenerateOptions(const std::vector<std::string>& locales, std::string_view default_locale,
                                         const config::CodegenGoTarget& target);

// The module path that `go.mod` in the directory declares: the rest of its
// first line that, trimmed, starts with "module ", trimmed. "" when the file
// cannot be read or has no such line.
std::string ReadGoModulePath(std::string_view dir);

// Every enum schema, and the other schemas the target's filter admits.
schema::SchemaCollection SelectSchemas(const config::CodegenGoTarget& target, const schema::SchemaCollection& schemas);

// Fails, naming the target, when a schema that an enabled target would
// write a file for has a name that cannot be a file name (CheckFileNames),
// or when a target with a migrations directory names a database that no
// migrations are written for ("unknown database %q: ..."). A run calls it
// before its first write.
Status CheckGoTargets(const config::PlivexConfig& config, const schema::SchemaCollection& schemas);

// Fits the write options to one target before it writes (which of its
// files are the program's, where to report what it wrote).
using PerTarget = std::function<void(const config::CodegenGoTarget& target, WriteOptions& write)>;

// Whether the caller has run CheckGoTargets over the same configuration
// and schemas already (a generate run checks before its first write), so
// that the targets' checks are not worked out twice.
enum class Checked { kNotYet, kBefore };

// One enabled target's files, made before they are written.
struct MadeTarget {
  std::vector<GeneratedFile> files;
  // The object schemas that get no repository (they have no id key).
  std::vector<std::string> without_repo;
};

// Makes each enabled target's files, in configuration order, and writes
// nothing: what RunGoTargets writes, made beforehand (beside other work) by
// a caller that has run CheckGoTargets. `per_target` fits each target's
// write options as RunGoTargets' caller would; only `kept` and `kept_part`
// are read.
std::vector<MadeTarget> MakeGoTargets(const config::PlivexConfig& config, const schema::SchemaCollection& schemas,
                                      const PerTarget& per_target);

// Generates and writes each enabled target, in configuration order, and
// reports "Go [<name>]: <n> file(s) written to <root>" through
// `write.progress` (always, not only when verbose), then, with a
// repository directory, "Go [<name>]: schema %q has no id key, no
// repository written" for each object schema left without one. Each target
// writes with `write` as `per_target` fits it. Returns the number of
// files written. The first failure ends the run with
// "Go codegen target %q: %w"; files of earlier targets stay. With `made`
// (MakeGoTargets of the same configuration and schemas, one per enabled
// target) those files are written instead of being made again.
Result<int> RunGoTargets(const config::PlivexConfig& config, const schema::SchemaCollection& schemas,
                         const WriteOptions& write, const PerTarget& per_target = {},
                         Checked checked = Checked::kNotYet, std::vector<MadeTarget> made = {});

}  // namespace plivex::generator::golang
