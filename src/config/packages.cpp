/*
 * Turns entries of the `packages` list into resolved locations and merges code generation
 * settings. ResolvePackage picks one of three resolvers by the entry's form; the short form also
 * loads the package's own plivex.yaml and sends its settings through MergeCodegenConfig, which
 * works down through target lists to single fields. ResolvePackages runs this over the whole list
 * and gives up at the first failure. KeptPaths runs it too, but falls back to the path as written,
 * because its result names places that must survive a removal.
 */
#include "config/packages.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "config/config.h"
#include "yaml/fields.h"

namespace plivex::config {
namespace {

// Absolute against the working directory; when that cannot be known the
// path stays as it is, and the failure shows later, where the path is used.
std::string AbsOrSelf(std::string path) {
  auto absolute = Abs(path);
  return absolute ? std::move(*absolute) : std::move(path);
}

// A relative path joined to the base directory, then made absolute; an
// absolute path is taken as it is.
std::string ResolveAgainst(std::string_view base_dir, std::string_view path) {
  if (IsAbs(path)) return AbsOrSelf(std::string(path));
  // With an empty base the joined path is still relative, and AbsOrSelf then places it under the
  // working directory.
  return AbsOrSelf(Join({base_dir, path}));
}

// The index is the 0-based position in the list, so the second entry is reported as packages[1].
Error EntryError(std::size_t index, std::string_view problem) {
  return Error(fmt::format("packages[{}]: {}", index, problem), ErrorKind::kInvalid);
}

// A failed Stat counts as "not a directory", so the caller falls back to another path instead of
// reporting an error.
bool IsDirectory(const std::string& path) {
  auto info = Stat(path);
  return info && info->is_dir;
}

// Leaves lock_file and migrations_path empty. The file system is consulted only when `schemasDir`
// is absent.
Result<ResolvedPackage> ResolveInlinePackage(std::string_view base_dir, std::size_t index,
                                             const PackageConfig& entry) {
  if (!entry.lock_file.empty()) {
    return Fail(EntryError(
        index, "'lockFile' must NOT be set when 'inline: true' — the host's lock owns inline-package schemas"));
  }
  ResolvedPackage package;
  // `schemasDir` wins over `path`. With both set, `path` no longer affects where the schemas are
  // and only supplies the default name below.
  if (entry.schemas_dir.empty()) {
    if (entry.path.empty()) return Fail(EntryError(index, "'inline: true' requires either 'path' or 'schemasDir'"));
    const std::string root = ResolveAgainst(base_dir, entry.path);
    // A root that holds a `schemas` directory yields that directory, and any other root is itself
    // the schemas directory: "billing" may become <base>/billing/schemas while "plain" stays
    // <base>/plain.
    const std::string nested = Join({root, "schemas"});
    package.schemas_dir = IsDirectory(nested) ? nested : root;
  } else if (IsAbs(entry.schemas_dir)) {
    package.schemas_dir = entry.schemas_dir;
  } else {
    package.schemas_dir = ResolveAgainst(base_dir, entry.schemas_dir);
  }
  // The default name comes from `path` as written when there is one, otherwise from the directory
  // chosen above.
  if (!entry.name.empty()) {
    package.name = entry.name;
  } else {
    package.name = Base(entry.path.empty() ? package.schemas_dir : entry.path);
  }
  package.codegen = entry.codegen;
  package.inline_ = true;
  return package;
}

// Takes no index, because its one error names the package by its path. The caller guarantees that
// `path` is not empty.
Result<ResolvedPackage> ResolveShortFormPackage(std::string_view base_dir, const PackageConfig& entry) {
  const std::string root = ResolveAgainst(base_dir, entry.path);
  // The package's file is needed even when the entry sets both `schemasDir` and `lockFile`, since
  // its codegen settings are merged too.
  auto own = LoadPackageSettings(Join({root, "plivex.yaml"}));
  if (!own) {
    return Fail(Error::WithCause(
        fmt::format("package at {}: plivex.yaml not found or invalid ({}). Use long form config or create "
                    "plivex.yaml in the package",
                    entry.path, own.error().message()),
        own.error()));
  }
  // Relative paths from the package's file count from the package root, while those from the entry
  // count from the host's base. For a package at "bare", its own "var/lock.json" gives
  // <base>/bare/var/lock.json, but an entry's "vendor/x" gives <base>/vendor/x.
  auto within_root = [&](const std::string& path) { return IsAbs(path) ? path : AbsOrSelf(Join({root, path})); };

  ResolvedPackage package;
  package.name = entry.name.empty() ? Base(root) : entry.name;
  package.codegen = entry.codegen ? MergeCodegenConfig(own->codegen, entry.codegen) : own->codegen;
  package.schemas_dir =
      entry.schemas_dir.empty() ? within_root(own->schemas_dir) : ResolveAgainst(base_dir, entry.schemas_dir);
  package.lock_file =
      entry.lock_file.empty() ? within_root(own->lock_file_path) : ResolveAgainst(base_dir, entry.lock_file);
  // The base is made absolute first so that both arguments of Rel have the same footing; an empty
  // base would otherwise be compared with an absolute root. When no relative path can be formed,
  // migrations_path stays empty and resolution still succeeds.
  if (auto relative = Rel(AbsOrSelf(std::string(base_dir)), Join({root, "database", "migrations"}))) {
    package.migrations_path = std::move(*relative);
  }
  return package;
}

Result<ResolvedPackage> ResolveLongFormPackage(std::string_view base_dir, std::size_t index,
                                               const PackageConfig& entry) {
  // `schemasDir` is checked first, so an entry lacking both keys is told about that one only.
  if (entry.schemas_dir.empty()) return Fail(EntryError(index, "'schemasDir' is required when 'path' is not set"));
  if (entry.lock_file.empty()) return Fail(EntryError(index, "'lockFile' is required when 'path' is not set"));
  ResolvedPackage package;
  package.name = entry.name.empty() ? Base(entry.schemas_dir) : entry.name;
  package.schemas_dir = ResolveAgainst(base_dir, entry.schemas_dir);
  package.lock_file = ResolveAgainst(base_dir, entry.lock_file);
  package.codegen = entry.codegen;
  return package;
}

// Tests whether a value is present, not what it is: an override of false replaces true. A record
// is replaced whole, so its unset members do not fall back to the package's.
template <typename T>
void TakeIfSet(std::optional<T>& to, const std::optional<T>& from) {
  if (from) to = from;
}

// Empty means "not given", so an override cannot clear a string the package has set.
void TakeIfNotEmpty(std::string& to, const std::string& from) {
  if (!from.empty()) to = from;
}

// The list is replaced, not extended: {"A"} overridden by {"B"} gives {"B"}.
void TakeIfNotEmpty(std::vector<std::string>& to, const std::vector<std::string>& from) {
  if (!from.empty()) to = from;
}

// name, layout and migrations stay the package's.
void Overlay(CodegenLaravelTarget& target, const CodegenLaravelTarget& over) {
  CodegenLaravelConfig& to = target.settings;
  const CodegenLaravelConfig& from = over.settings;
  TakeIfSet(to.enable, from.enable);
  TakeIfNotEmpty(to.root_path, from.root_path);
  TakeIfNotEmpty(to.structure, from.structure);
  // Pointers to members let one loop handle the layers. The braced list deduces a single type, so
  // a layer added here must have the same member type as the others.
  for (auto layer : {&CodegenLaravelConfig::model, &CodegenLaravelConfig::request, &CodegenLaravelConfig::resource,
                     &CodegenLaravelConfig::factory, &CodegenLaravelConfig::provider, &CodegenLaravelConfig::policy,
                     &CodegenLaravelConfig::controller, &CodegenLaravelConfig::service, &CodegenLaravelConfig::route,
                     &CodegenLaravelConfig::config}) {
    TakeIfSet(to.*layer, from.*layer);
  }
  TakeIfSet(to.nestedset, from.nestedset);
  TakeIfNotEmpty(target.include_groups, over.include_groups);
  TakeIfNotEmpty(target.include_schemas, over.include_schemas);
  TakeIfNotEmpty(target.exclude_schemas, over.exclude_schemas);
}

// name, platform, auth and enumStyle stay the package's.
void Overlay(CodegenTypeScriptTarget& target, const CodegenTypeScriptTarget& over) {
  TakeIfSet(target.enable, over.enable);
  TakeIfNotEmpty(target.models_path, over.models_path);
  TakeIfNotEmpty(target.output, over.output);
  TakeIfNotEmpty(target.include_groups, over.include_groups);
  TakeIfNotEmpty(target.include_schemas, over.include_schemas);
  TakeIfNotEmpty(target.exclude_schemas, over.exclude_schemas);
}

// Serves both target lists; the element type selects the Overlay overload. The order is the
// package's targets first, then the appended ones in override order.
template <typename List>
List MergeTargets(const List& package, const List& override_targets) {
  List merged = package;
  for (const auto& over : override_targets) {
    // Searches the growing result, not the package's list, so two overrides named "other" end as
    // one target, the later laid over the earlier. The search is repeated for each override
    // because push_back can invalidate iterators.
    auto match = std::ranges::find_if(merged, [&](const auto& target) { return target.name == over.name; });
    if (match == merged.end()) {
      merged.push_back(over);
    } else {
      Overlay(*match, over);
    }
  }
  return merged;
}

}  // namespace

// `inline` must be tested before `path`, because an inline entry may have a path as well. An entry
// with neither reaches the long form, which reports the missing keys.
Result<ResolvedPackage> ResolvePackage(std::string_view base_dir, std::size_t index, const PackageConfig& entry) {
  if (entry.inline_) return ResolveInlinePackage(base_dir, index, entry);
  if (!entry.path.empty()) return ResolveShortFormPackage(base_dir, entry);
  return ResolveLongFormPackage(base_dir, index, entry);
}

// Keeps the order of the list. One failing entry discards those already resolved, so a caller gets
// the complete list or an error.
Result<std::vector<ResolvedPackage>> PlivexConfig::ResolvePackages(std::string_view base_dir) const {
  std::vector<ResolvedPackage> resolved;
  resolved.reserve(packages.size());
  for (std::size_t i = 0; i < packages.size(); ++i) {
    auto package = ResolvePackage(base_dir, i, packages[i]);
    if (!package) return Fail(package.error());
    resolved.push_back(std::move(*package));
  }
  return resolved;
}

// The first three paths and the workspace's are returned as configured, possibly relative; package
// directories are resolved against the configuration file's directory.
std::vector<KeptPath> PlivexConfig::KeptPaths(std::string_view config_path) const {
  std::vector<KeptPath> kept = {
      {std::string(config_path), "the configuration file"},
      {lock_file_path, "the lock file"},
      {schemas_dir, "the schemas directory"},
  };
  const std::string base_dir = Dir(config_path);
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const PackageConfig& entry = packages[i];
    // An entry that does not resolve is kept as written: a removal that
    // runs before the packages are loaded must not take one with it. One
    // that names no directory at all keeps nothing: taken as written it
    // would stand for the configuration's own directory, and every output
    // would seem to lie inside a package.
    if (entry.path.empty() && entry.schemas_dir.empty()) continue;
    // The error is dropped on purpose here. An entry with only `schemasDir` "shared" fails for
    // want of a lock file, yet <base>/shared is still kept; a short-form entry whose plivex.yaml
    // does not load has its whole root kept.
    Result<ResolvedPackage> package = ResolvePackage(base_dir, i, entry);
    std::string dir = package ? package->schemas_dir
                              : ResolveAgainst(base_dir, entry.schemas_dir.empty() ? entry.path : entry.schemas_dir);
    std::string name = package ? package->name : Base(entry.path.empty() ? entry.schemas_dir : entry.path);
    kept.push_back({std::move(dir), fmt::format("the schemas of package {}", Quote(name))});
  }
  // A schema set without a path names no location, so it is skipped.
  if (workspace) {
    for (const auto& [name, set] : workspace->schemas) {
      if (!set.path.empty()) kept.push_back({set.path, fmt::format("the schema set {}", Quote(name))});
    }
  }
  return kept;
}

