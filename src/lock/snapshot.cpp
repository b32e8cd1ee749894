/*
 * Builds the lock's records of the loaded schemas and lists the fields each record type is stored
 * with. BuildSnapshot picks the schemas the program manages, turns them into records on several
 * threads through the SnapshotOf overloads, and passes the result through Normalizer, so that a
 * fresh record equals the same record read back from a lock. TablesManagedElsewhere covers the
 * externally managed schemas and takes an earlier record over a new one. The FieldsOf tables stand
 * apart from this: each is built on its first use and then shared.
 */
#include "lock/snapshot.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "base/parallel.h"
#include "base/utf8.h"
#include "lock/field_modes.h"
#include "schema/rules.h"
#include "yaml/json_form.h"

namespace plivex::lock {

// The static table is built once, on the first call, even when several threads make it, and the
// reference stays good until the program ends. The tables below work the same way.
const yaml::Fields<FieldOverrideSnapshot>& FieldsOf(yaml::Tag<FieldOverrideSnapshot>) {
  static const yaml::Fields<FieldOverrideSnapshot> fields("lock.FieldOverrideSnapshot", {
      WhenSet<&FieldOverrideSnapshot::nullable>("nullable"),
      WhenSet<&FieldOverrideSnapshot::hidden>("hidden"),
      WhenSet<&FieldOverrideSnapshot::fillable>("fillable"),
  });
  return fields;
}

// The quoted names are the stored form, and several differ from the members: default_value is
// "default", is_unsigned is "unsigned", enum_values is "enum". Renaming a member is free, but a
// changed quoted name no longer matches the locks already written. A new member needs a line here,
// one in SnapshotOf and, if it holds text, one in Normalizer.
const yaml::Fields<PropertySnapshot>& FieldsOf(yaml::Tag<PropertySnapshot>) {
  static const yaml::Fields<PropertySnapshot> fields("lock.PropertySnapshot", {
      Always<&PropertySnapshot::type>("type"),
      WhenNotEmpty<&PropertySnapshot::display_name>("displayName"),
      WhenNotEmpty<&PropertySnapshot::description>("description"),
      WhenSet<&PropertySnapshot::nullable>("nullable"),
      WhenSet<&PropertySnapshot::unique>("unique"),
      WhenSet<&PropertySnapshot::primary>("primary"),
      WhenSet<&PropertySnapshot::default_value>("default"),
      WhenSet<&PropertySnapshot::length>("length"),
      WhenSet<&PropertySnapshot::is_unsigned>("unsigned"),
      WhenSet<&PropertySnapshot::precision>("precision"),
      WhenSet<&PropertySnapshot::scale>("scale"),
      WhenNotEmpty<&PropertySnapshot::enum_values>("enum"),
      WhenNotEmpty<&PropertySnapshot::relation>("relation"),
      WhenNotEmpty<&PropertySnapshot::target>("target"),
      WhenNotEmpty<&PropertySnapshot::targets>("targets"),
      WhenNotEmpty<&PropertySnapshot::morph_name>("morphName"),
      WhenNotEmpty<&PropertySnapshot::on_delete>("onDelete"),
      WhenNotEmpty<&PropertySnapshot::on_update>("onUpdate"),
      WhenNotEmpty<&PropertySnapshot::mapped_by>("mappedBy"),
      WhenNotEmpty<&PropertySnapshot::inversed_by>("inversedBy"),
      WhenNotEmpty<&PropertySnapshot::join_table>("joinTable"),
      WhenNotEmpty<&PropertySnapshot::column>("column"),
      WhenSet<&PropertySnapshot::owning>("owning"),
      WhenSet<&PropertySnapshot::hidden>("hidden"),
      WhenSet<&PropertySnapshot::fillable>("fillable"),
      WhenSet<&PropertySnapshot::stored_as>("storedAs"),
      WhenSet<&PropertySnapshot::translatable>("translatable"),
      WhenSet<&PropertySnapshot::searchable>("searchable"),
      WhenSet<&PropertySnapshot::filterable>("filterable"),
      WhenSet<&PropertySnapshot::sortable>("sortable"),
      WhenSet<&PropertySnapshot::multiple>("multiple"),
      WhenSet<&PropertySnapshot::max_files>("maxFiles"),
      WhenNotEmpty<&PropertySnapshot::accept>("accept"),
      WhenSet<&PropertySnapshot::max_size>("maxSize"),
      WhenNotEmpty<&PropertySnapshot::collection>("collection"),
      WhenNotEmpty<&PropertySnapshot::fields>("fields"),
      WhenSet<&PropertySnapshot::deprecated>("deprecated"),
      WhenNotEmpty<&PropertySnapshot::deprecated_since>("deprecatedSince"),
      WhenNotEmpty<&PropertySnapshot::removal_target>("removalTarget"),
  });
  return fields;
}

const yaml::Fields<IndexSnapshot>& FieldsOf(yaml::Tag<IndexSnapshot>) {
  static const yaml::Fields<IndexSnapshot> fields("lock.IndexSnapshot", {
      Always<&IndexSnapshot::columns>("columns"),
      WhenSet<&IndexSnapshot::unique>("unique"),
      WhenNotEmpty<&IndexSnapshot::name>("name"),
      WhenNotEmpty<&IndexSnapshot::type>("type"),
  });
  return fields;
}

// `model` has a field here although SnapshotOf leaves it empty when it builds a record from the
// schema's options.
const yaml::Fields<AuditSnapshot>& FieldsOf(yaml::Tag<AuditSnapshot>) {
  static const yaml::Fields<AuditSnapshot> fields("lock.AuditSnapshot", {
      WhenNotEmpty<&AuditSnapshot::model>("model"),
      WhenSet<&AuditSnapshot::created_by>("createdBy"),
      WhenSet<&AuditSnapshot::updated_by>("updatedBy"),
      WhenSet<&AuditSnapshot::deleted_by>("deletedBy"),
      WhenSet<&AuditSnapshot::log>("log"),
      WhenNotEmpty<&AuditSnapshot::log_exclude>("logExclude"),
      WhenNotEmpty<&AuditSnapshot::log_tags>("logTags"),
  });
  return fields;
}

// `indexes` and `unique` use different modes: `indexes` is a plain list, while `unique` may be
// absent altogether, which is not the same as a list with nothing in it.
const yaml::Fields<SchemaOptionsSnapshot>& FieldsOf(yaml::Tag<SchemaOptionsSnapshot>) {
  static const yaml::Fields<SchemaOptionsSnapshot> fields("lock.SchemaOptionsSnapshot", {
      WhenSet<&SchemaOptionsSnapshot::id>("id"),
      WhenSet<&SchemaOptionsSnapshot::timestamps>("timestamps"),
      WhenSet<&SchemaOptionsSnapshot::soft_delete>("softDelete"),
      WhenNotEmpty<&SchemaOptionsSnapshot::table_name>("tableName"),
      WhenNotEmpty<&SchemaOptionsSnapshot::indexes>("indexes"),
      WhenSet<&SchemaOptionsSnapshot::authenticatable>("authenticatable"),
      WhenSet<&SchemaOptionsSnapshot::audit>("audit"),
      WhenNotEmpty<&SchemaOptionsSnapshot::primary_key>("primaryKey"),
      WhenSet<&SchemaOptionsSnapshot::unique>("unique"),
      WhenSet<&SchemaOptionsSnapshot::nested_set>("nestedSet"),
  });
  return fields;
}

const yaml::Fields<PolicySnapshot>& FieldsOf(yaml::Tag<PolicySnapshot>) {
  static const yaml::Fields<PolicySnapshot> fields("lock.PolicySnapshot", {
      Always<&PolicySnapshot::effect>("effect"),
      Always<&PolicySnapshot::actions>("actions"),
      WhenNotEmpty<&PolicySnapshot::when>("when"),
      WhenNotEmpty<&PolicySnapshot::desc>("desc"),
  });
  return fields;
}

// The name is stored in the record as well as being its key in the snapshot map; SnapshotOf sets
// it from that same key.
const yaml::Fields<SchemaSnapshot>& FieldsOf(yaml::Tag<SchemaSnapshot>) {
  static const yaml::Fields<SchemaSnapshot> fields("lock.SchemaSnapshot", {
      Always<&SchemaSnapshot::name>("name"),
      Always<&SchemaSnapshot::kind>("kind"),
      WhenNotEmpty<&SchemaSnapshot::connection>("connection"),
      WhenNotEmpty<&SchemaSnapshot::display_name>("displayName"),
      WhenNotEmpty<&SchemaSnapshot::title_index>("titleIndex"),
      WhenNotEmpty<&SchemaSnapshot::group>("group"),
      WhenNotEmpty<&SchemaSnapshot::properties>("properties"),
      WhenNotEmpty<&SchemaSnapshot::values>("values"),
      WhenNotEmpty<&SchemaSnapshot::pivot_for>("pivotFor"),
      WhenSet<&SchemaSnapshot::options>("options"),
      WhenNotEmpty<&SchemaSnapshot::policies>("policies"),
  });
  return fields;
}

namespace {

// Display texts are recorded as their English text.
std::string Flatten(const Boxed<schema::LocalizedString>& text) { return schema::Resolve(text, "en", "en"); }

// Copies what the schema says and then fills in what needs work: enum_values, column and fields.
// The initializers must stay in the order in which the struct declares its members, or the code
// does not compile. `name` is needed only to work out the foreign key column.
PropertySnapshot SnapshotOf(const std::string& name, const schema::PropertyDefinition& property) {
  PropertySnapshot snapshot{
      .type = property.type,
      .default_value = property.default_value,
      .display_name = Flatten(property.display_name),
      .description = Flatten(property.description),
      .relation = property.relation,
      .target = property.target,
      .morph_name = property.morph_name,
      .on_delete = property.on_delete,
      .on_update = property.on_update,
      .mapped_by = property.mapped_by,
      .inversed_by = property.inversed_by,
      .join_table = property.join_table,
      .collection = property.collection,
      .deprecated_since = property.deprecated_since,
      .removal_target = property.removal_target,
      .stored_as = property.stored_as,
      .length = property.length,
      .precision = property.precision,
      .scale = property.scale,
      .max_files = property.max_files,
      .max_size = property.max_size,
      .enum_values = {},
      .targets = property.targets,
      .accept = property.accept,
      .fields = {},
      .nullable = property.nullable,
      .unique = property.unique,
      .primary = property.primary,
      .is_unsigned = property.is_unsigned,
      .owning = property.owning,
      .hidden = property.hidden,
      .fillable = property.fillable,
      .translatable = property.translatable,
      .searchable = property.searchable,
      .filterable = property.filterable,
      .sortable = property.sortable,
      .multiple = property.multiple,
      .deprecated = property.deprecated,
  };
  if (!schema::IsEmpty(property.enum_field)) snapshot.enum_values = property.GetEnumStringValues();
  // Only the owning side of a to-one relation has a column in its own table. It is recorded as
  // worked out, so a change in the name it comes to shows up as a change of the record.
  if (schema::IsOwningToOne(property)) snapshot.column = schema::ForeignKeyColumn(name, property);
  // An override is reduced to these three settings; anything else it may hold does not reach the
  // lock.
  for (const auto& [suffix, override_] : property.fields) {
    snapshot.fields[suffix] = FieldOverrideSnapshot{
        .nullable = override_.nullable, .hidden = override_.hidden, .fillable = override_.fillable};
  }
  return snapshot;
}

// false, true (written true or "BigInt"), or the id type's text.
yaml::Value IdOf(const schema::IdSetting& id) {
  // An id the schema does not mention gives an empty value, which is kept apart from false, an id
  // switched off.
  if (!id.is_set) return yaml::Value();
  // Tested before the type, so an id that is switched off is recorded as false even when a type is
  // given.
  if (!id.enabled) return yaml::Value(false);
  // Both ways to write the default type come out as true, so going from one to the other is no
  // change to the record.
  if (schema::IdTypeOf(id.type) == schema::IdType::kBigInt) return yaml::Value(true);
  return yaml::Value(id.type);
}

// The primary key, unique constraints and nested set are taken through the options' own getters;
// indexes and audit are filled in below.
SchemaOptionsSnapshot SnapshotOf(const schema::SchemaOptions& options) {
  SchemaOptionsSnapshot snapshot{
      .id = IdOf(options.id),
      .timestamps = options.timestamps,
      .soft_delete = options.soft_delete,
      .table_name = options.table_name,
      .indexes = {},
      .authenticatable = options.authenticatable,
      .audit = std::nullopt,
      .primary_key = options.GetPrimaryKeyColumns(),
      .unique = options.GetUniqueConstraints(),
      .nested_set = options.HasNestedSet(),
  };
  // The indexes keep the order of the schema. They are held in a list, so the same indexes in
  // another order make a record that is not equal.
  for (const schema::IndexDefinition& index : options.indexes) {
    snapshot.indexes.push_back(
        IndexSnapshot{.columns = index.columns, .unique = index.unique, .name = index.name, .type = index.type});
  }
  // Without audit options the record has no audit part at all, which differs from one whose
  // settings are all unset.
  if (options.audit) {
    const schema::AuditOptions& audit = *options.audit;
    snapshot.audit = AuditSnapshot{
        .model = "",
        .created_by = audit.created_by,
        .updated_by = audit.updated_by,
        .deleted_by = audit.deleted_by,
        .log = audit.log,
        .log_exclude = audit.log_exclude,
        .log_tags = audit.log_tags,
    };
  }
  return snapshot;
}

PolicySnapshot SnapshotOf(const schema::PolicyDefinition& policy) {
  PolicySnapshot snapshot{.effect = policy.effect, .actions = policy.actions, .when = {}, .desc = policy.desc};
  // The condition is recorded in its raw form. A policy without one leaves the member empty.
  if (policy.when) snapshot.when = policy.when->raw;
  return snapshot;
}

SchemaSnapshot SnapshotOf(const std::string& name, const schema::LoadedSchema& loaded) {
  SchemaSnapshot snapshot{
      .name = name,
      .kind = loaded.GetKind(),
      .connection = loaded.connection,
      .display_name = Flatten(loaded.display_name),
      .title_index = loaded.title_index,
      .group = loaded.group,
  };
  // The property's name goes along because the foreign key column may be derived from it.
  for (const auto& [property_name, property] : loaded.properties) {
    snapshot.properties.emplace(property_name, SnapshotOf(property_name, property));
  }
  for (const schema::EnumValue& value : loaded.values) snapshot.values.push_back(value.GetValue());
  // Recorded for pivots only, so a value given on a schema of another kind does not reach the
  // lock.
  if (loaded.Kind() == schema::SchemaKind::kPivot) snapshot.pivot_for = loaded.pivot_for;
  for (const schema::PolicyDefinition& policy : loaded.policies) snapshot.policies.push_back(SnapshotOf(policy));
  // A schema without options keeps this unset, so it stays distinct from one with options that say
  // nothing.
  if (loaded.options) snapshot.options = SnapshotOf(*loaded.options);
  return snapshot;
}

// What a snapshot becomes on its way through the lock file's JSON text and
// back, done in place: texts that are not UTF-8 get U+FFFD for each bad
// byte (map keys too, a later key winning a clash, as a JSON reader keeps the
// last of repeated keys), every number inside an any-value becomes a double
// (-0 reads back as 0). A snapshot that JSON cannot carry (a NaN or an
// infinity, a mapping with keys that are not texts, nesting past what the
// reader takes) stays as built; writing it into a lock fails later.
class Normalizer {
 public:
  // False when the map has no JSON form; nothing was changed then.
  // Each schema is looked at on its own, so the schemas are taken on
  // several threads.
  bool Run(SnapshotMap& snapshots) {
    // ParallelFor works by index, which a map does not offer, so the records are reached through
    // pointers. Map entries stay where they are while the map itself is not changed.
    std::vector<SchemaSnapshot*> records;
    records.reserve(snapshots.size());
    for (auto& [name, snapshot] : snapshots) records.push_back(&snapshot);
    // Chars rather than bools, because std::vector<bool> packs its elements into shared bits and
    // threads writing neighbouring ones would race.
    std::vector<char> encodable(records.size(), 0);
    ParallelFor(records.size(), [&](std::size_t i) { encodable[i] = Encodable(*records[i]); });
    // The check is complete before the first change. One schema without a JSON form leaves the
    // whole map as built, so there is never a mix of changed and unchanged records.
    if (std::ranges::find(encodable, 0) != encodable.end()) return false;
    // Runs on this thread alone, since it may replace the map.
    FixKeys(snapshots);
    // The pointers are gathered again because FixKeys moves the records into a new map when a name
    // had to be repaired, and the old ones would then point at freed entries.
    records.clear();
    for (auto& [name, snapshot] : snapshots) records.push_back(&snapshot);
    // Each call changes only its own record, so the threads need no lock.
    ParallelFor(records.size(), [&](std::size_t i) { Fix(*records[i]); });
    return true;
  }

