#include "generator/golang/target.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/unicode.h"
#include "generator/golang/ddl.h"
#include "generator/golang/generate.h"
#include "generator/golang/names.h"
#include "generator/golang/order.h"
#include "generator/golang/repository.h"

namespace plivex::generator::golang {
namespace {

std::string OutputPathOf(const std::optional<config::CodegenGoPathConfig>& block) {
  return block ? block->output_path : "";
}

std::string PackageOf(const std::optional<config::CodegenGoPathConfig>& block, std::string_view fallback) {
  if (!block) return "";
  return block->package_name.empty() ? std::string(fallback) : block->package_name;
}

std::string ModulePathOf(const config::CodegenGoTarget& target) {
  return target.module_path.empty() ? ReadGoModulePath(target.root_path) : target.module_path;
}

// A target that writes migrations needs a database they can be written for.
Status CheckDatabase(const config::CodegenGoTarget& target) {
  if (OutputPathOf(target.migrations).empty()) return {};
  if (IsKnownDialect(dialect::GoTargetDialect(target.database))) return {};
  return Fail(fmt::format("unknown database {}: migrations are written for mysql, mariadb, postgres or sqlite",
                          Quote(target.database)));
}

// The blocks of a target with the key they are written under.
std::vector<std::pair<std::string_view, const config::CodegenGoPathConfig*>> Blocks(
    const config::CodegenGoTarget& target) {
  std::vector<std::pair<std::string_view, const config::CodegenGoPathConfig*>> blocks;
  for (const auto& [key, block] : {std::pair{"domain", &target.domain}, std::pair{"enums", &target.enums},
                                   std::pair{"migrations", &target.migrations}, std::pair{"sqlc", &target.sqlc},
                                   std::pair{"repo", &target.repo}}) {
    if (*block) blocks.emplace_back(key, &**block);
  }
  return blocks;
}

// Output paths are relative to the target's root, and package names are
// written into Go source as they are: either could otherwise write outside
// the root or make the package clause say something else.
Status CheckBlocks(const config::CodegenGoTarget& target) {
  for (const auto& [key, block] : Blocks(target)) {
    if (IsAbs(block->output_path)) {
      return Fail(fmt::format("{}.outputPath {} is absolute: it must be a directory below rootPath {}", key,
                              Quote(block->output_path), Quote(target.root_path)));
    }
    if (!block->package_name.empty() && !IsGoPackageName(block->package_name)) {
      return Fail(fmt::format("{}.packageName {} is not a Go package name (letters, digits and \"_\", not a keyword)",
                              key, Quote(block->package_name)));
    }
  }
  return {};
}

// The module path goes into import lines as it is written.
Status CheckModulePath(const config::CodegenGoTarget& target) {
  const std::string& module = target.module_path;
  for (unsigned char c : module) {
    if (c <= 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '`') {
      return Fail(fmt::format("modulePath {} holds a quote, a blank or a control character", Quote(module)));
    }
  }
  return {};
}

// Whether a target gets a schema: every enum (a struct may use it), the
// others as its filter says.
bool Admits(const config::CodegenGoTarget& target, const std::string& name, const schema::LoadedSchema& schema) {
  return schema.Kind() == schema::SchemaKind::kEnum || target.ShouldIncludeSchema(name);
}

// The schemas a target gets (SelectSchemas): the collection itself when
// the target's filter admits every schema, so that a project of thousands
// of schemas is not copied for each target and each check; else the
// selection, kept in `selection`.
const schema::SchemaCollection& SchemasOf(const config::CodegenGoTarget& target,
                                          const schema::SchemaCollection& schemas,
                                          std::optional<schema::SchemaCollection>& selection) {
  for (const auto& [name, schema] : schemas) {
    if (!Admits(target, name, schema)) return selection.emplace(SelectSchemas(target, schemas));
  }
  return schemas;
}

// What about a target's own settings would stop it once it writes.
Status CheckSettings(const config::CodegenGoTarget& target) {
  if (Status database = CheckDatabase(target); !database) return database;
  if (Status blocks = CheckBlocks(target); !blocks) return blocks;
  return CheckModulePath(target);
}

// What about the schemas it gets would stop it once it writes.
Status CheckSchemas(const schema::SchemaCollection& selected, const std::vector<const schema::LoadedSchema*>& ordered,
                    const GoGenerateOptions& options) {
  if (Status files = CheckFileNames(selected); !files) return files;
  return CheckGoNames(ordered, options);
}

// Everything about a target that would stop it once it writes, checked
// before it writes anything.
Status CheckTarget(const config::CodegenGoTarget& target, const schema::SchemaCollection& selected,
                   const std::vector<const schema::LoadedSchema*>& ordered, const GoGenerateOptions& options) {
  if (Status settings = CheckSettings(target); !settings) return settings;
  return CheckSchemas(selected, ordered, options);
}

// The order of every schema, sorted once for all the targets of a call
// that get every schema (SchemasOf gives them the collection itself); a
// target with a selection of its own sorts it into `own`.
class Orders {
 public:
  explicit Orders(const schema::SchemaCollection& schemas) : schemas_(schemas) {}

