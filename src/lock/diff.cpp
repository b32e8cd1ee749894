#include "lock/diff.h"

#include <cstddef>
#include <optional>
#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/parallel.h"
#include "lock/field_modes.h"
#include "naming/naming.h"
#include "schema/options.h"
#include "schema/rules.h"
#include "yaml/json_form.h"

namespace plivex::lock {

namespace {

// A JSON value read from a lock file, with every object turned into a record
// so that it is written back in the order it was read.
json::Value KeepWrittenOrder(const json::Value& value) {
  if (value.is_array()) {
    json::Array items;
    items.reserve(value.as_array().size());
    for (const json::Value& item : value.as_array()) items.push_back(KeepWrittenOrder(item));
    return json::Value(std::move(items));
  }
  if (value.is_object()) {
    json::Object record = json::Object::Record();
    for (const json::Member& member : value.as_object()) record.Set(member.key, KeepWrittenOrder(member.value));
    return json::Value(std::move(record));
  }
  return value;
}

json::Value TextList(const std::vector<std::string>& texts) {
  if (texts.empty()) return json::Value();
  json::Array items(texts.begin(), texts.end());
  return json::Value(std::move(items));
}

}  // namespace

Result<json::Value> ChangeValue::EncodeJson() const {
  return std::visit(
      [](const auto& payload) -> Result<json::Value> {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::same_as<T, std::monostate>) {
          return json::Value();
        } else if constexpr (std::same_as<T, std::vector<std::string>>) {
          return TextList(payload);
        } else if constexpr (std::same_as<T, json::Value>) {
          return payload;
        } else {
          return yaml::EncodeJson(payload);
        }
      },
      static_cast<const variant&>(*this));
}

Status ChangeValue::DecodeJson(const json::Value& value) {
  emplace<json::Value>(KeepWrittenOrder(value));
  return {};
}

Result<json::Value> ChangeDetails::EncodeJson() const {
  json::Object object = json::Object::Map();
  for (const auto& [key, value] : *this) object.Set(key, value);
  return json::Value(std::move(object));
}

Status ChangeDetails::DecodeJson(const json::Value& value) {
  clear();
  if (value.is_null()) return {};
  if (!value.is_object()) {
    return Fail(fmt::format("json: cannot unmarshal {} into Go struct field "
                            "SchemaChange.details of type {}",
                            json::TypeName(value.type()), kTypeName),
                ErrorKind::kInvalid);
  }
  for (const json::Member& member : value.as_object()) insert_or_assign(member.key, KeepWrittenOrder(member.value));
  return {};
}

const yaml::Fields<SchemaChange>& FieldsOf(yaml::Tag<SchemaChange>) {
  // `from` and `to` are left out only when the change has none (ChangeValue
  // counts as empty only then); a present empty text or null is written.
  static const yaml::Fields<SchemaChange> fields("lock.SchemaChange", {
      Always<&SchemaChange::action>("action"),
      WhenNotEmpty<&SchemaChange::schema>("schema"),
      WhenNotEmpty<&SchemaChange::property>("property"),
      WhenNotEmpty<&SchemaChange::index>("index"),
      WhenNotEmpty<&SchemaChange::from>("from"),
      WhenNotEmpty<&SchemaChange::to>("to"),
      WhenNotEmpty<&SchemaChange::details>("details"),
  });
  return fields;
}