 private:
  // The JSON reader refuses more than 1,000 nested containers; a default sits
  // below four of them (the map, the schema, its properties, the property).
  static constexpr int kDefaultDepthLimit = 1000 - 4;

  // Looks at the values that can hold a number or nested containers. For a default the limit is
  // 996: that many nested lists plus the four containers around them make 1,000 and pass, and one
  // more list finds no room left and fails.
  static bool Encodable(const SchemaSnapshot& snapshot) {
    for (const auto& [name, property] : snapshot.properties) {
      if (!Encodable(property.default_value, kDefaultDepthLimit)) return false;
    }
    // The id sits below three containers and is a scalar when built here.
    return !snapshot.options || Encodable(snapshot.options->id, 1000 - 3);
  }

  // `room`: how many containers may still open at this level.
  static bool Encodable(const yaml::Value& value, int room) {
    // The room shrinks by one for each container entered, so the limit also bounds how deep this
    // recursion goes.
    switch (value.type()) {
      case yaml::Value::Type::kDouble: return std::isfinite(value.as_double());
      case yaml::Value::Type::kGeneralMap: return false;
      case yaml::Value::Type::kList:
        // Tested before the items, because an empty list opens a container too and is refused when
        // there is no room for it.
        if (room <= 0) return false;
        for (const yaml::Value& item : value.as_list()) {
          if (!Encodable(item, room - 1)) return false;
        }
        return true;
      case yaml::Value::Type::kMap:
        if (room <= 0) return false;
        for (const auto& [key, item] : value.as_map()) {
          if (!Encodable(item, room - 1)) return false;
        }
        return true;
      // Texts pass whatever their bytes are, since Fix can repair them; a bad byte is no reason to
      // give up on the map.
      default: return true;
    }
  }

