#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/signals.h"
#include "compound/registry.h"
#include "config/config.h"
#include "lock/package_lock.h"
#include "schema/definition.h"
#include "project/reporter.h"
#include "schema/loader.h"
#include "validation/validate.h"

// What the commands that read a project share: loading the configuration,
// the schemas with their packages, the type-pack registry, and the grouping
// of schemas by connection. Every command loads afresh and owns what it
// loaded for its run.

namespace plivex::project {

// Load of the configuration file, wrapped as "loading config: %w".
Result<config::PlivexConfig> LoadConfig(std::string_view config_path);

// The project's and the packages' schemas, and the packages they came from.
struct ProjectSchemas {
  schema::SchemaCollection schemas;
  std::vector<config::ResolvedPackage> packages;
  // Loaded lean (schema::PropertyDetail::kAssociations): the partial files
  // merged into each schema, for schema::LoadWholeProperties.
  schema::MergedPartialFiles merged = {};
};

// Resolves the configuration's packages against the directory of
// `config_path` ("resolving packages: %w") and loads the project's and the
// packages' schema files into one collection, keeping `detail` of the
// properties (LoadAllSchemas's error as it is). The loader's warnings go to
// the reporter as notices.
Result<ProjectSchemas> LoadSchemasWithPackages(const config::PlivexConfig& config, std::string_view config_path,
                                               Reporter& reporter,
                                               schema::PropertyDetail detail = schema::PropertyDetail::kAll);

// validation::ValidateSchemas with each advisory line handed to the
// reporter as a notice, in the order validation gives them.
std::vector<validation::ValidationError> ValidateSchemasReporting(const schema::SchemaCollection& schemas,
                                                                  const std::set<std::string>& custom_types,
                                                                  std::string_view dialect,
                                                                  const std::set<std::string>& compound_types,
                                                                  Reporter& reporter);

// What a read-only library call loads: the configuration, the schemas with
// their packages.
struct LoadedProject {
  config::PlivexConfig config;
  ProjectSchemas project;
};

// LoadConfig, then LoadSchemasWithPackages (wrapped "loading schemas: %w"),
// looking at `cancel` (may be null) before and after.
Result<LoadedProject> LoadProject(std::string_view config_path, Reporter& reporter, const Cancellation* cancel,
                                  schema::PropertyDetail detail = schema::PropertyDetail::kAll);
// The same for a configuration already loaded from `config_path`.
Result<LoadedProject> LoadProject(config::PlivexConfig config, std::string_view config_path, Reporter& reporter,
                                  const Cancellation* cancel,
                                  schema::PropertyDetail detail = schema::PropertyDetail::kAll);

// A loader warning sink that hands each line to the reporter as a notice.
schema::WarningSink NoticeSink(Reporter& reporter);

// One PackageSource per resolved package, in order.
std::vector<schema::PackageSource> PackageSources(const std::vector<config::ResolvedPackage>& packages);

// A registry holding the type pack of every `compoundTypes` entry that names
// one.
compound::Registry NewRegistry(const config::PlivexConfig& config);

// The schemas split by schema::EffectiveConnection; copies, so that each group can be
// validated on its own.
std::map<std::string, schema::SchemaCollection> GroupByConnection(const schema::SchemaCollection& schemas,
                                                                  std::string_view default_connection);
// The same groups, made of the collection's own entries: nothing is copied,
// and `schemas` is left empty.
std::map<std::string, schema::SchemaCollection> GroupByConnection(schema::SchemaCollection&& schemas,
                                                                  std::string_view default_connection);

// The schemas of each connection (schema::EffectiveConnection), for validating and
// generating one connection at a time. When every schema sits on one
// connection, as in most projects, that group is the collection itself, not
// a copy. Otherwise each group holds copies.
class ConnectionGroups {
 public:
  ConnectionGroups() = default;
  ConnectionGroups(schema::SchemaCollection& schemas, std::string_view default_connection);

  // Connection → its schemas, in name order.
  const std::map<std::string, schema::SchemaCollection*>& All() const { return groups_; }
  // Null when the connection has no group.
  schema::SchemaCollection* Find(const std::string& connection) const;
  // Gives `connection` an empty group when it has none.
  void AddEmpty(const std::string& connection);
  // True when a group is the collection itself.
  bool Shared() const { return shared_; }

 private:
  std::map<std::string, schema::SchemaCollection> copies_;
  std::map<std::string, schema::SchemaCollection*> groups_;
  bool shared_ = false;
};

// Empties the parsed conditions of the schemas' policies, so that the records
// hold the texts alone, as read. Validation only reads the records and
// leaves none there.
void ForgetParsedConditions(schema::SchemaCollection& schemas);

// The locks of the non-inline packages that can be read, in package order,
// each with the names of the collection's schemas from that package. A lock
// that cannot be read is skipped; with `verbose` the warning
// "Warning: skipping package %q lock: %v" goes to the reporter.
std::vector<lock::PackageLockInfo> ReadPackageLocks(const std::vector<config::ResolvedPackage>& packages,
                                                    const schema::SchemaCollection& schemas, bool verbose,
                                                    Reporter& reporter);

}  // namespace plivex::project