namespace {

// ---- values of property_modified details ----------------------------------

json::Value DetailValue(const std::string& text) { return json::Value(text); }

template <typename T>
json::Value DetailValue(const std::optional<T>& value) {
  return value ? json::Value(*value) : json::Value();
}

// The compact forms of the snapshot's members read as the std types above.
json::Value DetailValue(const SlimString& text) { return json::Value(text.str()); }
json::Value DetailValue(const Boxed<std::string>& text) { return text ? json::Value(*text) : json::Value(); }
json::Value DetailValue(OptionalBool flag) { return flag ? json::Value(*flag) : json::Value(); }
json::Value DetailValue(const OptionalInt64& count) { return count ? json::Value(*count) : json::Value(); }
json::Value DetailValue(const SlimVector<std::string>& texts) { return TextList(texts); }

// A default that JSON cannot carry has no detail value; the snapshot holding
// it cannot be written into a lock either, which reports the fault.
json::Value DetailValue(const yaml::Value& value) {
  Result<json::Value> json = yaml::ToJson(value);
  return json ? std::move(*json) : json::Value();
}

template <typename T>
void CompareAttribute(ChangeDetails& details, std::string_view key, const T& previous, const T& current) {
  if (previous == current) return;
  json::Object entry = json::Object::Map();
  entry.Set("from", DetailValue(previous));
  entry.Set("to", DetailValue(current));
  details.insert_or_assign(std::string(key), json::Value(std::move(entry)));
}

// The attributes that decide a column or its key, in the order they are
// compared.
ChangeDetails PropertyDiffDetails(const PropertySnapshot& previous, const PropertySnapshot& current) {
  ChangeDetails details;
  CompareAttribute(details, "type", previous.type, current.type);
  CompareAttribute(details, "nullable", previous.nullable, current.nullable);
  CompareAttribute(details, "unique", previous.unique, current.unique);
  CompareAttribute(details, "hidden", previous.hidden, current.hidden);
  CompareAttribute(details, "storedAs", previous.stored_as, current.stored_as);
  CompareAttribute(details, "default", previous.default_value, current.default_value);
  CompareAttribute(details, "length", previous.length, current.length);
  CompareAttribute(details, "unsigned", previous.is_unsigned, current.is_unsigned);
  CompareAttribute(details, "precision", previous.precision, current.precision);
  CompareAttribute(details, "scale", previous.scale, current.scale);
  CompareAttribute(details, "relation", previous.relation, current.relation);
  CompareAttribute(details, "target", previous.target, current.target);
  CompareAttribute(details, "onDelete", previous.on_delete, current.on_delete);
  CompareAttribute(details, "onUpdate", previous.on_update, current.on_update);
  CompareAttribute(details, "joinTable", previous.join_table, current.join_table);
  CompareAttribute(details, "displayName", previous.display_name, current.display_name);
  CompareAttribute(details, "enum", previous.enum_values, current.enum_values);
  CompareAttribute(details, "column", previous.column, current.column);
  return details;
}

SchemaChange Change(std::string_view action, const std::string& schema) {
  return SchemaChange{.action = ChangeAction(action), .schema = schema};
}

SchemaChange PropertyChange(std::string_view action, const std::string& schema, const std::string& property) {
  SchemaChange change = Change(action, schema);
  change.property = property;
  return change;
}

// ---- one schema ------------------------------------------------------------

// The properties renamed through `renamedFrom` that a run applies.
struct Renames {
  std::map<std::string, std::string> by_old;  // old name → new name
  // In the order they can run: a name is given up before it is taken. The
  // first `free_targets` take names the previous run did not have.
  std::vector<std::pair<std::string, std::string>> order;
  std::size_t free_targets = 0;
  // Claims that name one another round a ring (two properties swapping
  // names), which no order can run: the names, each ring in file order.
  std::vector<std::vector<std::string>> rings;
};

// P renamed from F needs F in the previous run and P among the current
// properties. P must be a name the previous run lacked, or one that another
// rename gives up in the same run (a chain: b to c, then a to b); F may be
// taken again by a new property. Claims that only a ring of one another
// would free are no renames but rings. Of two claims on one old name, the
// first in file order that can run is the rename.
Renames FindRenames(const schema::LoadedSchema* loaded, const SchemaSnapshot& previous,
                    const SchemaSnapshot& current) {
  Renames renames;
  if (loaded == nullptr) return renames;
  // Most schemas rename nothing: asked of every schema on every run, the
  // answer should cost no copy of their property names.
  if (std::ranges::all_of(loaded->properties, [](const auto& entry) { return entry.second.renamed_from.empty(); })) {
    return renames;
  }
  std::vector<std::pair<std::string, std::string>> claims;  // new name, old name, in file order
  for (const std::string& name : loaded->OrderedProperties()) {
    auto definition = loaded->properties.find(name);
    if (definition == loaded->properties.end()) continue;
    const std::string& old_name = definition->second.renamed_from;
    if (old_name.empty() || old_name == name || !previous.properties.contains(old_name)) continue;
    if (!current.properties.contains(name)) continue;
    claims.emplace_back(name, old_name);
  }
  std::set<std::string> targets;
  auto accept = [&](bool free) {
    bool any = false;
    for (const auto& [name, old_name] : claims) {
      if (renames.by_old.contains(old_name) || targets.contains(name)) continue;
      const bool taken_before = previous.properties.contains(name);
      if (free ? taken_before : !taken_before || !renames.by_old.contains(name)) continue;
      renames.by_old.emplace(old_name, name);
      renames.order.emplace_back(old_name, name);
      targets.insert(name);
      any = true;
    }
    return any;
  };
  accept(/*free=*/true);
  renames.free_targets = renames.order.size();
  while (accept(/*free=*/false)) {
  }
  // The claims left whose new name another claim left gives up, round and
  // round: a ring.
  std::map<std::string, std::string> left;  // old name → new name
  for (const auto& [name, old_name] : claims) {
    if (!renames.by_old.contains(old_name) && !targets.contains(name)) left.emplace(old_name, name);
  }
  std::set<std::string> seen;
  for (const auto& [name, old_name] : claims) {
    if (seen.contains(name) || !left.contains(old_name) || left.at(old_name) != name) continue;
    std::vector<std::string> ring = {old_name};
    std::string at = name;
    while (at != old_name && left.contains(at) && ring.size() <= left.size()) {
      ring.push_back(at);
      at = left.at(at);
    }
    if (at != old_name) continue;
    seen.insert(ring.begin(), ring.end());
    std::vector<std::string> in_file_order;
    for (const std::string& property : loaded->OrderedProperties()) {
      if (std::ranges::find(ring, property) != ring.end()) in_file_order.push_back(property);
    }
    renames.rings.push_back(std::move(in_file_order));
  }
  return renames;
}

// A lock written before key columns were recorded has none: the key column
// is taken as it is now, so that such a lock gives no change of it.
// The `primary` flag is the table's key, which DiffPrimaryKey compares: it
// is no change of the column.
const PropertySnapshot& AsRecorded(const PropertySnapshot& previous, const PropertySnapshot& current,
                                   PropertySnapshot& scratch) {
  const bool column = previous.column.empty() && !current.column.empty();
  const bool primary = previous.primary != current.primary;
  if (!column && !primary) return previous;
  scratch = previous;
  if (column) scratch.column = current.column;
  scratch.primary = current.primary;
  return scratch;
}

void DiffProperties(const std::string& schema, const schema::LoadedSchema* loaded, const SchemaSnapshot& previous,
                    const SchemaSnapshot& current, std::vector<SchemaChange>& out) {
  const Renames renames = FindRenames(loaded, previous, current);
  std::set<std::string> rename_targets;
  for (const auto& [old_name, new_name] : renames.by_old) rename_targets.insert(new_name);

  // A name a rename gives up and a new property takes is added once the
  // rename has run.
  std::vector<std::string> taken_again;
  for (const auto& [name, snapshot] : current.properties) {
    if (rename_targets.contains(name)) continue;
    if (renames.by_old.contains(name)) {
      taken_again.push_back(name);
      continue;
    }
    auto found = previous.properties.find(name);
    if (found == previous.properties.end()) {
      out.push_back(PropertyChange(kPropertyAdded, schema, name));
      continue;
    }
    PropertySnapshot scratch;
    const PropertySnapshot& before = AsRecorded(found->second, snapshot, scratch);
    if (before != snapshot) {
      SchemaChange change = PropertyChange(kPropertyModified, schema, name);
      change.details = PropertyDiffDetails(before, snapshot);
      out.push_back(std::move(change));
    }
  }
  auto renamed = [&](const std::string& old_name, const std::string& new_name) {
    SchemaChange change = PropertyChange(kPropertyRenamed, schema, new_name);
    change.from = previous.properties.at(old_name);
    change.details.emplace("from", json::Value(old_name));
    out.push_back(std::move(change));
  };
  // The renames onto free names in name order, among the removals; those
  // onto a name another rename gives up after them, in the order they run.
  const auto chained = renames.order.begin() + static_cast<std::ptrdiff_t>(renames.free_targets);
  for (const auto& [name, snapshot] : previous.properties) {
    auto rename = renames.by_old.find(name);
    if (rename != renames.by_old.end()) {
      const std::pair<std::string, std::string> pair(name, rename->second);
      if (std::find(chained, renames.order.end(), pair) == renames.order.end()) renamed(name, rename->second);
    } else if (!current.properties.contains(name)) {
      SchemaChange change = PropertyChange(kPropertyRemoved, schema, name);
      change.from = snapshot;
      out.push_back(std::move(change));
    }
  }
  for (auto rename = chained; rename != renames.order.end(); ++rename) renamed(rename->first, rename->second);
  for (const std::string& name : taken_again) out.push_back(PropertyChange(kPropertyAdded, schema, name));
  // A rename alone is only the rename; what else changed comes on top.
  for (const auto& [old_name, new_name] : renames.by_old) {
    const PropertySnapshot& after = current.properties.at(new_name);
    PropertySnapshot scratch;
    const PropertySnapshot& before = AsRecorded(previous.properties.at(old_name), after, scratch);
    if (before == after) continue;
    SchemaChange change = PropertyChange(kPropertyModified, schema, new_name);
    change.details = PropertyDiffDetails(before, after);
    out.push_back(std::move(change));
  }
}

// Columns, unique flag, name and type: any change to an index is a removal
// and an addition. An absent unique counts as false.
std::string IndexSignature(const IndexSnapshot& index) {
  return fmt::format("{}|{}|{}|{}", fmt::join(index.columns, ","), index.unique.value_or(false), index.name,
                     index.type);
}

const std::vector<IndexSnapshot>& IndexesOf(const std::optional<SchemaOptionsSnapshot>& options) {
  static const std::vector<IndexSnapshot> kNone;
  return options ? options->indexes : kNone;
}

// Signature → position of the last index with it; of two indexes with the
// same signature the later one counts.
std::map<std::string, std::size_t> SignaturePositions(const std::vector<IndexSnapshot>& indexes) {
  std::map<std::string, std::size_t> positions;
  for (std::size_t i = 0; i < indexes.size(); ++i) positions.insert_or_assign(IndexSignature(indexes[i]), i);
  return positions;
}

void DiffIndexes(const std::string& schema, const std::optional<SchemaOptionsSnapshot>& previous_options,
                 const std::optional<SchemaOptionsSnapshot>& current_options, std::vector<SchemaChange>& out) {
  const std::vector<IndexSnapshot>& previous = IndexesOf(previous_options);
  const std::vector<IndexSnapshot>& current = IndexesOf(current_options);
  const std::map<std::string, std::size_t> previous_positions = SignaturePositions(previous);
  const std::map<std::string, std::size_t> current_positions = SignaturePositions(current);
  // In the order the indexes are listed, so that migrations follow the file.
  for (std::size_t i = 0; i < current.size(); ++i) {
    const std::string signature = IndexSignature(current[i]);
    if (current_positions.at(signature) != i || previous_positions.contains(signature)) continue;
    SchemaChange change = Change(kIndexAdded, schema);
    change.index = current[i].name;
    change.to = current[i];
    out.push_back(std::move(change));
  }
  for (std::size_t i = 0; i < previous.size(); ++i) {
    const std::string signature = IndexSignature(previous[i]);
    if (previous_positions.at(signature) != i || current_positions.contains(signature)) continue;
    SchemaChange change = Change(kIndexRemoved, schema);
    change.index = previous[i].name;
    change.from = previous[i];
    out.push_back(std::move(change));
  }
}

using Constraints = std::vector<std::vector<std::string>>;

// The unique constraints a side records: none without an options block;
// a lock written before constraints were recorded takes them as they are
// now, so that it gives no change of them.
const Constraints& ConstraintsOf(const std::optional<SchemaOptionsSnapshot>& options, const Constraints& now) {
  static const Constraints kNone;
  if (!options) return kNone;
  return options->unique ? *options->unique : now;
}

// Each constraint is its column list: one that a side lacks is added or
// removed, in the order the schema lists them.
void DiffUniqueConstraints(const std::string& schema, const std::optional<SchemaOptionsSnapshot>& previous_options,
                           const std::optional<SchemaOptionsSnapshot>& current_options,
                           std::vector<SchemaChange>& out) {
  static const Constraints kNone;
  const Constraints& current = current_options && current_options->unique ? *current_options->unique : kNone;
  const Constraints& previous = ConstraintsOf(previous_options, current);
  const auto has = [](const Constraints& list, const std::vector<std::string>& columns) {
    return std::ranges::find(list, columns) != list.end();
  };
  for (std::size_t i = 0; i < current.size(); ++i) {
    if (has(previous, current[i]) || std::find(current.begin(), current.begin() + i, current[i]) != current.begin() + i) {
      continue;
    }
    SchemaChange change = Change(kUniqueAdded, schema);
    change.to = current[i];
    out.push_back(std::move(change));
  }
  for (std::size_t i = 0; i < previous.size(); ++i) {
    if (has(current, previous[i]) ||
        std::find(previous.begin(), previous.begin() + i, previous[i]) != previous.begin() + i) {
      continue;
    }
    SchemaChange change = Change(kUniqueRemoved, schema);
    change.from = previous[i];
    out.push_back(std::move(change));
  }
}

bool HasAuditFlag(const std::optional<SchemaOptionsSnapshot>& options, std::optional<bool> AuditSnapshot::*flag) {
  return options && options->audit && ((*options->audit).*flag).value_or(false);
}

void DiffAudit(const std::string& schema, const std::optional<SchemaOptionsSnapshot>& previous,
               const std::optional<SchemaOptionsSnapshot>& current, std::vector<SchemaChange>& out) {
  struct AuditColumn {
    std::string_view column;
    std::optional<bool> AuditSnapshot::*flag;
  };
  static constexpr AuditColumn kColumns[] = {
      {"created_by_id", &AuditSnapshot::created_by},
      {"updated_by_id", &AuditSnapshot::updated_by},
      {"deleted_by_id", &AuditSnapshot::deleted_by},
  };
  for (const AuditColumn& audit : kColumns) {
    const bool had = HasAuditFlag(previous, audit.flag);
    const bool has = HasAuditFlag(current, audit.flag);
    if (had == has) continue;
    out.push_back(PropertyChange(has ? kPropertyAdded : kPropertyRemoved, schema, std::string(audit.column)));
  }
}

// The properties marked `primary: true`, in name order.
std::vector<std::string> PrimaryProperties(const SchemaSnapshot& snapshot) {
  std::vector<std::string> names;
  for (const auto& [name, property] : snapshot.properties) {
    if (property.primary.value_or(false)) names.push_back(name);
  }
  return names;
}

// The key a schema declares: `primaryKey`, else its properties marked
// `primary: true`; empty for the automatic id.
std::vector<std::string> PrimaryKeyOf(const SchemaSnapshot& snapshot) {
  if (snapshot.options && !snapshot.options->primary_key.empty()) return snapshot.options->primary_key;
  return PrimaryProperties(snapshot);
}

void DiffPrimaryKey(const std::string& schema, const SchemaSnapshot& previous, const SchemaSnapshot& current,
                    std::vector<SchemaChange>& out) {
  std::vector<std::string> before = PrimaryKeyOf(previous);
  std::vector<std::string> after = PrimaryKeyOf(current);
  // A lock written before the flag was recorded holds no key where the
  // schema marks one on its properties: the key is taken as it is now.
  if (before.empty() && !PrimaryProperties(current).empty() &&
      (!current.options || current.options->primary_key.empty())) {
    before = after;
  }
  if (before == after) return;
  SchemaChange change = Change(kPrimaryKeyChanged, schema);
  change.from = std::move(before);
  change.to = std::move(after);
  out.push_back(std::move(change));
}

void DiffConnection(const std::string& schema, const SchemaSnapshot& previous, const SchemaSnapshot& current,
                    std::string_view default_connection, std::vector<SchemaChange>& out) {
  if (schema::EffectiveConnection(previous.connection, default_connection) ==
      schema::EffectiveConnection(current.connection, default_connection)) {
    return;
  }
  SchemaChange change = Change(kConnectionMoved, schema);
  change.from = json::Value(previous.connection);
  change.to = json::Value(current.connection);
  out.push_back(std::move(change));
}

// Indexes and unique constraints have changes of their own; everything else
// in the options counts as one option change.
void DiffOptions(const std::string& schema, const std::optional<SchemaOptionsSnapshot>& previous,
                 const std::optional<SchemaOptionsSnapshot>& current, std::vector<SchemaChange>& out) {
  if (!previous && !current) return;
  bool changed = previous.has_value() != current.has_value();
  if (!changed) {
    SchemaOptionsSnapshot before = *previous;
    SchemaOptionsSnapshot after = *current;
    before.indexes.clear();
    after.indexes.clear();
    before.unique.reset();
    after.unique.reset();
    // A lock written before the nested set was recorded takes it as it is
    // now.
    if (!before.nested_set) before.nested_set = after.nested_set;
    changed = before != after;
  }
  if (changed) out.push_back(Change(kOptionChanged, schema));
}

std::vector<SchemaChange> DiffSchema(const std::string& schema, const schema::LoadedSchema* loaded,
                                     std::string_view default_connection, const SchemaSnapshot& previous,
                                     const SchemaSnapshot& current) {
  std::vector<SchemaChange> changes;
  DiffProperties(schema, loaded, previous, current, changes);
  DiffIndexes(schema, previous.options, current.options, changes);
  DiffUniqueConstraints(schema, previous.options, current.options, changes);
  DiffAudit(schema, previous.options, current.options, changes);
  DiffPrimaryKey(schema, previous, current, changes);
  DiffConnection(schema, previous, current, default_connection, changes);
  DiffOptions(schema, previous.options, current.options, changes);
  if (previous.policies != current.policies) changes.push_back(Change(kPolicyChanged, schema));
  return changes;
}

const schema::LoadedSchema* FindLoaded(const schema::SchemaCollection* collection, const std::string& name) {
  if (collection == nullptr) return nullptr;
  auto it = collection->find(name);
  return it == collection->end() ? nullptr : &it->second;
}

}  // namespace

