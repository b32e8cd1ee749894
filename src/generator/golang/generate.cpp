#include "generator/golang/generate.h"

#include <fmt/format.h>

#include <set>
#include <unordered_map>

#include "base/format.h"
#include "base/parallel.h"
#include "base/unicode.h"
#include "generator/golang/domain.h"
#include "generator/golang/enum.h"
#include "generator/golang/migrations.h"
#include "generator/golang/names.h"
#include "generator/golang/order.h"
#include "generator/golang/repository.h"
#include "generator/golang/sqlc.h"
#include "generator/golang/sqlite_migrations.h"
#include "generator/golang/translation.h"
#include "generator/tables/model.h"
#include "schema/options.h"

namespace plivex::generator::golang {
namespace {

bool IsTableSchema(const schema::LoadedSchema& schema) {
  const schema::SchemaKind kind = schema.Kind();
  return kind != schema::SchemaKind::kEnum && kind != schema::SchemaKind::kPartial &&
         !schema::IsExternallyManaged(schema.options);
}

bool LeavesDirectory(std::string_view name) {
  return name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
         name.find("..") != std::string_view::npos;
}


// The Go names each package declares, with the schema that declares them.
// Held as views of the callers' names, which outlive it: a target of
// thousands of schemas claims tens of thousands of names.
class PackageNames {
 public:
  Status Claim(std::string_view dir, std::string_view name, std::string_view schema) {
    auto [it, added] = names_[dir].try_emplace(name, schema);
    if (added || it->second == schema) return {};
    return Fail(fmt::format("schemas {} and {} both give the Go name {} in {}", Quote(it->second), Quote(schema),
                            Quote(it->first), Quote(dir)));
  }

 private:
  std::unordered_map<std::string_view, std::unordered_map<std::string_view, std::string_view>> names_;
};

// The files the schemas write, with the schema that writes each: two
// schemas whose names come out alike in snake case ("Item"'s translation
// struct and "ItemTranslation"'s struct), or whose files meet in a
// directory two blocks share, would otherwise write one file in turn.
class FilePaths {
 public:
  Status Claim(std::string_view path, std::string_view schema) {
    auto [it, added] = paths_.try_emplace(path, schema);
    if (added || it->second == schema) return {};
    return Fail(fmt::format("schemas {} and {} both write the Go file {}", Quote(it->second), Quote(schema),
                            Quote(it->first)));
  }

 private:
  std::unordered_map<std::string_view, std::string_view> paths_;
};

// What a schema takes in a target: the Go names it declares, with the
// directory of each, and the paths of the files it writes.
struct Claims {
  std::vector<std::pair<std::string_view, std::string>> names;
  std::vector<std::string> files;
};

Claims ClaimsOf(const schema::LoadedSchema& schema, const GoGenerateOptions& options) {
  Claims claims;
  const std::string type = GoTypeName(schema.name);
  if (!options.domain_dir.empty()) {
    claims.names.emplace_back(options.domain_dir, type + "Base");
    claims.files.push_back(DomainStructPath(schema, options));
    if (ExtractTranslatableFields(schema, options)) {
      claims.names.emplace_back(options.domain_dir, type + "Translation");
      claims.files.push_back(TranslationStructPath(schema, options));
    }
  }
  if (!options.repo_dir.empty() && ShouldEmitRepo(schema)) {
    claims.names.emplace_back(options.repo_dir, type + "Repo");
    claims.names.emplace_back(options.repo_dir, "New" + type + "Repo");
    claims.files.push_back(RepoFilePath(schema, options));
  }
  if (!options.sqlc_dir.empty()) {
    for (std::string& query : SqlcQueryNames(schema, options)) {
      claims.names.emplace_back(options.sqlc_dir, std::move(query));
    }
    claims.files.push_back(SqlcQueriesPath(schema, options));
  }
  return claims;
}

// The directory enum files go to once enums are needed: the configured
// one, else the package below the domain directory; empty without either.
std::string EnumsDirWhenNeeded(const GoGenerateOptions& options) {
  if (!options.enums_dir.empty() || options.domain_dir.empty()) return options.enums_dir;
  return options.domain_dir + "/enums";
}

// The struct, the queries and the table of a schema hold each column once.
Status CheckColumnsOnce(const schema::LoadedSchema& schema, const GoGenerateOptions& options) {
  std::set<std::string, std::less<>> seen;
  for (std::string& column : SqlcColumns(schema, options)) {
    if (!seen.insert(column).second) {
      return Fail(fmt::format("schema {}: two fields map to the column {}", Quote(schema.name), Quote(column)));
    }
  }
  return {};
}

}  // namespace

Status CheckGoNames(const std::vector<const schema::LoadedSchema*>& ordered, const GoGenerateOptions& options) {
  // Each schema's own checks and names are worked out side by side; the
  // names are then claimed in order, so that the first conflict reported is
  // the same on every run.
  struct Checked {
    Status once;
    Claims claims;
  };
  // An enum is a need of its own: its file goes where Generate's defaults
  // put it.
  GoGenerateOptions with_enums = options;
  with_enums.enums_dir = EnumsDirWhenNeeded(options);
  std::vector<Checked> checked(ordered.size());
  ParallelFor(ordered.size(), [&](std::size_t i) {
    const schema::LoadedSchema& schema = *ordered[i];
    if (schema.Kind() == schema::SchemaKind::kEnum) {
      if (!with_enums.enums_dir.empty() && !schema.values.empty()) {
        checked[i].claims.files.push_back(EnumFilePath(schema, with_enums));
      }
      return;
    }
    if (!IsTableSchema(schema)) return;
    checked[i].once = CheckColumnsOnce(schema, options);
    if (checked[i].once) checked[i].claims = ClaimsOf(schema, options);
  });
  PackageNames names;
  FilePaths files;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (!checked[i].once) return checked[i].once;
    for (const auto& [dir, name] : checked[i].claims.names) {
      if (Status claimed = names.Claim(dir, name, ordered[i]->name); !claimed) return claimed;
    }
    for (const std::string& path : checked[i].claims.files) {
      if (Status claimed = files.Claim(path, ordered[i]->name); !claimed) return claimed;
    }
  }
  return {};
}

