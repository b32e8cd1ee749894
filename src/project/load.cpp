/*
 * Loads a project step by step and prepares its schemas for validation and generation. LoadProject
 * reads the configuration, resolves its packages, loads their schemas together with the project's
 * and returns everything by value, stopping at the first error. Warnings and advisories travel
 * separately, through the Reporter, and stop nothing. The loaded collection can then be split by
 * connection as copies, as moved entries, or through ConnectionGroups, which copies only when more
 * than one connection is in use. ReadPackageLocks pairs the packages with the schemas they brought
 * in.
 */
#include "project/load.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/format.h"
#include "base/path.h"
#include "schema/loader.h"
#include "schema/rules.h"

namespace plivex::project {

Result<config::PlivexConfig> LoadConfig(std::string_view config_path) {
  Result<config::PlivexConfig> config = config::Load(config_path);
  if (!config) return Fail(Error::Wrap("loading config", config.error()));
  return config;
}

Result<ProjectSchemas> LoadSchemasWithPackages(const config::PlivexConfig& config, std::string_view config_path,
                                               Reporter& reporter, schema::PropertyDetail detail) {
  Result<std::vector<config::ResolvedPackage>> packages = config.ResolvePackages(Dir(config_path));
  if (!packages) return Fail(Error::Wrap("resolving packages", packages.error()));
  std::vector<schema::PackageSource> sources = PackageSources(*packages);
  Result<schema::LoadedSchemas> loaded =
      schema::LoadAllSchemas(config.schemas_dir, sources, NoticeSink(reporter), detail);
  if (!loaded) return Fail(loaded.error());
  // The packages are moved out only now, after their sources have been built from them and used
  // for loading.
  return ProjectSchemas{
      .schemas = std::move(loaded->schemas), .packages = std::move(*packages), .merged = std::move(loaded->merged)};
}

Result<LoadedProject> LoadProject(std::string_view config_path, Reporter& reporter, const Cancellation* cancel,
                                  schema::PropertyDetail detail) {
  // A run that is already cancelled ends here without reading the configuration.
  if (Status going = CheckCancelled(cancel); !going) return Fail(going.error());
  Result<config::PlivexConfig> config = LoadConfig(config_path);
  if (!config) return Fail(config.error());
  return LoadProject(std::move(*config), config_path, reporter, cancel, detail);
}

Result<LoadedProject> LoadProject(config::PlivexConfig config, std::string_view config_path, Reporter& reporter,
                                  const Cancellation* cancel, schema::PropertyDetail detail) {
  Result<ProjectSchemas> project = LoadSchemasWithPackages(config, config_path, reporter, detail);
  if (!project) return Fail(Error::Wrap("loading schemas", project.error()));
  // The loader is not given the cancellation, so one that arrives during loading is noticed only
  // here, and the loaded schemas are dropped.
  if (Status going = CheckCancelled(cancel); !going) return Fail(going.error());
  return LoadedProject{.config = std::move(config), .project = std::move(*project)};
}

schema::WarningSink NoticeSink(Reporter& reporter) {
  return [&reporter](std::string_view line) { reporter.Notice(line); };
}

std::vector<validation::ValidationError> ValidateSchemasReporting(const schema::SchemaCollection& schemas,
                                                                  const std::set<std::string>& custom_types,
                                                                  std::string_view dialect,
                                                                  const std::set<std::string>& compound_types,
                                                                  Reporter& reporter) {
  validation::Validation validation = validation::ValidateSchemas(schemas, custom_types, dialect, compound_types);
  for (const validation::ValidationError& advisory : validation.advisories) {
    reporter.Notice(validation::AdvisoryLine(advisory));
  }
  // The explicit move is needed because a member of a local object is not moved implicitly on
  // return; without it the whole list would be copied.
  return std::move(validation.findings);
}

std::vector<schema::PackageSource> PackageSources(const std::vector<config::ResolvedPackage>& packages) {
  std::vector<schema::PackageSource> sources;
  sources.reserve(packages.size());
  for (const config::ResolvedPackage& package : packages) {
    sources.push_back({.name = package.name, .schemas_dir = package.schemas_dir});
  }
  return sources;
}

compound::Registry NewRegistry(const config::PlivexConfig& config) {
  compound::Registry registry;
  for (const std::string& pack : config.compound_types) registry.RegisterBuiltIn(pack);
  return registry;
}

std::map<std::string, schema::SchemaCollection> GroupByConnection(const schema::SchemaCollection& schemas,
                                                                  std::string_view default_connection) {
  std::map<std::string, schema::SchemaCollection> groups;
  for (const auto& [name, schema] : schemas) {
    // Indexing opens a group on first use. With the default "main", schemas A without a
    // connection, B on "logs" and C on "main" give logs {B} and main {A, C}.
    groups[std::string(schema::EffectiveConnection(schema, default_connection))].emplace(name, schema);
  }
  return groups;
}

std::map<std::string, schema::SchemaCollection> GroupByConnection(schema::SchemaCollection&& schemas,
                                                                  std::string_view default_connection) {
  std::map<std::string, schema::SchemaCollection> groups;
  while (!schemas.empty()) {
    // Taking the map node out moves the entry without copying its schema, and shrinks the
    // collection so that the loop ends.
    auto entry = schemas.extract(schemas.begin());
    // Taken in name order, so each entry goes to the end of its group.
    schema::SchemaCollection& group = groups[std::string(schema::EffectiveConnection(entry.mapped(), default_connection))];
    group.insert(group.end(), std::move(entry));
  }
  return groups;
}

ConnectionGroups::ConnectionGroups(schema::SchemaCollection& schemas, std::string_view default_connection) {
  // An empty collection has no first schema to compare with, so it gets no groups and Shared()
  // stays false.
  if (schemas.empty()) return;
  // The first schema's connection is the yardstick: a single schema on another connection makes
  // the check below fail and leads to copies.
  const std::string_view first = schema::EffectiveConnection(schemas.begin()->second, default_connection);
  const bool one = std::ranges::all_of(schemas, [&](const auto& entry) {
    return schema::EffectiveConnection(entry.second, default_connection) == first;
  });
  if (one) {
    // The group is the caller's own collection, so that collection must outlive this object, and
    // changes made through the pointer show in it.
    groups_.emplace(first, &schemas);
    shared_ = true;
    return;
  }
  copies_ = GroupByConnection(schemas, default_connection);
  // Pointers to std::map values stay valid when other entries are added, so AddEmpty can extend
  // copies_ later without disturbing the groups stored here.
  for (auto& [connection, group] : copies_) groups_.emplace(connection, &group);
}

schema::SchemaCollection* ConnectionGroups::Find(const std::string& connection) const {
  auto group = groups_.find(connection);
  return group == groups_.end() ? nullptr : group->second;
}

void ConnectionGroups::AddEmpty(const std::string& connection) {
  if (groups_.contains(connection)) return;
  // Indexing creates the empty collection in copies_, which owns it, while groups_ keeps its
  // address. This works for a shared collection as well, and shared_ keeps its value.
  groups_.emplace(connection, &copies_[connection]);
}

void ForgetParsedConditions(schema::SchemaCollection& schemas) {
  for (auto& [name, schema] : schemas) {
    for (schema::PolicyDefinition& policy : schema.policies) {
      // Only the parsed list goes. The `when` itself stays, so a policy with a condition can still
      // be told from one without.
      if (policy.when) policy.when->conditions.clear();
    }
  }
}

std::vector<lock::PackageLockInfo> ReadPackageLocks(const std::vector<config::ResolvedPackage>& packages,
                                                    const schema::SchemaCollection& schemas, bool verbose,
                                                    Reporter& reporter) {
  std::vector<lock::PackageLockInfo> infos;
  for (const config::ResolvedPackage& package : packages) {
    if (package.inline_) continue;
    Result<lock::LockFile> package_lock = lock::ReadPackageLock(package.lock_file);
    if (!package_lock) {
      if (verbose) {
        reporter.Warning(
            fmt::format("Warning: skipping package {} lock: {}", Quote(package.name), package_lock.error().message()));
      }
      continue;
    }
    lock::PackageLockInfo info{.name = package.name, .snapshot = std::move(package_lock->snapshot)};
    for (const auto& [name, schema] : schemas) {
      // Schemas are matched by package name, so a package whose schemas are not in the collection
      // still gets an entry, with an empty set of names.
      if (schema.package == package.name) info.schema_names.insert(name);
    }
    infos.push_back(std::move(info));
  }
  return infos;
}

}  // namespace plivex::project