  static bool IsUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
      // A byte below 0x80 is a whole character in UTF-8, so plain ASCII text gets through without
      // a call to the decoder.
      if (static_cast<unsigned char>(text[pos]) < 0x80) {
        ++pos;
        continue;
      }
      DecodedRune rune = DecodeRune(text, pos);
      if (!rune.valid) return false;
      pos += rune.size;
    }
    return true;
  }

  static void Fix(std::string& text) {
    // Most of the cost is avoided here: a text that is already valid is neither copied nor
    // assigned.
    if (IsUtf8(text)) return;
    std::string fixed;
    // U+FFFD takes three bytes in UTF-8, two more than the byte it replaces. The 8 spare bytes
    // cover four bad bytes before the string has to grow: "a", 0xFF, "b" goes from 3 bytes to 5.
    fixed.reserve(text.size() + 8);
    for (std::size_t pos = 0; pos < text.size();) {
      DecodedRune rune = DecodeRune(text, pos);
      if (rune.valid) {
        fixed.append(text, pos, rune.size);
      } else {
        AppendRune(fixed, kReplacementChar);
      }
      // Moves past bad bytes as well as good ones, so the loop relies on the decoder giving a size
      // of at least one in both cases.
      pos += rune.size;
    }
    text = std::move(fixed);
  }

