#include "generator/golang/generate.h"

#include <fmt/format.h>

#include "base/format.h"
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
#include "schema/options.h"

namespace plivex::generator::golang {
namespace {

bool IsTableSchema(const schema::LoadedSchema& schema) {
  const std::string kind = schema.GetKind();
  return kind != "enum" && kind != "partial" && !schema::IsExternallyManaged(schema.options);
}

bool LeavesDirectory(std::string_view name) {
  return name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
         name.find("..") != std::string_view::npos;
}

bool IsServerDialect(std::string_view dialect) {
  return dialect == "mysql" || dialect == "mariadb" || dialect == "postgres";
}

}  // namespace

std::string NormalizeDialect(std::string_view database) {
  const std::string value = ToLower(TrimSpace(database));
  if (value == "pgsql" || value == "postgres" || value == "postgresql") return "postgres";
  if (value.empty() || value == "sqlite" || value == "sqlite3") return "sqlite";
  return value;
}

std::vector<GeneratedFile> GenerateMigrationsFor(const std::vector<const schema::LoadedSchema*>& ordered,
                                                const schema::SchemaCollection& schemas,
                                                const GoGenerateOptions& options) {
  const std::string dialect = NormalizeDialect(options.database);
  if (dialect == "sqlite") return GenerateSQLiteMigrations(ordered, schemas, options);
  if (!IsServerDialect(dialect)) return {};
  const std::vector<MigrationStmt> stmts = BuildMySQLStatements(ordered, schemas, dialect, options);
  if (options.migration_style == "inline") return {GenerateInlineMigrations(stmts, options)};
  return GenerateNumberedSQLFiles(stmts, options);
}

bool IsKnownDialect(std::string_view dialect) { return dialect == "sqlite" || IsServerDialect(dialect); }

bool SchemasNeedEnums(const schema::SchemaCollection& schemas) {
  for (const auto& [name, schema] : schemas) {
    if (schema.GetKind() == "enum") return true;
    for (const auto& [property_name, property] : schema.properties) {
      if (property.type == "EnumRef") return true;
      if (property.type == "Enum" && property.enum_field && property.enum_field->is_ref) return true;
    }
  }
  return false;
}

void ApplyGenerateDefaults(GoGenerateOptions& options, const schema::SchemaCollection& schemas) {
  if (options.migration_style.empty()) {
    options.migration_style = NormalizeDialect(options.database) == "sqlite" ? "numbered_files" : "inline";
  }
  if (!options.domain_dir.empty() && options.enums_dir.empty() && SchemasNeedEnums(schemas)) {
    options.enums_dir = options.domain_dir + "/enums";
    if (options.enums_package.empty()) options.enums_package = "enums";
  }
}

std::vector<GeneratedFile> Generate(const schema::SchemaCollection& schemas, GoGenerateOptions options) {
  ApplyGenerateDefaults(options, schemas);
  std::vector<GeneratedFile> files;
  auto add = [&files](GeneratedFile file) {
    if (!file.path.empty()) files.push_back(std::move(file));
  };
  IdentifierScope enums_package = EnumPackageScope(schemas);
  const std::vector<const schema::LoadedSchema*> ordered = SortSchemas(schemas);
  for (const schema::LoadedSchema* schema : ordered) {
    if (schema->GetKind() == "enum") {
      if (!options.enums_dir.empty()) add(GenerateEnum(*schema, options, &enums_package));
      continue;
    }
    if (!IsTableSchema(*schema)) continue;
    if (!options.domain_dir.empty()) {
      add(GenerateDomainStruct(*schema, schemas, options));
      add(GenerateTranslationStruct(*schema, options));
    }
    if (!options.sqlc_dir.empty()) add(GenerateSqlcQueries(*schema, schemas, options));
  }
  if (!options.migrations_dir.empty()) {
    for (GeneratedFile& file : GenerateMigrationsFor(ordered, schemas, options)) add(std::move(file));
  }
  for (GeneratedFile& file : GenerateRepoFiles(ordered, options)) add(std::move(file));
  return files;
}

Status CheckFileNames(const schema::SchemaCollection& schemas) {
  for (const auto& [name, schema] : schemas) {
    if (LeavesDirectory(name)) {
      return Fail(fmt::format("schema {}: the name cannot be used in a file name", Quote(name)));
    }
    if (IsTableSchema(schema) && LeavesDirectory(schema.TableName())) {
      return Fail(fmt::format("schema {}: the table name {} cannot be used in a file name", Quote(name),
                              Quote(schema.TableName())));
    }
  }
  return {};
}

}  // namespace plivex::generator::golang