// With both sides absent the first test returns the empty override, so the result is empty too.
std::optional<CodegenConfig> MergeCodegenConfig(const std::optional<CodegenConfig>& package,
                                                const std::optional<CodegenConfig>& override_config) {
  if (!package) return override_config;
  if (!override_config) return package;
  CodegenConfig merged;
  merged.typescript = MergeTypeScriptTargets(package->typescript, override_config->typescript);
  merged.laravel = MergeLaravelTargets(package->laravel, override_config->laravel);
  return merged;
}

CodegenLaravelTargets MergeLaravelTargets(const CodegenLaravelTargets& package,
                                          const CodegenLaravelTargets& override_targets) {
  return MergeTargets(package, override_targets);
}

CodegenTypeScriptTargets MergeTypeScriptTargets(const CodegenTypeScriptTargets& package,
                                                const CodegenTypeScriptTargets& override_targets) {
  return MergeTargets(package, override_targets);
}

// Ties each YAML key to its member, such as `schemasDir` to schemas_dir. The table is built once,
// on the first call, and the returned reference stays valid afterwards.
const yaml::Fields<PackageConfig>& FieldsOf(yaml::Tag<PackageConfig>) {
  using T = PackageConfig;
  static const yaml::Fields<T> fields("config.PackageConfig", {
      yaml::Field<&T::path>("path").OmitEmpty(),
      yaml::Field<&T::name>("name").OmitEmpty(),
      yaml::Field<&T::schemas_dir>("schemasDir").OmitEmpty(),
      yaml::Field<&T::lock_file>("lockFile").OmitEmpty(),
      yaml::Field<&T::codegen>("codegen").OmitEmpty(),
      yaml::Field<&T::model_map>("modelMap").OmitEmpty(),
      yaml::Field<&T::inline_>("inline").OmitEmpty(),
  });
  return fields;
}

}  // namespace plivex::config