bool SameGoNames(const GoGenerateOptions& a, const GoGenerateOptions& b) {
  return a.domain_dir == b.domain_dir && a.enums_dir == b.enums_dir && a.repo_dir == b.repo_dir &&
         a.sqlc_dir == b.sqlc_dir && a.emit_translations == b.emit_translations;
}

std::vector<GeneratedFile> GenerateMigrationsFor(const std::vector<const schema::LoadedSchema*>& ordered,
                                                const schema::SchemaCollection& schemas,
                                                const GoGenerateOptions& options) {
  if (!IsKnownDialect(options.dialect)) return {};
  return GenerateMigrationsFor(ordered, ResolveMigratedTables(ordered, schemas), options);
}

std::vector<GeneratedFile> GenerateMigrationsFor(const std::vector<const schema::LoadedSchema*>& ordered,
                                                const ResolvedTables& resolved, const GoGenerateOptions& options,
                                                const KeptFile& kept, const KeptPart& kept_part) {
  switch (options.dialect.rules().go_migrations) {
    case dialect::GoMigrations::kTableFiles:
      return GenerateSQLiteMigrations(ordered, resolved, options, kept);
    case dialect::GoMigrations::kNone:
      return {};
    case dialect::GoMigrations::kStatements:
      break;
  }
  if (options.migration_style == "inline") {
    // Moved in, not listed: a list's element is copied, and the file of
    // thousands of tables runs to megabytes.
    std::vector<GeneratedFile> files;
    files.push_back(GenerateInlineMigrations(ordered, resolved, options, kept_part));
    return files;
  }
  return GenerateNumberedSQLFiles(BuildMySQLStatements(ordered, resolved, options.dialect, options), options);
}

bool IsKnownDialect(const dialect::Dialect& dialect) {
  return dialect.rules().go_migrations != dialect::GoMigrations::kNone;
}

bool SchemasNeedEnums(const schema::SchemaCollection& schemas) {
  for (const auto& [name, schema] : schemas) {
    if (schema.Kind() == schema::SchemaKind::kEnum) return true;
    for (const auto& [property_name, property] : schema.properties) {
      if (property.Type() == schema::PropertyType::kEnumRef) return true;
      if (property.Type() == schema::PropertyType::kEnum && property.enum_field && property.enum_field->is_ref) {
        return true;
      }
    }
  }
  return false;
}

