/*
 * Reworks a finished schema diff for changes of compound types and for moves between connections,
 * and builds the audit-log record for the lock. CascadeCompoundChanges sets the current signatures
 * against the previous ones and appends to the caller's diff in place, whereas the connection
 * adjustment edits a copy, so one diff can be viewed for several connections in turn. Such a view
 * holds only what the diff held at the call, so the cascade has to come first if its changes are
 * to show there. Nothing is kept between calls.
 */
#include "project/diff_adjust.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>

#include "lock/change_detail.h"
#include "schema/rules.h"

namespace plivex::project {
namespace {

// The changes a schema that arrives on a connection no longer needs: it gets
// a whole create instead.
constexpr std::array<std::string_view, 12> kChangesReplacedByCreate = {
    lock::kPropertyAdded,   lock::kPropertyRemoved, lock::kPropertyModified,  lock::kPropertyRenamed,
    lock::kIndexAdded,      lock::kIndexRemoved,    lock::kUniqueAdded,       lock::kUniqueRemoved,
    lock::kPrimaryKeyChanged, lock::kConnectionMoved, lock::kOptionChanged,   lock::kPolicyChanged,
};

// A linear scan by exact bytes; the list need not be sorted.
bool Contains(const std::vector<std::string>& list, std::string_view value) {
  return std::ranges::find(list, value) != list.end();
}

// The items of `from` that `other` lacks, in `from`'s order.
std::vector<std::string> Missing(const std::vector<std::string>& from, const std::vector<std::string>& other) {
  std::vector<std::string> missing;
  for (const std::string& item : from) {
    if (!Contains(other, item)) missing.push_back(item);
  }
  return missing;
}

}  // namespace

CompoundSignatures CurrentCompoundSignatures(const compound::Registry* registry) {
  CompoundSignatures signatures;
  if (registry == nullptr) return signatures;
  for (const auto& [name, type] : registry->CompoundTypes()) {
    std::vector<std::string> suffixes;
    for (const compound::ExpandedField& field : type.expand) suffixes.push_back(field.suffix);
    // The order in which the registry lists the fields must not show in the signature. It also
    // fixes the order in which the cascade appends its changes.
    std::ranges::sort(suffixes);
    signatures.emplace(name, std::move(suffixes));
  }
  return signatures;
}

// Call it once per diff: a second call would append the same property changes again, since only
// the list of modified schemas is guarded against duplicates.
void CascadeCompoundChanges(lock::DiffResult* diff, const schema::SchemaCollection& schemas,
                            const compound::Registry* registry, const CompoundSignatures& previous) {
  if (diff == nullptr || registry == nullptr) return;
  // The suffixes each type gained and lost, for the types that changed:
  // mostly none, and then no property needs a look.
  struct Cascade {
    std::vector<std::string> gained;
    std::vector<std::string> lost;
  };
  std::map<std::string, Cascade, std::less<>> changed;
  for (auto& [name, suffixes] : CurrentCompoundSignatures(registry)) {
    const auto before = previous.find(name);
    // Without a previous signature there is nothing to compare with, so the type counts as
    // unchanged, not as having gained all its columns. A type that has left the registry is not
    // visited at all.
    if (before == previous.end()) continue;
    // With Firstname, KanaFirstname, KanaLastname and Lastname now and Firstname, Kana and
    // Lastname before, the two longer Kana suffixes are gained and Kana is lost. A renamed suffix
    // therefore shows as one gained and one lost.
    Cascade cascade{.gained = Missing(suffixes, before->second), .lost = Missing(before->second, suffixes)};
    if (!cascade.gained.empty() || !cascade.lost.empty()) changed.emplace(name, std::move(cascade));
  }
  if (changed.empty()) return;
  const std::set<std::string> added(diff->added_schemas.begin(), diff->added_schemas.end());
  std::set<std::string> modified(diff->modified_schemas.begin(), diff->modified_schemas.end());

  for (const auto& [schema_name, schema] : schemas) {
    // An added schema is created whole, with the columns its types have now; single column changes
    // would come on top of that.
    if (added.contains(schema_name)) continue;
    for (const auto& [property_name, property] : schema.properties) {
      const auto type = changed.find(property.type);
      if (type == changed.end()) continue;
      // The insert succeeds only for a name not yet listed, so a schema with two affected
      // properties, or one the diff already had as modified, is listed once.
      if (modified.insert(schema_name).second) diff->modified_schemas.push_back(schema_name);
      for (const std::string& suffix : type->second.gained) {
        diff->changes.push_back({.action = std::string(lock::kPropertyAdded),
                                 .schema = schema_name,
                                 .property = property_name + "_" + suffix});
      }
      for (const std::string& suffix : type->second.lost) {
        diff->changes.push_back({.action = std::string(lock::kPropertyRemoved),
                                 .schema = schema_name,
                                 .property = property_name + "_" + suffix});
      }
    }
  }
}

std::optional<lock::DiffResult> AdjustDiffForConnectionMovesWithDefault(const lock::DiffResult* diff,
                                                                        const lock::SnapshotMap* previous,
                                                                        std::string_view connection,
                                                                        std::string_view default_connection) {
  if (diff == nullptr) return std::nullopt;
  lock::DiffResult copy = *diff;

  // Walks the input while the edits go to the copy, so erasing and appending below cannot disturb
  // the loop.
  for (const lock::SchemaChange& change : diff->changes) {
    if (change.action != lock::kConnectionMoved) continue;
    // An unset connection resolves to the default before the comparison: with the default "main",
    // a move from "" to "main" has equal sides and is skipped below.
    const std::string old_connection(schema::EffectiveConnection(lock::TextOf(change.from), default_connection));
    const std::string new_connection(schema::EffectiveConnection(lock::TextOf(change.to), default_connection));
    if (old_connection == new_connection) continue;
    const std::string& name = change.schema;

    // The `connection` argument is compared as given. An empty one is not resolved to the default
    // here, so callers pass the resolved name.
    if (connection == old_connection) {
      // The schema's other changes and its entry among the modified schemas stay in this view; the
      // removal is added to them.
      copy.removed_schemas.push_back(name);
      // Stays an empty record when there is no previous snapshot of the schema, so the removal is
      // reported either way.
      lock::SchemaSnapshot before;
      if (previous != nullptr) {
        if (auto found = previous->find(name); found != previous->end()) before = found->second;
      }
      copy.changes.push_back({.action = std::string(lock::kSchemaRemoved), .schema = name, .from = before});
    } else if (connection == new_connection) {
      copy.added_schemas.push_back(name);
      // A schema must not be both created and modified in one view, so its entry goes from the
      // modified list.
      std::erase(copy.modified_schemas, name);
      std::erase(copy.managed_here, name);  // a create on this connection
      // Both the name and the action must match: changes of other schemas stay, and so do this
      // schema's changes of kinds outside the table.
      std::erase_if(copy.changes, [&](const lock::SchemaChange& c) {
        return c.schema == name && std::ranges::find(kChangesReplacedByCreate, c.action) != kChangesReplacedByCreate.end();
      });
      copy.changes.push_back({.action = std::string(lock::kSchemaAdded), .schema = name});
    }
  }
  // For a connection on neither side of a move the copy still equals the input, the
  // connection_moved change included.
  return copy;
}

// The section's presence decides, not its log switch: with the log off, the excludes, retention,
// queue and key type are still recorded, with `enabled` false. Without a section even the given
// key type is dropped.
lock::AuditLogSnapshot BuildAuditLogSnapshot(const config::PlivexConfig* config, std::string_view user_pk_type) {
  if (config == nullptr || !config->audit) return {};
  const config::AuditConfig& audit = *config->audit;
  return {
      .enabled = audit.HasAuditLog(),
      .global_exclude = audit.EffectiveLogExcludes(),
      .retention = audit.log_retention,
      .queue = audit.log_queue,
      .user_pk_type = std::string(user_pk_type),
  };
}

}  // namespace plivex::project