  // The repair is done on a std::string and assigned back, so the loop above exists only once.
  static void Fix(SlimString& text) {
    if (IsUtf8(text)) return;
    std::string fixed = text;
    Fix(fixed);
    text = std::move(fixed);
  }

  static void Fix(std::vector<std::string>& texts) {
    for (std::string& text : texts) Fix(text);
  }
  static void Fix(SlimVector<std::string>& texts) {
    for (std::string& text : texts) Fix(text);
  }
  static void Fix(Boxed<std::string>& text) {
    if (text) Fix(*text);
  }

  // Keys in byte order, as they are written; a key that becomes equal to an
  // earlier one replaces its value.
  template <typename Map>
  static void FixKeys(Map& map) {
    // With valid keys the map is left alone and pointers into it stay good; otherwise each entry
    // ends up in a new map.
    if (std::ranges::all_of(map, [](const auto& entry) { return IsUtf8(entry.first); })) return;
    Map fixed;
    // Two keys can become one: "a" followed by 0xFE and "a" followed by 0xFF both turn into "a"
    // and U+FFFD. The first comes earlier in byte order, so the value of the second is the one
    // that remains.
    for (auto& [key, value] : map) {
      std::string name = key;
      Fix(name);
      // insert_or_assign is what lets the later value win; emplace would keep the earlier one.
      fixed.insert_or_assign(std::move(name), std::move(value));
    }
    map = std::move(fixed);
  }