void ApplyGenerateDefaults(GoGenerateOptions& options, const schema::SchemaCollection& schemas) {
  if (options.migration_style.empty()) {
    const bool table_files = options.dialect.rules().go_migrations == dialect::GoMigrations::kTableFiles;
    options.migration_style = table_files ? "numbered_files" : "inline";
  }
  if (!options.domain_dir.empty() && options.enums_dir.empty() && SchemasNeedEnums(schemas)) {
    options.enums_dir = EnumsDirWhenNeeded(options);
    if (options.enums_package.empty()) options.enums_package = "enums";
  }
}

std::vector<GeneratedFile> Generate(const schema::SchemaCollection& schemas, GoGenerateOptions options) {
  return Generate(schemas, std::move(options), SortSchemas(schemas));
}

std::vector<GeneratedFile> Generate(const schema::SchemaCollection& schemas, GoGenerateOptions options,
                                    const std::vector<const schema::LoadedSchema*>& ordered, const KeptFile& kept,
                                    const ResolvedTables* resolved, const KeptPart& kept_part) {
  ApplyGenerateDefaults(options, schemas);
  // The files of each schema in their slots, rendered side by side, then
  // the migrations and the repositories, each of which renders its tables
  // side by side too: gathered in this fixed order. The enums render first
  // and in order, as they share the package's names.
  constexpr std::size_t kPerSchema = 3;
  std::vector<GeneratedFile> slots(ordered.size() * kPerSchema);
  IdentifierScope enums_package = EnumPackageScope(schemas);
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (ordered[i]->Kind() == schema::SchemaKind::kEnum && !options.enums_dir.empty()) {
      slots[i * kPerSchema] = GenerateEnum(*ordered[i], options, &enums_package);
    }
  }
  ParallelFor(ordered.size(), [&](std::size_t i) {
    const schema::LoadedSchema& schema = *ordered[i];
    if (schema.Kind() == schema::SchemaKind::kEnum || !IsTableSchema(schema)) return;
    // A file the caller vouches for is not rendered: a translation struct
    // it knows is one the schema has.
    const auto made = [&](std::string path, auto render) {
      if (kept && kept(schema, path)) return GeneratedFile{.path = std::move(path), .kept = true};
      return render();
    };
    if (!options.domain_dir.empty()) {
      slots[i * kPerSchema] = made(DomainStructPath(schema, options),
                                   [&] { return GenerateDomainStruct(schema, schemas, options); });
      slots[i * kPerSchema + 1] = made(TranslationStructPath(schema, options),
                                       [&] { return GenerateTranslationStruct(schema, options); });
    }
    if (!options.sqlc_dir.empty()) {
      slots[i * kPerSchema + 2] = made(SqlcQueriesPath(schema, options),
                                       [&] { return GenerateSqlcQueries(schema, schemas, options); });
    }
  });
  std::vector<GeneratedFile> migrations;
  if (!options.migrations_dir.empty()) {
    if (resolved != nullptr) {
      migrations = GenerateMigrationsFor(ordered, *resolved, options, kept, kept_part);
    } else if (IsKnownDialect(options.dialect)) {
      migrations = GenerateMigrationsFor(ordered, ResolveMigratedTables(ordered, schemas), options, kept, kept_part);
    }
  }
  std::vector<GeneratedFile> repos = GenerateRepoFiles(ordered, options, kept);
  std::vector<GeneratedFile> files;
  auto add = [&files](GeneratedFile& file) {
    if (!file.path.empty()) files.push_back(std::move(file));
  };
  for (GeneratedFile& file : slots) add(file);
  for (GeneratedFile& file : migrations) add(file);
  for (GeneratedFile& file : repos) add(file);
  return files;
}

Status CheckFileNames(const schema::SchemaCollection& schemas) {
  // Worked out side by side, reported in name order.
  const auto listed = AddressesOf(schemas);
  std::vector<Status> checked(listed.size());
  ParallelFor(listed.size(), [&](std::size_t i) {
    const auto& [name, schema] = *listed[i];
    if (LeavesDirectory(name)) {
      checked[i] = Fail(fmt::format("schema {}: the name cannot be used in a file name", Quote(name)));
      return;
    }
    if (!IsTableSchema(schema)) return;
    const std::string table = tables::ModelTableName(schema, schemas);
    if (LeavesDirectory(table)) {
      checked[i] =
          Fail(fmt::format("schema {}: the table name {} cannot be used in a file name", Quote(name), Quote(table)));
    }
  });
  for (Status& status : checked) {
    if (!status) return status;
  }
  return {};
}

}  // namespace plivex::generator::golang
