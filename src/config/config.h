#pragma once

// The project configuration file (plivex.yaml by default): where the schemas
// and the lock are, the database connections with their migration outputs,
// locales, type packs, code-generation targets (codegen.h), schema packages
// (packages.h), file-upload and audit settings, workspace projects, package
// mode and the plan/debug workflow.
//
// Load reads the file strictly: every key at every depth must be one the
// format has, and all findings of the file are reported together with their
// lines. The defaults of schemasDir, lockFilePath and default are stored in
// the record, and the top-level Laravel targets get their layout defaults;
// every other default is given by the accessors below, which never fail.
//
// A command loads the record once and only reads it afterwards; concurrent
// const use is safe. Every field has an initializer, so records built in code
// with designated initializers may leave any field out.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "config/codegen.h"
#include "config/packages.h"
#include "schema/vocabulary.h"
#include "yaml/record.h"

namespace plivex::config {

inline constexpr std::string_view kDefaultSchemasDir = "./schemas";
inline constexpr std::string_view kDefaultLockFilePath = ".plivex/lock.json";
inline constexpr std::string_view kDefaultConnectionName = "default";
inline constexpr std::string_view kDefaultSchemasJSONPath = "database/plivex/schemas.json";

struct MigrationOptions {
  std::string enum_strategy = {};
};

// One migration output of a connection.
struct MigrationConfig {
  std::string type = {};          // "laravel" or "sql"; others are skipped by generate
  std::string path = {};          // output directory
  std::string schemas_path = {};  // "laravel": where schemas.json goes (SchemasJSONPath)
  std::string dialect = {};       // "sql": empty means SQLDialect of the driver
  std::optional<bool> stable_timestamps = {};
  std::optional<MigrationOptions> options = {};

  bool HasStableTimestamps() const { return stable_timestamps.value_or(false); }
  schema::MigrationEntryType Type() const { return schema::MigrationEntryTypeOf(type); }
  // "native" when options.enumStrategy is exactly "native", else "string".
  std::string GetEnumStrategy() const;
};

struct ConnectionConfig {
  std::string driver = {};  // as written: "mysql", "pgsql", "postgres", "sqlite", ...
  std::vector<MigrationConfig> migrations = {};
};

// No defaults are stored here; GetLocales and GetDefaultLocale give them.
struct LocaleConfig {
  std::vector<std::string> locales = {};
  std::string default_locale = {};
  std::string fallback_locale = {};
  bool enforce_language_fk = false;
};

// File-upload settings, passed uninterpreted into schemas.json.
struct FileConfig {
  std::optional<bool> temp_flow = {};
  std::string temp_ttl = {};
  std::string cleanup_schedule = {};
  std::string purge_after = {};
  std::string purge_schedule = {};
  std::string default_disk = {};
};

// The columns always kept out of audit-log values, in their order.
std::vector<std::string> DefaultAuditLogExcludes();

struct AuditConfig {
  std::string model = {};  // the schema of the acting user
  std::optional<bool> created_by = {};
  std::optional<bool> updated_by = {};
  std::optional<bool> deleted_by = {};
  std::optional<bool> log = {};
  std::vector<std::string> log_exclude = {};  // added to DefaultAuditLogExcludes
  std::string log_retention = {};
  std::string log_queue = {};

  bool HasAuditLog() const { return log.value_or(false); }
  // DefaultAuditLogExcludes, then each log_exclude entry not yet listed, in
  // written order.
  std::vector<std::string> EffectiveLogExcludes() const;
};

// The same, for a configuration without an audit section.
bool HasAuditLog(const std::optional<AuditConfig>& audit);
std::vector<std::string> EffectiveLogExcludes(const std::optional<AuditConfig>& audit);

struct WorkspaceSchemaSet {
  std::string path = {};                   // a directory of schema files, used as written
  std::vector<std::string> includes = {};  // names of other sets
};

struct WorkspaceProject {
  std::string schemas = {};  // the name of the project's schema set
  std::optional<CodegenConfig> targets = {};
  std::optional<LocaleConfig> locale = {};
  std::map<std::string, ConnectionConfig> connections = {};

  // The project's locale settings over the root's: without a project locale,
  // the root itself (possibly absent); otherwise a copy of the project's
  // with its empty locales, default and fallback taken from the root, and
  // language keys enforced when either enforces them.
  std::optional<LocaleConfig> ResolveLocale(const std::optional<LocaleConfig>& root) const;
};

struct WorkspaceConfig {
  std::map<std::string, WorkspaceSchemaSet> schemas = {};
  std::map<std::string, WorkspaceProject> projects = {};
};

// Accepted and read by nothing.
struct PackageMeta {
  std::string plivex_version = {};
  std::optional<bool> abstract = {};
};

struct LocalWorkflowConfig {
  std::string plans_dir = {};
  std::string debugs_dir = {};
};

// The workflow section as written; its defaults belong to the plan and debug
// store.
struct WorkflowConfig {
  std::string backend = {};
  std::optional<LocalWorkflowConfig> local = {};
};

struct LocalWorkflowSpec {
  std::string plans_dir = {};
  std::string debugs_dir = {};
};

// The workflow settings handed to the plan and debug store; never read from
// a file. Empty texts mean the store's defaults. A command without a
// configuration uses WorkflowSpec{.working_dir = ...}.
struct WorkflowSpec {
  std::string backend = {};
  std::string working_dir = {};
  LocalWorkflowSpec local = {};
};

// The whole configuration file.
struct PlivexConfig {
  std::string input = {};         // accepted, read by nothing
  std::string schemas_dir = {};   // "./schemas" after Load
  std::vector<PackageConfig> packages = {};
  std::string lock_file_path = {};  // ".plivex/lock.json" after Load
  std::map<std::string, ConnectionConfig> connections = {};
  std::string default_connection = {};  // `default`: "default" after Load
  std::optional<LocaleConfig> locale = {};
  std::vector<std::string> compound_types = {};
  std::optional<CodegenConfig> codegen = {};
  std::optional<FileConfig> file = {};
  std::optional<AuditConfig> audit = {};
  std::optional<WorkspaceConfig> workspace = {};
  std::optional<bool> package = {};
  std::optional<PackageMeta> package_meta = {};
  std::optional<WorkflowConfig> workflow = {};
  bool verbose = false;

