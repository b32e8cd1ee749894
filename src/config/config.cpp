/*
 * Loads a YAML configuration file into a PlivexConfig, checks it and answers questions about it.
 * LoadPackageSettings reads, decodes and fills in defaults; Load calls it and then checks the
 * migration entries, stopping at the first problem. The checks rely on the defaults being in
 * place, since they compare output folders with the schemas and lock paths. The query methods
 * leave the configuration unchanged and fall back to fixed values where a section is absent. The
 * field tables at the end tie struct members to their YAML keys.
 */
#include "config/config.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/utf8.h"
#include "schema/vocabulary.h"
#include "yaml/decode.h"
#include "yaml/fields.h"

namespace plivex::config {
namespace {

// Must run after decoding, since it fills only what is still empty; a key written with an empty
// string is therefore treated like a missing one. It does not check that default_connection names
// an existing connection, so lookups of it have to cope with none.
void StoreDefaults(PlivexConfig& config) {
  if (config.schemas_dir.empty()) config.schemas_dir = kDefaultSchemasDir;
  if (config.lock_file_path.empty()) config.lock_file_path = kDefaultLockFilePath;
  if (config.default_connection.empty()) config.default_connection = kDefaultConnectionName;
  // Only the project's own Laravel targets: those of package entries and
  // workspace projects stay as written.
  if (config.codegen) {
    for (CodegenLaravelTarget& target : config.codegen->laravel) target.ApplyLayoutDefaults();
  }
}

// The first non-empty schemasPath among the connection's "laravel" entries.
const std::string* LaravelSchemasPath(const ConnectionConfig& connection) {
  // The pointer refers into the connection, so it is valid only while that connection exists
  // unchanged. SchemasJSONPath copies the text before returning.
  for (const MigrationConfig& migration : connection.migrations) {
    if (migration.type == "laravel" && !migration.schemas_path.empty()) return &migration.schemas_path;
  }
  return nullptr;
}

// How an output directory relates to an input, both real paths: "is",
// "lies inside", "contains", or empty when they are apart.
std::string_view Overlap(std::string_view output, std::string_view input) {
  // The character after the prefix must be a slash, so that "/p/db2" does not count as lying
  // inside "/p/db". The size test comes first and keeps that index within the path. The root
  // directory is handled separately because it already ends in the slash.
  const auto within = [](std::string_view dir, std::string_view path) {
    return dir == "/" || (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/');
  };
  // Equality has to be ruled out first: for two roots, within would also be true and the answer
  // would be "lies inside".
  if (output == input) return "is";
  // Swapping the arguments gives the two directions. With input "/p/schemas", the output
  // "/p/schemas/out" lies inside it, while the output "/p" contains it.
  if (within(input, output)) return "lies inside";
  if (within(output, input)) return "contains";
  return {};
}

// An SQL entry's dialect is written into the header comment of every all.sql,
// where a line break would end the comment and make the rest a statement.
Status CheckDialectTexts(const PlivexConfig& config) {
  // Connections are visited in the byte order of their names, so with several bad entries the same
  // one is reported on each run.
  for (const auto& [name, connection] : config.connections) {
    for (const MigrationConfig& migration : connection.migrations) {
      // Looks at the dialect of every migration entry, whatever the entry's type.
      const std::optional<std::string> control = FirstControlCharacter(migration.dialect);
      if (!control) continue;
      return Fail(fmt::format("connection {}: migrations dialect {} holds a control character ({}); the dialect is "
                              "written into the generated SQL and may hold none",
                              Quote(name), Quote(migration.dialect), *control),
                  ErrorKind::kInvalid);
    }
  }
  return {};
}

// A migration entry of a type no generator writes would have no output
// check, and a reset would remove its path all the same.
Status CheckMigrationTypes(const PlivexConfig& config) {
  for (const auto& [name, connection] : config.connections) {
    for (const MigrationConfig& migration : connection.migrations) {
      // The decision uses the parsed type, while the message below quotes the text as the user
      // wrote it.
      if (migration.Type() != schema::MigrationEntryType::kOther) continue;
      return Fail(fmt::format("connection {}: migrations type {} is none that plivex generates (laravel, sql)",
                              Quote(name), Quote(migration.type)),
                  ErrorKind::kInvalid);
    }
  }
  return {};
}

}  // namespace

// Works in two passes: the input directories are resolved once, then each migration path is
// resolved and compared with all of them. Overlap compares plain text, so both sides must be real
// paths first; a relative path or a link would otherwise hide that two names lead to the same
// place.
Status CheckOutputPaths(const PlivexConfig& config) {
  struct Input {
    std::string_view what;
    std::string path;  // as written
    std::string real;
  };
  // The order matters for the message, because the first input that overlaps is the one named.
  std::vector<Input> inputs = {{"the schemas directory", config.schemas_dir, {}},
                               {"the .plivex directory", ".plivex", {}}};
  // The lock file may be configured to live elsewhere, and its folder then needs the same
  // protection. With the lock at "build/lock.json", a migrations path of "build/sql" is refused
  // because it lies inside "build". The comparison below avoids listing .plivex twice.
  const std::string lock_dir = Dir(config.lock_file_path);
  if (lock_dir != ".plivex") inputs.push_back({"the lock file's directory", lock_dir, {}});
  for (Input& input : inputs) {
    Result<std::string> real = RealPath(input.path);
    if (!real) return Fail(Error::Wrap(fmt::format("resolving {}", input.what), real.error(), ErrorKind::kInvalid));
    // Kept beside the written path: the real one is used for comparing, the written one for the
    // message.
    input.real = std::move(*real);
  }
  for (const auto& [name, connection] : config.connections) {
    for (const MigrationConfig& migration : connection.migrations) {
      // Without a path the files would land in the project's own folder,
      // which a forced run or a reset would then try to empty.
      if (migration.path.empty()) {
        return Fail(fmt::format("connection {}: the {} migrations entry has no path: name its folder in `path` (as "
                                "\"database/migrations\")",
                                Quote(name), migration.type),
                    ErrorKind::kInvalid);
      }
      Result<std::string> output = RealPath(migration.path);
      if (!output) return Fail(Error::Wrap("resolving migrations path", output.error(), ErrorKind::kInvalid));
      for (const Input& input : inputs) {
        // The output goes first, since the words returned describe the output in relation to the
        // input. An empty answer means the two are apart.
        const std::string_view overlap = Overlap(*output, input.real);
        if (overlap.empty()) continue;
        return Fail(fmt::format("connection {}: migrations path {} {} {} ({}); generated files must be kept apart "
                                "from the schemas and the lock",
                                Quote(name), Quote(migration.path), overlap, input.what, Quote(input.path)),
                    ErrorKind::kInvalid);
      }
    }
  }
  return {};
}

// Use this for the project's own configuration, and LoadPackageSettings where the migration checks
// are not wanted. The first failing check decides the error, so a user with several problems sees
// them one at a time.
Result<PlivexConfig> Load(std::string_view path) {
  Result<PlivexConfig> config = LoadPackageSettings(path);
  if (!config) return config;
  // Each check returns a Status, so its error is passed through Fail again to become this
  // function's result type. The first two checks look only at the decoded values; the path check
  // comes last and has to resolve real paths.
  if (Status checked = CheckDialectTexts(*config); !checked) return Fail(checked.error());
  if (Status checked = CheckMigrationTypes(*config); !checked) return Fail(checked.error());
  if (Status checked = CheckOutputPaths(*config); !checked) return Fail(checked.error());
  return config;
}

// Applies defaults but none of the migration checks, so a result taken directly from here may
// still hold an unknown migration type or an output folder that overlaps the schemas.
Result<PlivexConfig> LoadPackageSettings(std::string_view path) {
  auto absolute = Abs(path);
  if (!absolute) return Fail(Error::Wrap("resolving config path", absolute.error()));
  auto text = ReadRegularFile(*absolute, kProjectTextLimit);
  if (!text) return Fail(Error::Wrap("reading config file", text.error()));
  PlivexConfig config;
  // With known_fields on, a misspelt key is an error instead of a setting that is silently
  // ignored. Decoding errors are marked kInvalid, unlike the two failures above, which concern
  // reaching the file and not its content.
  if (Status status = yaml::Decode(*text, config, {.known_fields = true}); !status) {
    return Fail(Error::Wrap("parsing config", status.error(), ErrorKind::kInvalid));
  }
  StoreDefaults(config);
  return config;
}

// Goes from driver to engine to dialect name, so drivers that belong to the same engine give the
// same dialect.
std::string SQLDialect(std::string_view driver) {
  return std::string(schema::SqlDialectName(schema::EngineOfDriver(driver)));
}

// Only the exact text "native" selects native enums. Missing options, an empty value or another
// spelling such as "Native" all give "string" without an error.
std::string MigrationConfig::GetEnumStrategy() const {
  if (options && options->enum_strategy == "native") return "native";
  return "string";
}

// Returns a new vector on each call, so EffectiveLogExcludes can append to it without changing the
// defaults for others.
std::vector<std::string> DefaultAuditLogExcludes() {
  return {"password", "remember_token", "api_token", "two_factor_secret", "two_factor_recovery_codes"};
}

// The built-in columns come first and cannot be removed by configuration; log_exclude only adds.
// The search runs over the growing result, so repeats within log_exclude are dropped too:
// {"password", "ssn", "ssn"} adds one column to the five defaults, giving six. Names are compared
// exactly.
std::vector<std::string> AuditConfig::EffectiveLogExcludes() const {
  std::vector<std::string> columns = DefaultAuditLogExcludes();
  for (const std::string& column : log_exclude) {
    if (std::ranges::find(columns, column) == columns.end()) columns.push_back(column);
  }
  return columns;
}

bool HasAuditLog(const std::optional<AuditConfig>& audit) { return audit && audit->HasAuditLog(); }

// Without an audit section the built-in columns still apply; the result is not empty.
std::vector<std::string> EffectiveLogExcludes(const std::optional<AuditConfig>& audit) {
  return audit ? audit->EffectiveLogExcludes() : DefaultAuditLogExcludes();
}

// The project's settings win field by field, and the root fills the gaps. Lists are replaced, not
// merged: project locales [ja] with root locales [en, vi] resolve to [ja]. The result is empty
// only when neither side has a locale section.
std::optional<LocaleConfig> WorkspaceProject::ResolveLocale(const std::optional<LocaleConfig>& root) const {
  if (!locale) return root;
  LocaleConfig resolved = *locale;
  if (root) {
    if (resolved.locales.empty()) resolved.locales = root->locales;
    if (resolved.default_locale.empty()) resolved.default_locale = root->default_locale;
    if (resolved.fallback_locale.empty()) resolved.fallback_locale = root->fallback_locale;
    // True on either side gives true, so a project cannot switch off what the root enforces.
    resolved.enforce_language_fk = resolved.enforce_language_fk || root->enforce_language_fk;
  }
  return resolved;
}

// Returns a copy, so changing it does not affect the configuration. An unknown name gives nullopt,
// not an error.
std::optional<ConnectionConfig> PlivexConfig::GetConnection(std::string_view name) const {
  auto it = connections.find(std::string(name));
  if (it == connections.end()) return std::nullopt;
  return it->second;
}

std::optional<ConnectionConfig> PlivexConfig::DefaultConnection() const {
  return GetConnection(default_connection);
}

// Falls back to "mysql" only when the default connection is not defined. A connection that exists
// has its own driver normalized, whatever it holds.
std::string PlivexConfig::DefaultDriver() const {
  auto it = connections.find(default_connection);
  if (it == connections.end()) return "mysql";
  return schema::NormalizeDriver(it->second.driver);
}

std::vector<std::string> PlivexConfig::ConnectionNames() const {
  // std::map keeps its keys in byte order already.
  std::vector<std::string> names;
  names.reserve(connections.size());
  for (const auto& [name, connection] : connections) names.push_back(name);
  return names;
}

std::map<std::string, std::string> PlivexConfig::ConnectionDrivers() const {
  std::map<std::string, std::string> drivers;
  // Normalized in the same way as in DefaultDriver, so the two can be compared directly.
  for (const auto& [name, connection] : connections) drivers.emplace(name, schema::NormalizeDriver(connection.driver));
  return drivers;
}

// An empty locales list is treated like a missing section, so callers receive at least one locale.
std::vector<std::string> PlivexConfig::GetLocales() const {
  if (!locale || locale->locales.empty()) return {"en"};
  return locale->locales;
}

// The locales list is not consulted: with locales [ja, vi] and no defaultLocale the answer is
// "en", not "ja".
std::string PlivexConfig::GetDefaultLocale() const {
  if (!locale || locale->default_locale.empty()) return "en";
  return locale->default_locale;
}

// Inside the class the bare name WorkflowSpec means this method, so the type must be written with
// its namespace.
config::WorkflowSpec PlivexConfig::WorkflowSpec(std::string_view working_dir) const {
  config::WorkflowSpec settings;
  settings.working_dir = working_dir;
  if (!workflow) return settings;
  // Copied even when empty, as are the two directories below. The starting values of the result
  // therefore survive only where the section, or its local block, is absent.
  settings.backend = workflow->backend;
  if (workflow->local) {
    settings.local.plans_dir = workflow->local->plans_dir;
    settings.local.debugs_dir = workflow->local->debugs_dir;
  }
  return settings;
}

// The default connection is asked first, then the others in byte order of their names, and the
// fixed path is used last. The loop meets the default connection again, which changes nothing
// because it has already given no path.
std::string PlivexConfig::SchemasJSONPath() const {
  if (auto it = connections.find(default_connection); it != connections.end()) {
    if (const std::string* path = LaravelSchemasPath(it->second)) return *path;
  }
  for (const auto& [name, connection] : connections) {
    if (const std::string* path = LaravelSchemasPath(connection)) return *path;
  }
  return std::string(kDefaultSchemasJSONPath);
}

// Go and Prisma targets are not asked, so a project with only those answers false even when they
// are enabled.
bool PlivexConfig::HasCodegen() const {
  return codegen && (codegen->typescript.AnyEnabled() || codegen->laravel.AnyEnabled());
}

// ---- Field tables ----------------------------------------------------------

const yaml::Fields<MigrationOptions>& FieldsOf(yaml::Tag<MigrationOptions>) {
  // The table is built on the first call and lives until the program ends, so returning a
  // reference is valid; the tables below follow the same pattern. The quoted type name appears in
  // decoding errors, and the tests compare those texts exactly, so renaming it changes messages.
  static const yaml::Fields<MigrationOptions> fields(
      "config.MigrationOptions", {yaml::Field<&MigrationOptions::enum_strategy>("enumStrategy").OmitEmpty()});
  return fields;
}

const yaml::Fields<MigrationConfig>& FieldsOf(yaml::Tag<MigrationConfig>) {
  using T = MigrationConfig;
  // The keys are what users write in their files. Because loading rejects unknown keys, renaming
  // one here makes existing configurations fail to load.
  static const yaml::Fields<T> fields("config.MigrationConfig", {
      yaml::Field<&T::type>("type"),
      yaml::Field<&T::path>("path").OmitEmpty(),
      yaml::Field<&T::schemas_path>("schemasPath").OmitEmpty(),
      yaml::Field<&T::dialect>("dialect").OmitEmpty(),
      yaml::Field<&T::stable_timestamps>("stableTimestamps").OmitEmpty(),
      yaml::Field<&T::options>("options").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<ConnectionConfig>& FieldsOf(yaml::Tag<ConnectionConfig>) {
  using T = ConnectionConfig;
  static const yaml::Fields<T> fields("config.ConnectionConfig", {
      yaml::Field<&T::driver>("driver"),
      yaml::Field<&T::migrations>("migrations").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<LocaleConfig>& FieldsOf(yaml::Tag<LocaleConfig>) {
  using T = LocaleConfig;
  static const yaml::Fields<T> fields("config.LocaleConfig", {
      yaml::Field<&T::locales>("locales").OmitEmpty(),
      yaml::Field<&T::default_locale>("defaultLocale").OmitEmpty(),
      yaml::Field<&T::fallback_locale>("fallbackLocale").OmitEmpty(),
      yaml::Field<&T::enforce_language_fk>("enforceLanguageFk").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<FileConfig>& FieldsOf(yaml::Tag<FileConfig>) {
  using T = FileConfig;
  static const yaml::Fields<T> fields("config.FileConfig", {
      yaml::Field<&T::temp_flow>("tempFlow").OmitEmpty(),
      yaml::Field<&T::temp_ttl>("tempTtl").OmitEmpty(),
      yaml::Field<&T::cleanup_schedule>("cleanupSchedule").OmitEmpty(),
      yaml::Field<&T::purge_after>("purgeAfter").OmitEmpty(),
      yaml::Field<&T::purge_schedule>("purgeSchedule").OmitEmpty(),
      yaml::Field<&T::default_disk>("defaultDisk").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<AuditConfig>& FieldsOf(yaml::Tag<AuditConfig>) {
  using T = AuditConfig;
  // The logExclude key holds additions only; the columns that are really left out come from
  // EffectiveLogExcludes.
  static const yaml::Fields<T> fields("config.AuditConfig", {
      yaml::Field<&T::model>("model").OmitEmpty(),
      yaml::Field<&T::created_by>("createdBy").OmitEmpty(),
      yaml::Field<&T::updated_by>("updatedBy").OmitEmpty(),
      yaml::Field<&T::deleted_by>("deletedBy").OmitEmpty(),
      yaml::Field<&T::log>("log").OmitEmpty(),
      yaml::Field<&T::log_exclude>("logExclude").OmitEmpty(),
      yaml::Field<&T::log_retention>("logRetention").OmitEmpty(),
      yaml::Field<&T::log_queue>("logQueue").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<WorkspaceSchemaSet>& FieldsOf(yaml::Tag<WorkspaceSchemaSet>) {
  using T = WorkspaceSchemaSet;
  static const yaml::Fields<T> fields("config.WorkspaceSchemaSet", {
      yaml::Field<&T::path>("path"),
      yaml::Field<&T::includes>("includes").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<WorkspaceProject>& FieldsOf(yaml::Tag<WorkspaceProject>) {
  using T = WorkspaceProject;
  // The targets key takes the same target sections as the top-level codegen key, but StoreDefaults
  // does not touch them. The locale given here may be partial, since ResolveLocale completes it
  // from the root.
  static const yaml::Fields<T> fields("config.WorkspaceProject", {
      yaml::Field<&T::schemas>("schemas"),
      yaml::Field<&T::targets>("targets").OmitEmpty(),
      yaml::Field<&T::locale>("locale").OmitEmpty(),
      yaml::Field<&T::connections>("connections").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<WorkspaceConfig>& FieldsOf(yaml::Tag<WorkspaceConfig>) {
  using T = WorkspaceConfig;
  static const yaml::Fields<T> fields("config.WorkspaceConfig", {
      yaml::Field<&T::schemas>("schemas").OmitEmpty(),
      yaml::Field<&T::projects>("projects").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<PackageMeta>& FieldsOf(yaml::Tag<PackageMeta>) {
  using T = PackageMeta;
  static const yaml::Fields<T> fields("config.PackageMeta", {
      yaml::Field<&T::plivex_version>("plivexVersion").OmitEmpty(),
      yaml::Field<&T::abstract>("abstract").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<LocalWorkflowConfig>& FieldsOf(yaml::Tag<LocalWorkflowConfig>) {
  using T = LocalWorkflowConfig;
  static const yaml::Fields<T> fields("config.LocalWorkflowConfig", {
      yaml::Field<&T::plans_dir>("plansDir").OmitEmpty(),
      yaml::Field<&T::debugs_dir>("debugsDir").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<WorkflowConfig>& FieldsOf(yaml::Tag<WorkflowConfig>) {
  using T = WorkflowConfig;
  static const yaml::Fields<T> fields("config.WorkflowConfig", {
      yaml::Field<&T::backend>("backend").OmitEmpty(),
      yaml::Field<&T::local>("local").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<PlivexConfig>& FieldsOf(yaml::Tag<PlivexConfig>) {
  using T = PlivexConfig;
  // A new top-level setting needs an entry here as well as a member, or loading will reject its
  // key as unknown. StoreDefaults gives schemasDir, lockFilePath and default a value when they are
  // empty, but not connections, which may stay empty.
  static const yaml::Fields<T> fields("config.PlivexConfig", {
      yaml::Field<&T::input>("input").OmitEmpty(),
      yaml::Field<&T::schemas_dir>("schemasDir"),
      yaml::Field<&T::packages>("packages").OmitEmpty(),
      yaml::Field<&T::lock_file_path>("lockFilePath"),
      yaml::Field<&T::connections>("connections"),
      yaml::Field<&T::default_connection>("default"),
      yaml::Field<&T::locale>("locale").OmitEmpty(),
      yaml::Field<&T::compound_types>("compoundTypes").OmitEmpty(),
      yaml::Field<&T::codegen>("codegen").OmitEmpty(),
      yaml::Field<&T::file>("file").OmitEmpty(),
      yaml::Field<&T::audit>("audit").OmitEmpty(),
      yaml::Field<&T::workspace>("workspace").OmitEmpty(),
      yaml::Field<&T::package>("package").OmitEmpty(),
      yaml::Field<&T::package_meta>("packageMeta").OmitEmpty(),
      yaml::Field<&T::workflow>("workflow").OmitEmpty(),
      yaml::Field<&T::verbose>("verbose").OmitEmpty(),
  });
  return fields;
}

}  // namespace plivex::config
