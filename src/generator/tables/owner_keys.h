#pragma once

// The owner key of a system table that exists already (files.fileable_id,
// audits.auditable_id) once its owners' id types change: a create gives it
// the owners' rule (SharedIdType), a table that exists holds what the
// previous run's owners gave it. Pure; nothing here fails.

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lock/snapshot.h"
#include "schema/definition.h"

namespace plivex::generator::tables {

// The system tables and the column of each that holds its owner's key.
struct SystemOwnerKey {
  std::string_view table;
  std::string_view column;
};
inline constexpr SystemOwnerKey kFilesOwnerKey{.table = "files", .column = "fileable_id"};
inline constexpr SystemOwnerKey kAuditsOwnerKey{.table = "audits", .column = "auditable_id"};
inline constexpr std::array kSystemOwnerKeys{kFilesOwnerKey, kAuditsOwnerKey};

struct OwnerKeyChange {
  std::string table = {};
  std::string column = {};
  std::string from = {};  // the previous owners' id type, as SharedIdType gives it ("": a text of 36)
  std::string to = {};    // the owners' id type now
  // Altered to a text of 36: the owners' keys now differ, and a key of every
  // type but String fits in 36 characters, so no row is refused or cut.
  // Otherwise the column stays: made a key of one type, it may refuse keys
  // of the former owners that its rows hold, and a String key may be longer.
  bool widened = false;

  friend bool operator==(const OwnerKeyChange&, const OwnerKeyChange&) = default;
};

// Table → the owner key type its column was made with, where known better
// than the previous owners tell (a table an earlier version made).
using OwnerKeysMade = std::map<std::string, std::string, std::less<>>;

// The change of files.fileable_id from the previous owners (the previous
// records' File properties; `made`, when it names the table, instead) to
// those of `schemas`; none when the column still holds every owner's key
// (the same type, or a text of 36 already).
std::optional<OwnerKeyChange> FilesOwnerKeyChange(const lock::SnapshotMap& previous,
                                                  const schema::SchemaCollection& schemas,
                                                  const OwnerKeysMade* made = nullptr);

// Likewise for audits.auditable_id: the schemas the audit log records, then
// (with the switch the lock recorded) and now.
std::optional<OwnerKeyChange> AuditsOwnerKeyChange(const lock::SnapshotMap& previous, bool prev_audit_log,
                                                   const schema::SchemaCollection& schemas, bool audit_log,
                                                   const OwnerKeysMade* made = nullptr);

// The changes of both owner keys that no alter makes (not widened), for
// the tables the previous run had and this one keeps: files with a File
// property before and the table wanted now (NeedsFilesTable), audits that
// recorded a schema before and record one now.
std::vector<OwnerKeyChange> OwnerKeysKept(const lock::SnapshotMap& previous, bool prev_audit_log,
                                          const schema::SchemaCollection& schemas, bool audit_log, bool files_enabled,
                                          const OwnerKeysMade* made = nullptr);

// What OwnerKeysKept weighs, the same whatever made the tables: the owner
// key of each system table the previous run had and this one keeps, with
// its previous owners' type and its owners' now (SharedIdType).
struct OwnerKeyAtStake {
  SystemOwnerKey key;
  std::string from;
  std::string to;
};
std::vector<OwnerKeyAtStake> OwnerKeysAtStake(const lock::SnapshotMap& previous, bool prev_audit_log,
                                              const schema::SchemaCollection& schemas, bool audit_log,
                                              bool files_enabled);

// OwnerKeysKept from those, for the tables `made` tells of (null: none).
std::vector<OwnerKeyChange> OwnerKeysKept(const std::vector<OwnerKeyAtStake>& at_stake, const OwnerKeysMade* made);

// The previous run's audited id type (AuditedIdType over the previous
// records and the switch the lock recorded).
std::string FormerAuditedIdType(const lock::SnapshotMap* previous, bool prev_audit_log);

}  // namespace plivex::generator::tables