DiffResult DiffSnapshotsWithDefault(const SnapshotMap* previous, const SnapshotMap& current,
                                    const schema::SchemaCollection* collection, std::string_view default_connection,
                                    std::span<const std::string> unchanged) {
  static const SnapshotMap kEmpty;
  const SnapshotMap& before = previous != nullptr ? *previous : kEmpty;
  // Each schema is compared on its own, so the pairs are spread over a few
  // threads and their changes gathered after, in the current map's order.
  struct Pair {
    const std::string* name;
    const SchemaSnapshot* previous;  // null for an added schema
    const SchemaSnapshot* current;
    std::vector<SchemaChange> changes = {};
  };
  std::vector<Pair> pairs;
  pairs.reserve(current.size());
  auto old = before.begin();
  for (const auto& [name, snapshot] : current) {
    // Both maps are sorted by name: one walk pairs them.
    while (old != before.end() && old->first < name) ++old;
    const bool found = old != before.end() && old->first == name;
    pairs.push_back({.name = &name, .previous = found ? &old->second : nullptr, .current = &snapshot});
  }
  ParallelFor(pairs.size(), [&](std::size_t i) {
    Pair& pair = pairs[i];
    // Most schemas come out as the lock recorded them, and equal records
    // have no change to tell.
    if (pair.previous == nullptr || *pair.previous == *pair.current) return;
    pair.changes =
        DiffSchema(*pair.name, FindLoaded(collection, *pair.name), default_connection, *pair.previous, *pair.current);
  });
  DiffResult result;
  for (Pair& pair : pairs) {
    if (pair.previous == nullptr) {
      result.added_schemas.push_back(*pair.name);
      result.changes.push_back(Change(kSchemaAdded, *pair.name));
      continue;
    }
    // A table taken back from elsewhere (TakeBackTablesManagedElsewhere).
    if (pair.previous->managed_elsewhere) {
      result.managed_here.push_back(*pair.name);
      pair.changes.insert(pair.changes.begin(), Change(kSchemaManagedHere, *pair.name));
    }
    // A record carried over from the schema's old name (CarryTablesOfRenamedSchemas).
    if (!pair.previous->name.empty() && pair.previous->name != *pair.name) {
      SchemaChange renamed = Change(kSchemaRenamed, *pair.name);
      renamed.details.emplace("from", json::Value(pair.previous->name));
      pair.changes.insert(pair.changes.begin(), std::move(renamed));
    }
    if (pair.changes.empty()) continue;
    result.modified_schemas.push_back(*pair.name);
    for (SchemaChange& change : pair.changes) result.changes.push_back(std::move(change));
  }
  for (const auto& [name, snapshot] : before) {
    if (current.contains(name) || std::ranges::binary_search(unchanged, name)) continue;
    // A schema turned into the stand-in of a table owned elsewhere leaves
    // the snapshot but not the database: its table stays, and so do the
    // keys of other tables to it.
    const schema::LoadedSchema* loaded = FindLoaded(collection, name);
    const bool elsewhere = loaded != nullptr && schema::IsExternallyManaged(loaded->options);
    (elsewhere ? result.managed_elsewhere : result.removed_schemas).push_back(name);
    SchemaChange change = Change(elsewhere ? kSchemaManagedElsewhere : kSchemaRemoved, name);
    change.from = snapshot;
    result.changes.push_back(std::move(change));
  }
  return result;
}