  static void Fix(yaml::Value& value) {
    switch (value.type()) {
      // A double holds whole numbers exactly only up to 2^53, so 9007199254740993 becomes
      // 9007199254740992. The record has to show that loss now, or it would seem changed after the
      // next read.
      case yaml::Value::Type::kInt: value = yaml::Value(static_cast<double>(value.as_int())); return;
      case yaml::Value::Type::kUint: value = yaml::Value(static_cast<double>(value.as_uint())); return;
      case yaml::Value::Type::kDouble:
        // Written as "-0", which reads back as the integer 0.
        if (value.as_double() == 0) value = yaml::Value(0.0);
        return;
      case yaml::Value::Type::kString:
        if (!IsUtf8(value.as_string())) {
          std::string text = value.as_string();
          Fix(text);
          value = yaml::Value(std::move(text));
        }
        return;
      case yaml::Value::Type::kList:
        for (yaml::Value& item : value.as_list()) Fix(item);
        return;
      case yaml::Value::Type::kMap: {
        // The map is rebuilt rather than changed in place, because its keys may need repair as
        // well as its values.
        yaml::Value fixed = yaml::Value::MakeMap();
        for (const auto& [key, item] : value.as_map()) {
          std::string name = key;
          Fix(name);
          yaml::Value copy = item;
          Fix(copy);
          fixed.Set(std::move(name), std::move(copy));
        }
        value = std::move(fixed);
        return;
      }
      default: return;
    }
  }

