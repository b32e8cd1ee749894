/*
 * Turns one schema into the Laravel table model that the migration renderer formats.
 * SchemaToBlueprint has the table resolved first, then maps each resolved column through
 * ToColumnMethod, copies the foreign keys that close no cycle, and takes over the indexes and the
 * primary key. Property columns go through PropertyToColumnMethod, which settles method and
 * arguments before the modifiers, since some modifiers depend on the method. A column that SQLite
 * needs in another form carries a second ColumnMethod as its fallback, with the driver's name
 * beside it. FilterIndexesLeftOut stands apart and scans the whole collection for properties that
 * get no filter index on MySQL.
 */
#include "generator/laravel/table_model.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/parallel.h"

#include "generator/laravel/render.h"
#include "generator/tables/resolved.h"
#include "naming/naming.h"
#include "schema/rules.h"

namespace plivex::generator::laravel {
namespace {

using schema::IdType;
using schema::LoadedSchema;
using schema::PropertyDefinition;
using schema::PropertyType;
using schema::SchemaCollection;

// The driver name written to fallback_drivers, which marks the fallback form of a column as the
// one for SQLite.
constexpr std::string_view kSqlite = "sqlite";


ColumnModifier Modifier(std::string method, std::vector<Arg> args = {}) {
  return ColumnModifier{std::move(method), std::move(args)};
}

// A column of one method on its own name, with the modifiers given.
ColumnMethod Column(std::string name, std::string method, std::vector<ColumnModifier> modifiers = {}) {
  // The name is copied twice, as the column's name and as its first argument, so it must not be
  // moved here. Callers push a length or a value list afterwards, which puts it behind the name as
  // Laravel's methods expect.
  ColumnMethod column{.name = name, .method = std::move(method), .args = {Arg(name)}};
  column.modifiers = std::move(modifiers);
  return column;
}

// An empty result means the property has no text to show, and callers then add no comment
// modifier.
std::string DisplayComment(const PropertyDefinition& property) {
  return schema::Resolve(property.display_name, "en", "en");
}

// Wraps the texts as a single list argument, so the values a and bb render as one ['a', 'bb'] and
// not as two arguments.
Arg TextList(const std::vector<std::string>& texts) {
  Arg::List items(texts.begin(), texts.end());
  return Arg(std::move(items));
}

// Builds the modifiers in the order they are rendered: a primary, nullable, unique string with
// default x gives ->primary()->nullable()->unique()->default('x'). The method passed in must be
// the final one, because unsigned and the useCurrent pair are chosen by it.
std::vector<ColumnModifier> ColumnModifiers(const PropertyDefinition& property, std::string_view method) {
  std::vector<ColumnModifier> modifiers;
  if (property.IsPrimary()) modifiers.push_back(Modifier("primary"));
  if (property.IsNullable()) modifiers.push_back(Modifier("nullable"));
  if (property.IsUnique()) modifiers.push_back(Modifier("unique"));
  if (!property.default_value.is_null()) modifiers.push_back(Modifier("default", {schema::ColumnDefault(property)}));
  if (property.stored_as) modifiers.push_back(Modifier("storedAs", {Arg(*property.stored_as)}));
  // Unsigned is kept for these integer methods alone; a Decimal or Float property marked unsigned
  // gets no such modifier.
  const bool integer = method == "tinyInteger" || method == "integer" || method == "bigInteger";
  if (property.IsUnsigned() && integer) modifiers.push_back(Modifier("unsigned"));
  // A DateTime property maps to dateTime, so its useCurrent flag has no effect; only timestamp
  // columns take it.
  if (method == "timestamp" && property.use_current.value_or(false)) modifiers.push_back(Modifier("useCurrent"));
  if (method == "timestamp" && property.use_current_on_update.value_or(false)) {
    modifiers.push_back(Modifier("useCurrentOnUpdate"));
  }
  std::string comment = DisplayComment(property);
  if (!comment.empty()) modifiers.push_back(Modifier("comment", {Arg(std::move(comment))}));
  return modifiers;
}

// SQLite cannot store a generated column: its form there is virtual.
std::vector<ColumnModifier> VirtualInsteadOfStored(std::vector<ColumnModifier> modifiers) {
  // The list was taken by value, so the renaming leaves the caller's stored column as it is. The
  // expression argument stays untouched.
  for (ColumnModifier& modifier : modifiers) {
    if (modifier.method == "storedAs") modifier.method = "virtualAs";
  }
  return modifiers;
}

// Gives a stored generated column its SQLite form. Must run after the column's arguments,
// modifiers and any enum fallback are complete, because it copies or rewrites what it finds.
void AddGeneratedColumnFallback(ColumnMethod& column) {
  if (!column.fallback.empty()) {
    // A conditional enum already has a string fallback. It is kept and only its modifiers change,
    // so p becomes string('p', 50)->virtualAs('x') beside enum('p', ['a'])->storedAs('x').
    column.fallback.front().modifiers = VirtualInsteadOfStored(column.fallback.front().modifiers);
    return;
  }
  ColumnMethod fallback{.name = column.name, .method = column.method, .args = column.args};
  fallback.modifiers = VirtualInsteadOfStored(column.modifiers);
  column.fallback = {std::move(fallback)};
  column.fallback_drivers = {std::string(kSqlite)};
}

using tables::ColumnKind;
using tables::ResolvedColumn;

// Modifiers of a belongs-to key column. Unique is not among them: a to-one association marked
// unique gets its constraint from the blueprint's indexes, and a modifier here would declare it a
// second time.
std::vector<ColumnModifier> KeyModifiers(const PropertyDefinition& property) {
  std::vector<ColumnModifier> modifiers;
  if (property.IsNullable()) modifiers.push_back(Modifier("nullable"));
  if (!property.default_value.is_null()) modifiers.push_back(Modifier("default", {property.default_value}));
  std::string comment = DisplayComment(property);
  if (!comment.empty()) modifiers.push_back(Modifier("comment", {Arg(std::move(comment))}));
  return modifiers;
}

// Goes through the id type's name because the lookup is keyed by name; a name it doesn't know
// gives unsignedBigInteger.
std::string KeyMethod(IdType id_type) { return FkMethodOrDefault(schema::IdTypeName(id_type)); }

// The id column of a MorphTo association: a text key of any kind needs a
// text column (a ULID has 26 characters), and targets of different id types
// a text key that holds any of them.
ColumnMethod MorphIdColumn(const std::string& name, IdType id_type, bool mixed, std::vector<ColumnModifier> modifiers) {
  // Starts from the big integer key, which is what the kBigInt and kOther cases keep.
  ColumnMethod column = Column(name, "unsignedBigInteger", std::move(modifiers));
  // Appends the length behind the name, so it may run only once per column; the mixed case returns
  // before the switch for that reason.
  auto text_key = [&](int length) {
    column.method = "string";
    column.args.push_back(Arg(length));
  };
  if (mixed) {
    text_key(36);
    return column;
  }
  switch (id_type) {
    case IdType::kInt:
      column.method = "unsignedInteger";
      break;
    case IdType::kUuid:
      text_key(36);
      break;
    case IdType::kUlid:
      text_key(26);
      break;
    case IdType::kString:
      text_key(255);
      break;
    case IdType::kBigInt:
    case IdType::kOther:
      break;
  }
  return column;
}

// The type column of a MorphTo association: a string, an enum of the target names, or under
// kConditional the enum with the string as SQLite's fallback.
ColumnMethod MorphTypeColumn(const std::string& name, const std::vector<std::string>& targets, std::int64_t length,
                             std::vector<ColumnModifier> modifiers, schema::EnumStrategy enum_strategy) {
  // Copies the modifiers, since the enum column below still needs them and moves them away.
  ColumnMethod string_type = Column(name, "string", modifiers);
  string_type.args.push_back(Arg(length));
  if (enum_strategy == schema::EnumStrategy::kString) return string_type;
  ColumnMethod type_column = Column(name, "enum", std::move(modifiers));
  type_column.args.push_back(TextList(targets));
  if (enum_strategy == schema::EnumStrategy::kConditional) {
    type_column.fallback = {std::move(string_type)};
    type_column.fallback_drivers = {std::string(kSqlite)};
  }
  return type_column;
}

std::vector<ColumnModifier> NullableIf(bool nullable) {
  if (!nullable) return {};
  return {Modifier("nullable")};
}

// Picks the builder by column kind. An empty result tells SchemaToBlueprint to skip the column.
std::optional<ColumnMethod> ToColumnMethod(const ResolvedColumn& column, const BlueprintContext& context) {
  switch (column.kind) {
    case ColumnKind::kId:
      return GeneratePrimaryKeyColumn(schema::IdTypeName(column.id_type));
    case ColumnKind::kValue:
      // Passes the source name rather than the column name, as PropertyToColumnMethod derives the
      // column name itself.
      return PropertyToColumnMethod(column.source_name, column.Property(), context.enum_strategy);
    case ColumnKind::kPivotKey:
      return Column(column.name, KeyMethod(column.id_type));
    case ColumnKind::kBelongsToKey:
      return Column(column.name, KeyMethod(column.id_type), KeyModifiers(column.Property()));
    case ColumnKind::kMorphType:
      return MorphTypeColumn(column.name, column.morph_targets, column.type_length,
                             NullableIf(column.nullable), context.enum_strategy);
    case ColumnKind::kMorphId:
      return MorphIdColumn(column.name, column.id_type, column.mixed_id_types,
                           NullableIf(column.nullable));
    case ColumnKind::kCreatedAt:
    case ColumnKind::kUpdatedAt:
    case ColumnKind::kDeletedAt:
      return Column(column.name, "timestamp", {Modifier("nullable")});
    case ColumnKind::kAuditUser:
      // The users' key type where the run knows it.
      return Column(column.name,
                    KeyMethod(context.user_pk_type.empty() ? column.id_type : schema::IdTypeOf(context.user_pk_type)),
                    {Modifier("nullable")});
    case ColumnKind::kNestedLeft:
    case ColumnKind::kNestedRight:
      return Column(column.name, "unsignedInteger", {Modifier("default", {Arg(0)})});
    case ColumnKind::kNestedParent:
      return Column(column.name, "unsignedBigInteger", {Modifier("nullable")});
  }
  return std::nullopt;
}

void RemovePrimaryModifiers(ColumnMethod& column) {
  std::erase_if(column.modifiers, [](const ColumnModifier& m) { return m.method == "primary"; });
}

}  // namespace

// Gives an empty list for engines other than MySQL before any schema is looked at.
std::vector<std::string> FilterIndexesLeftOut(const SchemaCollection& schemas, schema::Engine engine) {
  std::vector<std::string> left_out;
  if (engine != schema::Engine::kMySQL) return left_out;
  const auto left_without_index = [](const PropertyDefinition& property) {
    return (property.filterable.value_or(false) || property.sortable.value_or(false)) &&
           IsTextWithoutKeyLength(property.Type());
  };
  // Every property of the project is looked at, on a few threads; each
  // schema's are then named in their order, in schema order.
  const std::vector<const SchemaCollection::value_type*> entries = AddressesOf(schemas);
  // One slot per schema: each task writes only to found[i], so the threads need no lock, and the
  // slots keep schema order whatever order the tasks finish in.
  std::vector<std::vector<std::string>> found(entries.size());
  ParallelFor(entries.size(), [&](std::size_t i) {
    const auto& [name, schema] = *entries[i];
    if (!schema::HasTable(schema) || schema::SkipMigrations(schema.options) ||
        schema::IsExternallyManaged(schema.options)) {
      return;
    }
    // The property order is worked out only for the few schemas that have
    // such a property.
    if (std::ranges::none_of(schema.properties, [&](const auto& entry) { return left_without_index(entry.second); })) {
      return;
    }
    for (const std::string& property_name : schema.OrderedProperties()) {
      auto property = schema.properties.find(property_name);
      if (property != schema.properties.end() && left_without_index(property->second)) {
        found[i].push_back(name + "." + property_name);
      }
    }
  });
  for (std::vector<std::string>& names : found) std::ranges::move(names, std::back_inserter(left_out));
  return left_out;
}

// Resolves the table, then fills columns, foreign keys, indexes and primary key. The key modifiers
// are cleaned up last, when both the columns and the primary key are known.
TableBlueprint SchemaToBlueprint(const LoadedSchema& schema, const SchemaCollection& schemas,
                                 const BlueprintContext& context) {
  const tables::ResolvedTable resolved =
      tables::ResolveTable(schema, schemas, {.registry = context.registry, .circular = &context.circular_fks});
  TableBlueprint blueprint{.table_name = resolved.name, .connection = schema.connection, .engine = context.engine};
  for (const ResolvedColumn& column : resolved.columns) {
    if (std::optional<ColumnMethod> method = ToColumnMethod(column, context)) {
      blueprint.columns.push_back(std::move(*method));
    }
  }
  for (const tables::ResolvedForeignKey& key : resolved.foreign_keys) {
    // A key that closes a cycle is added by the circular-foreign-key
    // migration once both tables exist.
    if (key.closes_cycle) continue;
    // Tells MigrationAction which defaults apply: with no actions declared, a pivot key renders
    // onDelete('CASCADE') alone, a belongs-to key restrict on delete and cascade on update.
    const bool pivot_key = key.kind == tables::ColumnKind::kPivotKey;
    blueprint.foreign_keys.push_back(ForeignKeyDefinition{.columns = {key.column},
                                                          .references = key.ref_column,
                                                          .on = {key.ref_table},
                                                          .on_delete = MigrationAction(key.on_delete, pivot_key),
                                                          .on_update = MigrationAction(key.on_update, pivot_key)});
  }
  // Works from the resolved table and not from the blueprint's foreign keys, so a key skipped
  // above as closing a cycle still gets its index.
  blueprint.indexes = tables::LaravelTableIndexes(resolved, context.engine);

  blueprint.primary_key = resolved.primary_key;
  // A table has one primary key, so with several key columns none of them may declare its own. A
  // single key column keeps its primary modifier.
  if (blueprint.primary_key.size() > 1) {
    for (ColumnMethod& column : blueprint.columns) {
      if (std::find(blueprint.primary_key.begin(), blueprint.primary_key.end(), column.name) ==
          blueprint.primary_key.end()) {
        continue;
      }
      RemovePrimaryModifiers(column);
      // The fallback holds its own copy of the modifiers and would still say primary on SQLite.
      for (ColumnMethod& fallback : column.fallback) RemovePrimaryModifiers(fallback);
    }
  }
  return blueprint;
}

// Settles the method, then the arguments, then the modifiers, and last the fallback forms. The
// steps build on each other, so their order matters.
std::optional<ColumnMethod> PropertyToColumnMethod(std::string_view property_name, const PropertyDefinition& property,
                                                   schema::EnumStrategy enum_strategy) {
  const std::string& type = property.type;
  if (property.Type() == PropertyType::kAssociation || property.Type() == PropertyType::kFile) return std::nullopt;
  const bool enum_as_enum = enum_strategy != schema::EnumStrategy::kString;
  const bool is_enum = property.Type() == PropertyType::kEnum;

  ColumnMethod column{.name = naming::ToColumnName(property_name)};
  std::string_view method = TypeMethod(type);
  // A type without a Laravel method, such as Binary or a misspelt bigint, becomes a string, and so
  // does an enum under the kString strategy.
  column.method = method.empty() || (is_enum && !enum_as_enum) ? "string" : std::string(method);
  column.args.push_back(Arg(column.name));
  // The enum case comes first, so a declared length doesn't shorten a string enum below its
  // longest value. An EnumRef takes its declared length if that is above zero, else 50.
  if (column.method == "string" && is_enum) {
    column.args.push_back(Arg(EnumStringLength(property)));
  } else if (column.method == "string" && property.length.value_or(0) > 0) {
    column.args.push_back(Arg(*property.length));
  } else if (property.Type() == PropertyType::kEnumRef) {
    column.args.push_back(Arg(50));
  }
  if (property.Type() == PropertyType::kDecimal) {
    column.args.push_back(Arg(property.precision.value_or(8)));
    column.args.push_back(Arg(property.scale.value_or(2)));
  }
  if (is_enum && enum_as_enum && !schema::IsEmpty(property.enum_field)) {
    column.args.push_back(TextList(property.GetEnumStringValues()));
  }
  column.modifiers = ColumnModifiers(property, column.method);

  if (enum_strategy == schema::EnumStrategy::kConditional && is_enum) {
    ColumnMethod fallback{.name = column.name, .method = "string"};
    fallback.args = {Arg(column.name), Arg(EnumStringLength(property))};
    // Copied before the generated-column step below, which then turns storedAs into virtualAs in
    // this copy alone.
    fallback.modifiers = column.modifiers;
    column.fallback = {std::move(fallback)};
    column.fallback_drivers = {std::string(kSqlite)};
  }
  if (property.stored_as) AddGeneratedColumnFallback(column);
  return column;
}

// String, UUID and ULID keys need an explicit primary modifier; Laravel's increments and id
// methods make the column the primary key themselves.
ColumnMethod GeneratePrimaryKeyColumn(std::string_view id_type) {
  switch (schema::IdTypeOf(id_type)) {
    case IdType::kString: {
      ColumnMethod column = Column("id", "string", {Modifier("primary")});
      column.args.push_back(Arg(255));
      return column;
    }
    case IdType::kUlid:
    case IdType::kUuid:
      return Column("id", std::string(PkMethod(id_type)), {Modifier("primary")});
    case IdType::kInt:
      return Column("id", std::string(PkMethod(id_type)));
    case IdType::kBigInt:
    case IdType::kOther:
      break;
  }
  // Laravel's id() needs no argument, but the name is still set so that the column can be matched
  // by name.
  return ColumnMethod{.name = "id", .method = "id"};
}

// Without values longest stays 0 and the result is 50; values of 1 and 60 bytes give 60.
std::int64_t EnumStringLength(const PropertyDefinition& property) {
  std::size_t longest = 0;
  for (const std::string& value : property.GetEnumStringValues()) longest = std::max(longest, value.size());
  return std::max<std::int64_t>(static_cast<std::int64_t>(longest), 50);
}

}  // namespace plivex::generator::laravel
