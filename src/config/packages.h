#pragma once

// Schema packages: other directories of schema files that a project loads
// beside its own. An entry of the configuration's `packages` list takes one
// of three forms:
// - inline (`inline: true`): schemas only, recorded in the host's own lock;
// - short (a `path`): a package root holding its own plivex.yaml, whose
//   settings the entry may override;
// - long (neither): `schemasDir` and `lockFile` given directly.
// PlivexConfig::ResolvePackages (config.h) turns the list into
// ResolvedPackage records with absolute paths. Paths are handled lexically;
// only the inline form looks at the file system (for a `schemas` directory),
// and the short form reads the package's plivex.yaml.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/codegen.h"
#include "yaml/record.h"

namespace plivex::config {

// One entry of `packages`, as written; every key optional.
struct PackageConfig {
  std::string path = {};         // the package root
  std::string name = {};
  std::string schemas_dir = {};
  std::string lock_file = {};
  // Overrides the package's own settings (short form) or stands as its
  // settings (other forms). No layout defaults are applied to it.
  std::optional<CodegenConfig> codegen = {};
  std::map<std::string, std::string> model_map = {};  // accepted, read by nothing
  bool inline_ = false;                           // `inline`
};

// One package after resolution.
struct ResolvedPackage {
  std::string name = {};             // labels the package's schemas; its key in schemas.json
  std::string migrations_path = {};  // short form: <root>/database/migrations relative to the base directory
  std::string schemas_dir = {};      // absolute, except an absolute inline `schemasDir` kept as written
  std::string lock_file = {};        // absolute; empty for the inline form
  std::optional<CodegenConfig> codegen = {};
  bool inline_ = false;
};

// Resolves the entry at `index` (counted from 0, for messages) of the list
// against `base_dir` ("" meaning the working directory) in its form. Errors
// (kind kInvalid, except the short form's, which wraps the load failure):
//   packages[%d]: 'lockFile' must NOT be set when 'inline: true' — the host's lock owns inline-package schemas
//   packages[%d]: 'inline: true' requires either 'path' or 'schemasDir'
//   package at %s: plivex.yaml not found or invalid (%w). Use long form config or create plivex.yaml in the package
//   packages[%d]: 'schemasDir' is required when 'path' is not set
//   packages[%d]: 'lockFile' is required when 'path' is not set
Result<ResolvedPackage> ResolvePackage(std::string_view base_dir, std::size_t index, const PackageConfig& entry);

// The package's own settings with the host's override laid over them; when
// either side is absent, the other as it is. When both are present the
// result holds only the merged TypeScript and Laravel lists, the only ones
// read from a package's settings.
std::optional<CodegenConfig> MergeCodegenConfig(const std::optional<CodegenConfig>& package,
                                                const std::optional<CodegenConfig>& override_config);

// A copy of the package's targets; each override target in turn is laid,
// field by field, over the first target of the same name in the list built
// so far, or appended when there is none.
CodegenLaravelTargets MergeLaravelTargets(const CodegenLaravelTargets& package,
                                          const CodegenLaravelTargets& override_targets);
CodegenTypeScriptTargets MergeTypeScriptTargets(const CodegenTypeScriptTargets& package,
                                                const CodegenTypeScriptTargets& override_targets);

const yaml::Fields<PackageConfig>& FieldsOf(yaml::Tag<PackageConfig>);

}  // namespace plivex::config
