#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compound/registry.h"
#include "config/config.h"
#include "lock/diff.h"
#include "lock/lock_file.h"
#include "lock/snapshot.h"
#include "schema/definition.h"

// What the command line adds to the schema diff and records in the lock
// besides the snapshots: column changes caused by a changed compound type,
// a connection's own view of schemas that moved between connections, the
// compound types' column suffixes, and the audit-log settings.

namespace plivex::project {

// Compound type name → its column suffixes in ascending byte order.
using CompoundSignatures = std::map<std::string, std::vector<std::string>>;

// The signatures of every compound type of the registry; empty without one.
CompoundSignatures CurrentCompoundSignatures(const compound::Registry* registry);

// A compound type that gained or lost columns changes every table using it
// although no schema file changed. For every schema the diff does not list as
// added, and every property whose type has both a current and a previous
// signature, appends one property_added change per new suffix and one
// property_removed per gone suffix (property "<name>_<suffix>") and lists the
// schema as modified. Does nothing without a diff or a registry.
void CascadeCompoundChanges(lock::DiffResult* diff, const schema::SchemaCollection& schemas,
                            const compound::Registry* registry, const CompoundSignatures& previous);

// The diff as `connection` sees it: a schema that moved away from it becomes
// a schema_removed (with its previous snapshot), one that moved onto it a
// schema_added without its property, index, key, option and policy changes.
// An empty or missing connection in a move counts as `default_connection`.
// The input stays unchanged; none gives none.
std::optional<lock::DiffResult> AdjustDiffForConnectionMovesWithDefault(const lock::DiffResult* diff,
                                                                        const lock::SnapshotMap* previous,
                                                                        std::string_view connection,
                                                                        std::string_view default_connection);

// The audit-log settings recorded in the lock: the `audit` section's log
// switch, effective exclude list, retention and queue, and the given key
// type; an empty record (not enabled) without a section.
lock::AuditLogSnapshot BuildAuditLogSnapshot(const config::PlivexConfig* config, std::string_view user_pk_type);


}  // namespace plivex::project