  // Covers the members that hold text, directly or inside a value. One left out would keep its bad
  // bytes in a fresh record and differ from the same record read from the lock.
  static void Fix(PropertySnapshot& p) {
    Fix(p.type);
    for (SlimString* text : {&p.display_name, &p.description, &p.relation, &p.target, &p.morph_name, &p.on_delete,
                             &p.on_update, &p.mapped_by, &p.inversed_by, &p.join_table, &p.column, &p.collection,
                             &p.deprecated_since, &p.removal_target}) {
      Fix(*text);
    }
    Fix(p.default_value);
    Fix(p.enum_values);
    Fix(p.targets);
    Fix(p.stored_as);
    Fix(p.accept);
    // The keys are enough here: an override holds only its three settings and no text.
    FixKeys(p.fields);
  }

  static void Fix(SchemaOptionsSnapshot& options) {
    Fix(options.id);
    Fix(options.table_name);
    for (IndexSnapshot& index : options.indexes) {
      Fix(index.columns);
      Fix(index.name);
      Fix(index.type);
    }
    // An absent audit part or unique list is left absent; only what is there gets repaired.
    if (options.audit) {
      Fix(options.audit->model);
      Fix(options.audit->log_exclude);
      Fix(options.audit->log_tags);
    }
    Fix(options.primary_key);
    if (options.unique) {
      for (std::vector<std::string>& columns : *options.unique) Fix(columns);
    }
  }

