/*
 * Compares the id type a system table's owner column got from the previous run's schemas with the
 * one the current schemas call for, and reports where they differ. The functions that return
 * changes all end in Change, which holds the one rule for what counts as a change and whether it
 * is widened. The kept list is made in two steps: OwnerKeysAtStake walks the schemas without
 * knowing of `made`, and OwnerKeysKept then weighs its result against `made`, so that one walk can
 * serve several such maps.
 */
#include "generator/tables/owner_keys.h"

#include <algorithm>
#include <set>

#include "base/parallel.h"
#include "generator/tables/alter_plan.h"
#include "generator/tables/model.h"

namespace plivex::generator::tables {
namespace {

// An empty type stands for the text of 36, so an empty `from` gives no change whatever `to` is.
// "BigInt" to "" is widened; "String" to "" and "Uuid" to "BigInt" are changes too, but not
// widened.
std::optional<OwnerKeyChange> Change(SystemOwnerKey key, std::string from, std::string to, const OwnerKeysMade* made) {
  if (made != nullptr) {
    // This must come before the comparison: a table made with the very type wanted now has no
    // change, even where the previous owners' type differs.
    if (auto known = made->find(key.table); known != made->end()) from = known->second;
  }
  if (from == to || from.empty()) return std::nullopt;
  const bool widened = to.empty() && from != "String";
  return OwnerKeyChange{.table = std::string(key.table),
                        .column = std::string(key.column),
                        .from = std::move(from),
                        .to = std::move(to),
                        .widened = widened};
}

}  // namespace

std::optional<OwnerKeyChange> FilesOwnerKeyChange(const lock::SnapshotMap& previous,
                                                  const schema::SchemaCollection& schemas, const OwnerKeysMade* made) {
  return Change(kFilesOwnerKey, FileOwnersIdType(FormerSchemas(previous)), FileOwnersIdType(schemas), made);
}

// The set counts a type once however many schemas share it, and SharedIdType reduces it to one
// answer. A null `previous` ends as a run with no audited schema does, with an empty set.
std::string FormerAuditedIdType(const lock::SnapshotMap* previous, bool prev_audit_log) {
  std::set<std::string> id_types;
  if (previous == nullptr) return SharedIdType(id_types, "BigInt");
  for (const auto& [name, snapshot] : *previous) {
    if (schema::SchemaKindOf(snapshot.kind) != schema::SchemaKind::kObject) continue;
    // A record's own switch, which the former schemas do not carry.
    const std::optional<bool> log =
        snapshot.options && snapshot.options->audit ? snapshot.options->audit->log : std::nullopt;
    // A schema's own setting wins both ways: false leaves it out although the run's switch was on,
    // and true takes it in although it was off.
    if (!log.value_or(prev_audit_log)) continue;
    id_types.insert(schema::GetIdType(FormerSchema(name, snapshot).options));
  }
  return SharedIdType(id_types, "BigInt");
}

std::optional<OwnerKeyChange> AuditsOwnerKeyChange(const lock::SnapshotMap& previous, bool prev_audit_log,
                                                   const schema::SchemaCollection& schemas, bool audit_log,
                                                   const OwnerKeysMade* made) {
  return Change(kAuditsOwnerKey, FormerAuditedIdType(&previous, prev_audit_log),
                AuditedIdType(schemas, audit_log), made);
}

std::vector<OwnerKeyAtStake> OwnerKeysAtStake(const lock::SnapshotMap& previous, bool prev_audit_log,
                                              const schema::SchemaCollection& schemas, bool audit_log,
                                              bool files_enabled) {
  std::vector<OwnerKeyAtStake> at_stake;
  // Every property of a large project's records is looked at, and mostly
  // none is a File: the walk is spread over a few threads.
  const bool had_files = ParallelAnyOf(previous, [](const auto& entry) {
    return std::ranges::any_of(entry.second.properties, [](const auto& property) {
      return property.second.Type() == schema::PropertyType::kFile;
    });
  });
  if (had_files && NeedsFilesTable(schemas, files_enabled)) {
    at_stake.push_back({.key = kFilesOwnerKey,
                        .from = FileOwnersIdType(FormerSchemas(previous)),
                        .to = FileOwnersIdType(schemas)});
  }
  // Audited schemas before and now: the audits table was there and stays.
  const bool audited_before = std::ranges::any_of(previous, [&](const auto& entry) {
    // The same test as in FormerAuditedIdType, so that the table's presence and its former type
    // are judged over the same schemas. Change the two together.
    const lock::SchemaSnapshot& snapshot = entry.second;
    if (schema::SchemaKindOf(snapshot.kind) != schema::SchemaKind::kObject) return false;
    const std::optional<bool> log =
        snapshot.options && snapshot.options->audit ? snapshot.options->audit->log : std::nullopt;
    return log.value_or(prev_audit_log);
  });
  const bool audited_now = std::ranges::any_of(schemas, [&](const auto& entry) {
    const schema::LoadedSchema& schema = entry.second;
    // The run's switch counts only for a schema that sets none of its own, and an externally
    // managed schema is not counted as audited now.
    return schema.Kind() == schema::SchemaKind::kObject && !schema::IsExternallyManaged(schema.options) &&
           schema::AuditLogOverride(schema.options).value_or(audit_log);
  });
  if (audited_before && audited_now) {
    at_stake.push_back({.key = kAuditsOwnerKey,
                        .from = FormerAuditedIdType(&previous, prev_audit_log),
                        .to = AuditedIdType(schemas, audit_log)});
  }
  return at_stake;
}

std::vector<OwnerKeyChange> OwnerKeysKept(const std::vector<OwnerKeyAtStake>& at_stake, const OwnerKeysMade* made) {
  std::vector<OwnerKeyChange> kept;
  for (const OwnerKeyAtStake& key : at_stake) {
    // Change gets copies of the two types, so `at_stake` can be weighed again with another map. An
    // entry from "Uuid" to "BigInt" is kept; if `made` says the column is a text (""), the same
    // entry gives nothing.
    if (auto change = Change(key.key, key.from, key.to, made); change && !change->widened) kept.push_back(*change);
  }
  return kept;
}

std::vector<OwnerKeyChange> OwnerKeysKept(const lock::SnapshotMap& previous, bool prev_audit_log,
                                          const schema::SchemaCollection& schemas, bool audit_log, bool files_enabled,
                                          const OwnerKeysMade* made) {
  return OwnerKeysKept(OwnerKeysAtStake(previous, prev_audit_log, schemas, audit_log, files_enabled), made);
}

}  // namespace plivex::generator::tables