namespace {

// The table a schema record stands for, with its connection: the written
// `tableName`, else the one its name gives.
std::string TableKey(const std::string& name, const SchemaSnapshot& snapshot, std::string_view default_connection) {
  const std::string table = snapshot.options && !snapshot.options->table_name.empty()
                                ? snapshot.options->table_name
                                : naming::ToTableName(name);
  return fmt::format("{}\n{}", schema::EffectiveConnection(snapshot.connection, default_connection), table);
}

}  // namespace

std::optional<SnapshotMap> CarryTablesOfRenamedSchemas(const SnapshotMap& previous, const SnapshotMap& current,
                                                       std::string_view default_connection,
                                                       std::span<const std::string> unchanged) {
  // Table → the names that claim it on each side; a table two new schemas
  // (or two gone ones) claim is no rename.
  std::map<std::string, std::vector<const std::string*>> gone;
  std::map<std::string, std::vector<const std::string*>> arrived;
  for (const auto& [name, snapshot] : previous) {
    if (!IsObjectRecord(snapshot) || current.contains(name) || std::ranges::binary_search(unchanged, name)) continue;
    gone[TableKey(name, snapshot, default_connection)].push_back(&name);
  }
  if (gone.empty()) return std::nullopt;
  for (const auto& [name, snapshot] : current) {
    if (!IsObjectRecord(snapshot) || previous.contains(name)) continue;
    arrived[TableKey(name, snapshot, default_connection)].push_back(&name);
  }
  std::vector<std::pair<std::string, std::string>> renames;  // old name, new name
  for (const auto& [table, names] : gone) {
    auto found = arrived.find(table);
    if (names.size() != 1 || found == arrived.end() || found->second.size() != 1) continue;
    renames.emplace_back(*names.front(), *found->second.front());
  }
  if (renames.empty()) return std::nullopt;
  SnapshotMap carried = previous;
  for (const auto& [old_name, new_name] : renames) {
    auto node = carried.extract(old_name);
    node.key() = new_name;
    SchemaSnapshot& record = node.mapped();
    // The table keeps the name the old schema's name gave it.
    if (!record.options) record.options.emplace();
    if (record.options->table_name.empty()) record.options->table_name = naming::ToTableName(old_name);
    carried.insert(std::move(node));
  }
  return carried;
}