  static void Fix(SchemaSnapshot& s) {
    for (std::string* text : {&s.name, &s.kind, &s.connection, &s.display_name, &s.title_index, &s.group}) Fix(*text);
    // The keys come first, so that only the properties that survive a clash are gone through
    // afterwards.
    FixKeys(s.properties);
    for (auto& [name, property] : s.properties) Fix(property);
    Fix(s.values);
    Fix(s.pivot_for);
    if (s.options) Fix(*s.options);
    for (PolicySnapshot& policy : s.policies) {
      Fix(policy.effect);
      Fix(policy.actions);
      Fix(policy.when);
      Fix(policy.desc);
    }
  }
};

}  // namespace

// Gives the records in the form they have after a trip through the lock, so they can be compared
// with a snapshot read from one.
SnapshotMap BuildSnapshot(const schema::SchemaCollection& collection) {
  std::vector<const schema::SchemaCollection::value_type*> entries;
  for (const auto& entry : collection) {
    const schema::LoadedSchema& loaded = entry.second;
    // Partial schemas get no record of their own, and those managed elsewhere are left to
    // TablesManagedElsewhere.
    if (loaded.Kind() == schema::SchemaKind::kPartial || schema::IsExternallyManaged(loaded.options)) continue;
    // Pointers are enough, since the collection is not changed while this runs.
    entries.push_back(&entry);
  }
  // Each schema's record only reads its own schema, and is made in a map
  // node of its own on the thread that makes it; the nodes are then linked
  // into the map in name order, without being moved or copied.
  std::vector<SnapshotMap::node_type> nodes(entries.size());
  ParallelFor(entries.size(), [&](std::size_t i) {
    // A map with one entry serves only to make the node; extract then takes the node out, and the
    // record in it stays at the same address.
    SnapshotMap one;
    one.emplace(entries[i]->first, SnapshotOf(entries[i]->first, entries[i]->second));
    nodes[i] = one.extract(one.begin());
  });
  SnapshotMap snapshots;
  // The names arrive in rising order, so the end is the right hint and an insert needs no search.
  // A wrong hint would cost time but not change the result.
  for (SnapshotMap::node_type& node : nodes) snapshots.insert(snapshots.end(), std::move(node));
  // The result is not looked at: when the map has no JSON form the records are returned as built.
  Normalizer().Run(snapshots);
  return snapshots;
}

bool IsObjectRecord(const SchemaSnapshot& snapshot) {
  return schema::SchemaKindOf(snapshot.kind) == schema::SchemaKind::kObject;
}

// Each externally managed schema gets its record from the first source that has one: an object
// record in `previous`, then a record in `kept`, then the schema as declared.
SnapshotMap TablesManagedElsewhere(const schema::SchemaCollection& collection, const SnapshotMap* previous,
                                   const SnapshotMap* kept) {
  const auto find = [](const SnapshotMap* map, const std::string& name) -> const SchemaSnapshot* {
    // Either map may be null, which counts as one without records.
    if (map == nullptr) return nullptr;
    auto it = map->find(name);
    return it == map->end() ? nullptr : &it->second;
  };
  SnapshotMap tables;
  // Kept apart from `tables` because only these records are newly built and need normalizing; the
  // others are copied as they were recorded.
  SnapshotMap declared;
  for (const auto& [name, loaded] : collection) {
    if (!schema::IsExternallyManaged(loaded.options)) continue;
    // No output adds an extend's properties to a table owned elsewhere:
    // a table the program built holds what it built.
    if (const SchemaSnapshot* built = find(previous, name); built != nullptr && IsObjectRecord(*built)) {
      // The record is a copy, so clearing the mark does not touch `previous`. A record in
      // `previous` that is not an object's does not get here and leaves the choice to `kept`.
      SchemaSnapshot& record = tables.emplace(name, *built).first->second;
      record.managed_elsewhere = false;
    } else if (const SchemaSnapshot* record = find(kept, name); record != nullptr) {
      // Copied whole, with its managed_elsewhere mark as it stands.
      tables.emplace(name, *record);
    } else {
      declared.emplace(name, SnapshotOf(name, loaded));
    }
  }
  if (declared.empty()) return tables;
  Normalizer().Run(declared);
  // Moves the entries over without copying them. A name already in `tables` stays as it is there,
  // which can matter only if normalizing changed a declared name into one of those.
  tables.merge(declared);
  return tables;
}

}  // namespace plivex::lock