  // A copy of the named connection, or none.
  std::optional<ConnectionConfig> GetConnection(std::string_view name) const;
  std::optional<ConnectionConfig> DefaultConnection() const;
  // schema::NormalizeDriver of the default connection's driver; "mysql" without
  // that connection.
  std::string DefaultDriver() const;
  // The connection names in ascending byte order.
  std::vector<std::string> ConnectionNames() const;
  // Connection name → schema::NormalizeDriver of its driver.
  std::map<std::string, std::string> ConnectionDrivers() const;
  // locale.locales, or {"en"} when absent or empty.
  std::vector<std::string> GetLocales() const;
  // locale.defaultLocale, or "en" when absent or empty.
  std::string GetDefaultLocale() const;
  bool IsWorkspace() const { return workspace && !workspace->projects.empty(); }
  bool IsPackageMode() const { return package.value_or(false); }
  // The workflow section's backend and folders (empty when not written)
  // with the given working directory.
  config::WorkflowSpec WorkflowSpec(std::string_view working_dir) const;
  // The first non-empty schemasPath of a "laravel" migration entry: of the
  // default connection, else of every connection in name order, else
  // "database/plivex/schemas.json". Returned as written.
  std::string SchemasJSONPath() const;
  // A codegen section with an enabled TypeScript or Laravel target; Go and
  // Prisma targets do not count.
  bool HasCodegen() const;
  // One record per `packages` entry, in order, relative paths resolved
  // against `base_dir` ("" meaning the working directory); the first failing
  // entry ends it (packages.h).
  Result<std::vector<ResolvedPackage>> ResolvePackages(std::string_view base_dir) const;
  // What a recursive removal (a reset, a forced run emptying its output
  // directories) must never take with it: the configuration file at
  // `config_path`, the lock file, the schemas directory and the schemas of
  // every package (resolved against the configuration file's directory, or
  // as written when an entry does not resolve; an entry with neither `path`
  // nor `schemasDir` names none).
  std::vector<KeptPath> KeptPaths(std::string_view config_path) const;
};

// Reads the configuration file. Errors:
//   resolving config path: %w
//   reading config file: %w
//   parsing config: %w   (the YAML layer's findings, "EOF" for an empty
//                         file, or a TypeScript or Laravel list's own error)
//   connection %q: migrations path %q <relation> <input> (%q); generated
//     files must be kept apart from the schemas and the lock
//                         (CheckOutputPaths, kind kInvalid)
//   connection %q: the %s migrations entry has no path: name its folder in
//     `path` (as "database/migrations")   (CheckOutputPaths, kind kInvalid)
Result<PlivexConfig> Load(std::string_view path);

// Load without the output-path check: the settings of a schema package,
// whose outputs this project never writes.
Result<PlivexConfig> LoadPackageSettings(std::string_view path);

// Refuses a migrations entry without a path, and a migrations path that
// is, lies inside or contains the schemas
// directory, `.plivex` or the lock file's directory: a forced run or a reset
// empties every migrations directory, and generated files among the schemas
// would be read as schemas. Compared as real paths (symbolic links and ".."
// resolved) against the working directory.
Status CheckOutputPaths(const PlivexConfig& config);

// The SQL generator's dialect of a driver: "postgresql" for every
// PostgreSQL spelling (schema::EngineOfDriver), "sqlite" for sqlite,
// "mysql" for anything else.
std::string SQLDialect(std::string_view driver);

const yaml::Fields<MigrationOptions>& FieldsOf(yaml::Tag<MigrationOptions>);
const yaml::Fields<MigrationConfig>& FieldsOf(yaml::Tag<MigrationConfig>);
const yaml::Fields<ConnectionConfig>& FieldsOf(yaml::Tag<ConnectionConfig>);
const yaml::Fields<LocaleConfig>& FieldsOf(yaml::Tag<LocaleConfig>);
const yaml::Fields<FileConfig>& FieldsOf(yaml::Tag<FileConfig>);
const yaml::Fields<AuditConfig>& FieldsOf(yaml::Tag<AuditConfig>);
const yaml::Fields<WorkspaceSchemaSet>& FieldsOf(yaml::Tag<WorkspaceSchemaSet>);
const yaml::Fields<WorkspaceProject>& FieldsOf(yaml::Tag<WorkspaceProject>);
const yaml::Fields<WorkspaceConfig>& FieldsOf(yaml::Tag<WorkspaceConfig>);
const yaml::Fields<PackageMeta>& FieldsOf(yaml::Tag<PackageMeta>);
const yaml::Fields<LocalWorkflowConfig>& FieldsOf(yaml::Tag<LocalWorkflowConfig>);
const yaml::Fields<WorkflowConfig>& FieldsOf(yaml::Tag<WorkflowConfig>);
const yaml::Fields<PlivexConfig>& FieldsOf(yaml::Tag<PlivexConfig>);

}  // namespace plivex::config
