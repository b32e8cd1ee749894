/*
 * Adds the migrations of the files and audits tables to a run and builds the blueprints they are
 * rendered from. For each table a step works out, from the schemas, the previous snapshots and the
 * kept timestamps, whether it is wanted and whether it is there already; it then adds a create, an
 * alter that widens the owner key, for audits also a drop, or nothing. Timestamps are drawn from
 * the run only for a file that is written, as a draw can move a counter that other steps share.
 * Creates and alters build the owner key through one helper, so a widened key has the same form in
 * both.
 */
#include "generator/laravel/system_tables.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/parallel.h"
#include "generator/laravel/alter.h"
#include "generator/laravel/drop.h"
#include "generator/laravel/file_name.h"
#include "generator/laravel/render.h"
#include "generator/laravel/run.h"
#include "generator/tables/alter_plan.h"
#include "generator/tables/model.h"
#include "generator/tables/owner_keys.h"

namespace plivex::generator::laravel {
namespace {

constexpr std::string_view kFiles = "files";
constexpr std::string_view kAudits = "audits";
constexpr std::string_view kFilesSchemaName = "__system_files";
constexpr std::string_view kAuditsSchemaName = "__system_audits";

ColumnModifier Modifier(std::string method, std::vector<Arg> args = {}) {
  return ColumnModifier{std::move(method), std::move(args)};
}

// A column on its own name, with the further arguments and modifiers given.
ColumnMethod Column(std::string name, std::string method, std::vector<Arg> more_args = {},
                    std::vector<ColumnModifier> modifiers = {}) {
  // The name is used twice, as the column's own name and as the first argument of the call, ahead
  // of the further ones: "path" with "string" and Arg(500) stands for $table->string('path', 500).
  // It is therefore copied here and not moved.
  ColumnMethod column{.name = name, .method = std::move(method), .args = {Arg(name)}};
  for (Arg& arg : more_args) column.args.push_back(std::move(arg));
  column.modifiers = std::move(modifiers);
  return column;
}

ColumnModifier Nullable() { return Modifier("nullable"); }

// The key of the rows a polymorphic pair points at: the owners' key
// column, or a text that holds any of their keys (a MorphTo's rule).
ColumnMethod OwnerKeyColumn(std::string name, std::string_view id_type, std::vector<ColumnModifier> modifiers = {}) {
  // Without a common id type the column is a string of 36, which takes a UUID (36 characters), a
  // ULID (26) or a 64-bit number (at most 20 digits). With one, the key method sets the size
  // itself and gets no further argument.
  if (id_type.empty()) return Column(std::move(name), "string", {Arg(36)}, std::move(modifiers));
  return Column(std::move(name), FkMethodOrDefault(id_type), {}, std::move(modifiers));
}

IndexDefinition Index(std::vector<std::string> columns, std::string name = {}) {
  return IndexDefinition{.columns = std::move(columns), .name = std::move(name)};
}

bool FilesTableWanted(const MigrationRun& run) {
  return tables::NeedsFilesTable(run.schemas(), run.options().files_enabled);
}

bool FilesTableExists(const MigrationRun& run) {
  // Either sign is enough: a kept timestamp for the table or a File property in a previous
  // snapshot. Both pointers may be null, and with neither the table counts as not there, so it is
  // created.
  const auto* kept = run.options().existing_timestamps;
  if (kept != nullptr && kept->contains(std::string(kFiles))) return true;
  if (run.options().prev_snapshots == nullptr) return false;
  // The predicate reads its own entry and no shared state, which it must keep to, since the
  // entries may be looked at on several threads.
  return ParallelAnyOf(*run.options().prev_snapshots, [](const auto& entry) {
    return std::ranges::any_of(entry.second.properties, [](const auto& property) {
      return property.second.Type() == schema::PropertyType::kFile;
    });
  });
}

// Whether the previous run had the audits table: HasAuditLog over the
// previous snapshots (which hold no externally managed schema) and the
// switch the lock recorded. Without an object schema no run created it,
// and dropping it would repeat in every run.
bool AuditsTableExistedBefore(const MigrationRun& run) {
  if (run.options().prev_snapshots == nullptr) return false;
  for (const auto& [name, snapshot] : *run.options().prev_snapshots) {
    if (schema::SchemaKindOf(snapshot.kind) != schema::SchemaKind::kObject) continue;
    if (run.options().prev_audit_log) return true;
    // A log that is unset or false does not end the search: a later object schema may still have
    // turned the table on.
    if (snapshot.options && snapshot.options->audit && snapshot.options->audit->log.value_or(false)) return true;
  }
  return false;
}

// PostgreSQL's name of the type Laravel gives a key column of the id type
// (FkMethodOrDefault), for a conversion Laravel's change() does not write.
std::string_view PostgresKeyType(std::string_view id_type) {
  // These must stay in step with the column methods of FkMethodOrDefault, or a rollback would
  // leave another type than the create made. PostgreSQL has no unsigned integers, so
  // unsignedInteger is a plain integer there; the last line takes BigInt as well as an empty or
  // unknown type.
  if (id_type == "Int") return "integer";
  if (id_type == "Uuid") return "uuid";
  if (id_type == "Ulid") return "char(26)";
  if (id_type == "String") return "varchar(255)";
  return "bigint";
}

// The owner key of a system table that exists, made a text of 36 (every
// owner's key fits) and, rolled back, the key it was. Any key converts to a
// text; back, PostgreSQL wants the conversion spelt out, which change()
// does not write.
MigrationFile RenderOwnerKeyAlter(const tables::OwnerKeyChange& change, std::vector<ColumnModifier> modifiers,
                                  std::string_view timestamp) {
  // The empty id type selects the string of 36. Both forms get the same modifiers, so the alter
  // changes the type of the column and nothing else about it.
  const ColumnMethod widened = OwnerKeyColumn(change.column, "", modifiers);
  const ColumnMethod former = OwnerKeyColumn(change.column, change.from, modifiers);
  // The printer returned refers to the column and does not copy it, so its argument has to outlive
  // the rendering; widened and former are locals for that reason.
  const auto change_to = [&](const ColumnMethod& column) {
    return [&](tables::Emitter& out) {
      PrintTableClosure(out, "", change.table, [&](tables::Emitter& body) {
        body.Print("@{change}\n", {{"change", FormatChangeColumn(column)}});
      });
    };
  };
  // For fileable_id of files, made from "Uuid", this reads ALTER TABLE "files" ALTER COLUMN
  // "fileable_id" TYPE uuid USING "fileable_id"::uuid. Only the type is named, so whether the
  // column may be null stays as it was.
  const std::string back = fmt::format("ALTER TABLE \"{}\" ALTER COLUMN \"{}\" TYPE {} USING \"{}\"::{}", change.table,
                                       change.column, PostgresKeyType(change.from), change.column,
                                       PostgresKeyType(change.from));
  std::string content = MigrationClassText({
      .header = GeneratedFileHeader(),
      .up = change_to(widened),
      .down =
          [&](tables::Emitter& out) {
            // The driver is tested in PHP when the migration is rolled back, not when it is
            // generated, so one file serves every database.
            out.Block(
                kPhpIndent, "if (@{driver} === 'pgsql') {\n", {{"driver", SchemaDriverExpression("")}},
                [&] { out.Print("Schema::getConnection()->statement(@{sql});\n", {{"sql", PhpString(back)}}); },
                "} else {\n");
            // The block before ended by opening the else branch; this one has no opening line of
            // its own, indents the change() form and closes that branch.
            out.Block(kPhpIndent, "", {}, [&] { change_to(former)(out); }, "}\n");
          },
  });
  return MigrationFile{
      .file_name = MigrationFileName(schema::MigrationKind::kAlter, timestamp, change.table),
      .content = std::move(content),
      .tables = {change.table},
      .type = schema::MigrationKind::kAlter,
  };
}

// A table that exists keeps its owner key until its owners' keys differ:
// then it is widened to a text, as a create would make it.
void AddOwnerKeyAlter(MigrationRun& run, const std::optional<tables::OwnerKeyChange>& change,
                      std::vector<ColumnModifier> modifiers, std::string_view schema_name) {
  // Leaves before a timestamp is drawn, so a run without a widened key does not move the alter
  // counter and the names of later alters stay the same.
  if (!change || !change->widened) return;
  run.Add(RenderOwnerKeyAlter(*change, std::move(modifiers), run.NextAlterTimestamp()), std::string(schema_name));
}

// A files table that is no longer wanted is left alone: unlike the audits step, this one writes no
// drop. A forced run goes on to the create even when the table exists.
void AddFilesTable(MigrationRun& run) {
  if (!FilesTableWanted(run)) return;
  if (!run.options().force && FilesTableExists(run)) {
    // The change of owner key is found by comparing the previous snapshots with the present
    // schemas, so it needs both a diff and snapshots. Nullable repeats what the blueprint gives
    // fileable_id, because the alter states the whole column again; the two must change together.
    if (run.options().diff != nullptr && run.options().prev_snapshots != nullptr) {
      AddOwnerKeyAlter(run, tables::FilesOwnerKeyChange(*run.options().prev_snapshots, run.schemas(),
                                                         run.options().owner_keys_made), {Nullable()},
                       kFilesSchemaName);
    }
    return;
  }
  // A kept timestamp for the table is used again here, so a forced run gives the create migration
  // the file name it already has.
  std::string timestamp = run.CreateTimestampFor(kFiles);
  run.Add(RenderCreateMigration(GenerateFilesTableBlueprint(run.options().enum_strategy,
                                                            tables::FileOwnersIdType(run.schemas())),
                                timestamp),
          std::string(kFilesSchemaName));
}

// Four outcomes: not wanted but there before gives a drop; wanted and there gives at most a
// widened owner key; wanted and new, or forced, gives a create; neither wanted nor there gives
// nothing.
void AddAuditsTable(MigrationRun& run) {
  const bool existed = AuditsTableExistedBefore(run);
  if (!HasAuditLog(run.schemas(), run.options().audit_log)) {
    // Only the snapshots decide on a drop. A kept timestamp alone does not lead to one, as it says
    // nothing about how the table was last made.
    if (existed) {
      // The table as the previous run had it, with the key types of that time, so that rolling
      // back the drop makes the former columns again. The present user key type stands in when the
      // previous one is not recorded.
      const TableBlueprint former = GenerateAuditsTableBlueprint(
          run.options().prev_user_pk_type.value_or(run.options().user_pk_type),
          tables::FormerAuditedIdType(run.options().prev_snapshots, run.options().prev_audit_log));
      run.Add(RenderDropMigration(kAudits, run.NextAlterTimestamp(), {}, &former), std::string(kAuditsSchemaName));
    }
    return;
  }
  const auto* kept = run.options().existing_timestamps;
  // Wider than existed: a kept timestamp also prevents a second create. The key comparison below
  // still asks for existed, since it needs snapshots that called for the table.
  const bool exists = existed || (kept != nullptr && kept->contains(std::string(kAudits)));
  if (!run.options().force && exists) {
    if (existed && run.options().diff != nullptr && run.options().prev_snapshots != nullptr) {
      // No modifiers here, as auditable_id is a required column in the blueprint, unlike
      // fileable_id.
      AddOwnerKeyAlter(run,
                       tables::AuditsOwnerKeyChange(*run.options().prev_snapshots, run.options().prev_audit_log,
                                                    run.schemas(), run.options().audit_log,
                                                    run.options().owner_keys_made),
                       {}, kAuditsSchemaName);
    }
    return;
  }
  std::string timestamp = run.CreateTimestampFor(kAudits);
  run.Add(RenderCreateMigration(GenerateAuditsTableBlueprint(run.options().user_pk_type,
                                                             tables::AuditedIdType(run.schemas(), run.options().audit_log)),
                                timestamp),
          std::string(kAuditsSchemaName));
}

}  // namespace

ColumnMethod FilesStatusColumn(schema::EnumStrategy enum_strategy) {
  const std::vector<ColumnModifier> modifiers = {Modifier("default", {Arg("temporary")})};
  // One argument that is itself a list, so enum() gets its values as a single array after the
  // column name.
  const Arg values(Arg::List{Arg("temporary"), Arg("permanent")});
  if (enum_strategy == schema::EnumStrategy::kString) {
    return Column("status", "string", {Arg(50)}, modifiers);
  }
  ColumnMethod column = Column("status", "enum", {values}, modifiers);
  // The enum stays the main form and the string is the fallback for SQLite alone; a strategy that
  // is neither string nor conditional gets the bare enum.
  if (enum_strategy == schema::EnumStrategy::kConditional) {
    column.fallback = {Column("status", "string", {Arg(50)}, modifiers)};
    column.fallback_drivers = {"sqlite"};
  }
  return column;
}

TableBlueprint GenerateFilesTableBlueprint(schema::EnumStrategy enum_strategy, std::string_view fileable_pk_type) {
  TableBlueprint blueprint{.table_name = std::string(kFiles)};
  // Both halves of the owner pair are nullable, so a row can stand without an owner; status and
  // expires_at are indexed apart from it.
  blueprint.columns = {
      Column("id", "uuid", {}, {Modifier("primary")}),
      Column("organization_id", "uuid", {}, {Nullable()}),
      Column("fileable_type", "string", {}, {Nullable()}),
      OwnerKeyColumn("fileable_id", fileable_pk_type, {Nullable()}),
      Column("collection", "string", {Arg(100)}, {Modifier("default", {Arg("default")})}),
      Column("disk", "string", {Arg(50)}, {Modifier("default", {Arg("public")})}),
      Column("path", "string", {Arg(500)}),
      Column("original_name", "string", {Arg(255)}),
      Column("mime_type", "string", {Arg(100)}),
      Column("size", "unsignedBigInteger"),
      FilesStatusColumn(enum_strategy),
      Column("expires_at", "timestamp", {}, {Nullable()}),
      Column("sort_order", "unsignedInteger", {}, {Modifier("default", {Arg(0)})}),
      Column("created_at", "timestamp", {}, {Nullable()}),
      Column("updated_at", "timestamp", {}, {Nullable()}),
      Column("deleted_at", "timestamp", {}, {Nullable()}),
  };
  blueprint.indexes = {
      Index({"fileable_type", "fileable_id"}),
      Index({"organization_id"}),
      Index({"collection"}),
      Index({"status"}),
      Index({"expires_at"}),
  };
  return blueprint;
}

TableBlueprint GenerateAuditsTableBlueprint(std::string_view user_pk_type, std::string_view auditable_pk_type) {
  TableBlueprint blueprint{.table_name = std::string(kAudits)};
  // The id column is built by hand because Column() would pass its name as an argument, while id()
  // is called with none. There is no updated_at, and created_at defaults to the database's current
  // time.
  blueprint.columns = {
      ColumnMethod{.name = "id", .method = "id"},
      Column("auditable_type", "string", {Arg(255)}),
      OwnerKeyColumn("auditable_id", auditable_pk_type),
      Column("event", "string", {Arg(32)}),
      Column("old_values", "json", {}, {Nullable()}),
      Column("new_values", "json", {}, {Nullable()}),
      Column("user_type", "string", {Arg(255)}, {Nullable()}),
      Column("user_id", FkMethodOrDefault(user_pk_type), {}, {Nullable()}),
      Column("url", "string", {Arg(2048)}, {Nullable()}),
      Column("ip_address", "string", {Arg(45)}, {Nullable()}),
      Column("user_agent", "string", {Arg(1023)}, {Nullable()}),
      Column("tags", "string", {Arg(255)}, {Nullable()}),
      Column("created_at", "timestamp", {}, {Modifier("useCurrent")}),
  };
  blueprint.indexes = {
      Index({"auditable_type", "auditable_id"}, "audits_auditable_type_auditable_id_index"),
      Index({"user_type", "user_id"}, "audits_user_type_user_id_index"),
      Index({"created_at"}, "audits_created_at_index"),
  };
  return blueprint;
}

std::optional<std::string> OwnerKeyTypeMadeBy(std::string_view create_text, std::string_view column) {
  // The quoted form is what the create text holds, so the column name matches whole: fileable_id
  // is not found inside a longer name.
  const std::string argument = PhpString(column);
  for (const auto& [method, id_type] :
       {std::pair{"uuid", "Uuid"}, std::pair{"unsignedBigInteger", "BigInt"}, std::pair{"unsignedInteger", "Int"},
        std::pair{"ulid", "Ulid"}}) {
    // The closing parenthesis must follow the name at once, while modifiers after it do not
    // matter: $table->ulid('fileable_id')->nullable() gives "Ulid". A column made for an unknown
    // id type is an unsignedBigInteger and so reads back as "BigInt".
    if (create_text.find(fmt::format("$table->{}({})", method, argument)) != std::string_view::npos) return id_type;
  }
  // An empty result is an answer, the text of 36, and differs from no result at all. Any other
  // length, such as 100, matches neither string pattern and gives none.
  if (create_text.find(fmt::format("$table->string({}, 36)", argument)) != std::string_view::npos) return "";
  if (create_text.find(fmt::format("$table->string({})", argument)) != std::string_view::npos) return "String";
  return std::nullopt;
}

bool HasAuditLog(const schema::SchemaCollection& schemas, bool audit_log) {
  for (const auto& [name, schema] : schemas) {
    // Tested before the switch, so a collection of enums and pivots gives false even with
    // audit_log on.
    if (schema.Kind() != schema::SchemaKind::kObject || schema::IsExternallyManaged(schema.options)) continue;
    if (audit_log || schema::AuditLogOverride(schema.options).value_or(false)) return true;
  }
  return false;
}

// Both steps draw on the run's counters, so their order shows in the file names: when neither
// table has a kept timestamp, files takes the earlier create.
void AddSystemTableMigrations(MigrationRun& run) {
  AddFilesTable(run);
  AddAuditsTable(run);
}

}  // namespace plivex::generator::laravel