  bool Whole(const schema::SchemaCollection& selected) const { return &selected == &schemas_; }

  const std::vector<const schema::LoadedSchema*>& Of(const schema::SchemaCollection& selected,
                                                     std::vector<const schema::LoadedSchema*>& own) {
    if (!Whole(selected)) return own = SortSchemas(selected);
    if (!whole_) whole_ = SortSchemas(schemas_);
    return *whole_;
  }

 private:
  const schema::SchemaCollection& schemas_;
  std::optional<std::vector<const schema::LoadedSchema*>> whole_;
};

}  // namespace

std::string ReadGoModulePath(std::string_view dir) {
  Result<std::string> text = ReadRegularFile(Join({dir, "go.mod"}), kProjectTextLimit);
  if (!text) return "";
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = TrimSpace(rest.substr(0, end));
    if (line.starts_with("module ")) return std::string(TrimSpace(line.substr(6)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return "";
}

GoGenerateOptions BuildGoGenerateOptions(const std::vector<std::string>& locales, std::string_view default_locale,
                                         const config::CodegenGoTarget& target) {
  GoGenerateOptions options{
      .root_path = target.root_path,
      .dialect = dialect::GoTargetDialect(target.database),
      .domain_dir = OutputPathOf(target.domain),
      .domain_package = PackageOf(target.domain, "domain"),
      .enums_dir = OutputPathOf(target.enums),
      .enums_package = PackageOf(target.enums, "enums"),
      .migrations_dir = OutputPathOf(target.migrations),
      .sqlc_dir = OutputPathOf(target.sqlc),
      .sqlc_package = PackageOf(target.sqlc, "store"),
      .repo_dir = OutputPathOf(target.repo),
      .repo_package = PackageOf(target.repo, "repo"),
      .locales = locales,
      .default_locale = std::string(default_locale),
      .migration_style = target.migration_style,
      .json_tags = target.json_tags.value_or(true),
      .omitempty_for_nullable = target.omitempty_for_nullable.value_or(true),
      .emit_translations = target.emit_translations.value_or(true),
  };
  if (target.bun) {
    options.bun = BunOptions{
        .enabled = target.bun->IsEnabled(),
        .alias = target.bun->alias,
        .base_model_import = target.bun->base_model_import,
        .soft_delete_tag = target.bun->soft_delete_tag,
    };
  }
  // The module path is read only where an import path needs it.
  const bool needs_module = (target.enums && !options.enums_dir.empty()) || (!target.enums && !options.domain_dir.empty()) ||
                            (target.repo && !options.domain_dir.empty());
  const std::string module = needs_module ? ModulePathOf(target) : "";
  if (!module.empty()) {
    if (target.enums) {
      if (!options.enums_dir.empty()) options.enums_import_path = module + "/" + options.enums_dir;
    } else if (!options.domain_dir.empty()) {
      options.enums_import_path = module + "/" + options.domain_dir + "/enums";
    }
    if (target.repo && !options.domain_dir.empty()) options.domain_import_path = module + "/" + options.domain_dir;
  }
  return options;
}

schema::SchemaCollection SelectSchemas(const config::CodegenGoTarget& target, const schema::SchemaCollection& schemas) {
  schema::SchemaCollection selected;
  for (const auto& [name, schema] : schemas) {
    if (Admits(target, name, schema)) selected.emplace(name, schema);
  }
  return selected;
}

Status CheckGoTargets(const config::PlivexConfig& config, const schema::SchemaCollection& schemas) {
  if (!config.codegen) return {};
  Orders orders(schemas);
  // The options of the targets that got every schema and passed: one
  // whose names come out the same (SameGoNames) passes that part as well.
  std::vector<GoGenerateOptions> passed;
  for (const config::CodegenGoTarget& target : config.codegen->go) {
    if (!target.IsEnabled()) continue;
    const auto failed = [&](const Status& status) {
      return Fail(Error::Wrap(fmt::format("Go codegen target {}", Quote(target.name)), status.error()));
    };
    if (Status settings = CheckSettings(target); !settings) return failed(settings);
    GoGenerateOptions options = BuildGoGenerateOptions(config.GetLocales(), config.GetDefaultLocale(), target);
    std::optional<schema::SchemaCollection> selection;
    const schema::SchemaCollection& selected = SchemasOf(target, schemas, selection);
    const bool whole = orders.Whole(selected);
    if (whole && std::ranges::any_of(passed, [&](const GoGenerateOptions& done) { return SameGoNames(done, options); })) {
      continue;
    }
    std::vector<const schema::LoadedSchema*> own;
    if (Status named = CheckSchemas(selected, orders.Of(selected, own), options); !named) return failed(named);
    if (whole) passed.push_back(std::move(options));
  }
  return {};
}

namespace {

// Makes each enabled target's files in configuration order, handing each
// to `made` (which may end the walk with a failure); the targets that get
// every schema and write migrations share their tables, resolved once
// whatever their engines.
template <typename Made>
Status MakeEach(const config::PlivexConfig& config, const schema::SchemaCollection& schemas,
                const WriteOptions& write, const PerTarget& per_target, Checked checked, const Made& made) {
  const std::vector<std::string> locales = config.GetLocales();
  const std::string default_locale = config.GetDefaultLocale();
  Orders orders(schemas);
  std::optional<ResolvedTables> whole_tables;
  for (const config::CodegenGoTarget& target : config.codegen->go) {
    if (!target.IsEnabled()) continue;
    std::optional<schema::SchemaCollection> selection;
    const schema::SchemaCollection& selected = SchemasOf(target, schemas, selection);
    const GoGenerateOptions options = BuildGoGenerateOptions(locales, default_locale, target);
    std::vector<const schema::LoadedSchema*> own;
    const std::vector<const schema::LoadedSchema*>& ordered = orders.Of(selected, own);
    if (checked == Checked::kNotYet) {
      if (Status named = CheckTarget(target, selected, ordered, options); !named) {
        return Fail(Error::Wrap(fmt::format("Go codegen target {}", Quote(target.name)), named.error()));
      }
    }
    const ResolvedTables* resolved = nullptr;
    if (orders.Whole(selected) && !options.migrations_dir.empty() && IsKnownDialect(options.dialect)) {
      if (!whole_tables) whole_tables = ResolveMigratedTables(ordered, schemas);
      resolved = &*whole_tables;
    }
    WriteOptions fitted = write;
    if (per_target) per_target(target, fitted);
    MadeTarget files{.files = Generate(selected, options, ordered, fitted.kept, resolved, fitted.kept_part),
                     .without_repo = SchemasWithoutRepo(ordered, options)};
    if (Status done = made(target, fitted, std::move(files)); !done) return done;
  }
  return {};
}

}  // namespace

std::vector<MadeTarget> MakeGoTargets(const config::PlivexConfig& config, const schema::SchemaCollection& schemas,
                                      const PerTarget& per_target) {
  std::vector<MadeTarget> made;
  if (!config.codegen) return made;
  (void)MakeEach(config, schemas, {}, per_target, Checked::kBefore,
                 [&made](const config::CodegenGoTarget&, const WriteOptions&, MadeTarget files) {
                   made.push_back(std::move(files));
                   return Status();
                 });
  return made;
}

Result<int> RunGoTargets(const config::PlivexConfig& config, const schema::SchemaCollection& schemas,
                         const WriteOptions& write, const PerTarget& per_target, Checked checked,
                         std::vector<MadeTarget> made) {
  if (!config.codegen) return 0;
  auto report = [&write](std::string_view line) {
    if (write.progress) write.progress(line);
  };
  int total = 0;
  const auto write_target = [&](const config::CodegenGoTarget& target, const WriteOptions& fitted,
                                const MadeTarget& files) -> Status {
    Result<int> written = WriteFiles(target.root_path, files.files, fitted);
    if (!written) return Fail(Error::Wrap(fmt::format("Go codegen target {}", Quote(target.name)), written.error()));
    report(fmt::format("Go [{}]: {} file(s) written to {}", target.name, *written, target.root_path));
    for (const std::string& name : files.without_repo) {
      report(fmt::format("Go [{}]: schema {} has no id key, no repository written", target.name, Quote(name)));
    }
    total += *written;
    return {};
  };
  if (made.empty()) {
    if (Status done = MakeEach(config, schemas, write, per_target, checked,
                               [&](const config::CodegenGoTarget& target, const WriteOptions& fitted,
                                   MadeTarget files) { return write_target(target, fitted, files); });
        !done) {
      return Fail(done.error());
    }
    return total;
  }
  std::size_t next = 0;
  for (const config::CodegenGoTarget& target : config.codegen->go) {
    if (!target.IsEnabled()) continue;
    WriteOptions fitted = write;
    if (per_target) per_target(target, fitted);
    if (Status done = write_target(target, fitted, made.at(next++)); !done) return Fail(done.error());
  }
  return total;
}

}  // namespace plivex::generator::golang