std::optional<SnapshotMap> TakeBackTablesManagedElsewhere(const SnapshotMap* previous, const SnapshotMap& held,
                                                          const SnapshotMap& current) {
  std::optional<SnapshotMap> taken;
  for (const auto& [name, record] : held) {
    auto now = current.find(name);
    if (now == current.end() || !IsObjectRecord(now->second) || (previous != nullptr && previous->contains(name))) {
      continue;
    }
    if (!taken) taken = previous != nullptr ? *previous : SnapshotMap();
    SchemaSnapshot& table = taken->insert_or_assign(name, record).first->second;
    table.managed_elsewhere = true;
  }
  return taken;
}

std::vector<std::string> RefusedRenames(const SnapshotMap& previous, const SnapshotMap& current,
                                        const schema::SchemaCollection& collection,
                                        std::span<const std::string> unchanged) {
  std::vector<std::string> refused;
  for (const auto& [name, loaded] : collection) {
    auto before = previous.find(name);
    if (before == previous.end()) continue;
    // A swap of two alike properties leaves the record as it was.
    auto now = current.find(name);
    const SchemaSnapshot* after = now != current.end()                       ? &now->second
                                  : std::ranges::binary_search(unchanged, name) ? &before->second
                                                                                : nullptr;
    if (after == nullptr) continue;
    for (const std::vector<std::string>& ring : FindRenames(&loaded, before->second, *after).rings) {
      // One of the ring goes through a free name: the first, whose name the
      // one renamed from it takes a run later.
      const std::string& first = ring.front();
      const std::string& from = loaded.properties.at(first).renamed_from;
      std::string heir;
      for (const std::string& property : ring) {
        if (loaded.properties.at(property).renamed_from == first) heir = property;
      }
      refused.push_back(fmt::format(
          "{}: {} take one another's names through renamedFrom, which plivex cannot tell from names an earlier "
          "run swapped already; make the change over two runs, one name going through a free one (first "
          "{}_old renamedFrom {} while {} is renamedFrom {}, then {} renamedFrom {}_old), or take renamedFrom "
          "off them if they are swapped already",
          name, fmt::join(ring, " and "), first, first, first, from, heir, first));
    }
  }
  return refused;
}

// Only FindRenames looks at the collection's properties, and only at those
// with `renamedFrom`; it goes by OrderedProperties, whose order among the
// properties kept is unchanged.
void TrimForDiff(schema::SchemaCollection& collection) {
  for (auto& [name, schema] : collection) {
    std::erase_if(schema.properties, [](const auto& entry) { return entry.second.renamed_from.empty(); });
  }
}

DiffResult DiffSnapshots(const SnapshotMap* previous, const SnapshotMap& current,
                         const schema::SchemaCollection* collection) {
  return DiffSnapshotsWithDefault(previous, current, collection, "");
}

}  // namespace plivex::lock
