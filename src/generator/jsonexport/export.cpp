/*
 * Turns a schema collection, the project configuration and the compound type registry into one
 * JSON document, and that document into text. Build gathers plain records, making the schema
 * entries on several threads, and Encode then writes them: the project settings go through a JSON
 * tree, while the entries become text in batches that are copied in behind the settings. An
 * entry's text has two routes that must agree, a direct one from the definition's field table and
 * one through its tree, which takes over when the direct one fails and supplies the error. Entries
 * borrow their definitions and kept texts, so both must outlive the calls to Encode.
 */
#include "generator/jsonexport/export.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "base/parallel.h"
#include "base/unicode.h"
#include "compound/expand.h"
#include "generator/tables/names.h"
#include "json/encode.h"
#include "schema/rules.h"
#include "schema/vocabulary.h"
#include "yaml/json_form.h"
#include "yaml/json_text.h"

namespace plivex::generator::jsonexport {
namespace {

json::Value StringList(const std::vector<std::string>& items) {
  json::Array list;
  list.reserve(items.size());
  for (const std::string& item : items) list.emplace_back(item);
  return json::Value(std::move(list));
}

// Fills the object in the map's own ascending key order. An empty map still gives an object, so it
// is up to the caller whether {} is written or the key is left out.
template <typename T, typename ToJson>
json::Value MapOf(const std::map<std::string, T>& items, ToJson to_json) {
  json::Object map = json::Object::Map();
  for (const auto& [name, item] : items) map.Set(name, to_json(item));
  return json::Value(std::move(map));
}

CustomTypesInfo BuildCustomTypes(const compound::Registry& reg) {
  CustomTypesInfo info;
  for (const auto& [name, type] : reg.CompoundTypes()) {
    CompoundInfo& compound = info.compound[name];
    for (const compound::ExpandedField& field : type.expand) {
      CompoundFieldInfo out{.suffix = field.suffix};
      // A field with an enum reference takes nothing from its column shape, even when it has one.
      // A field with neither keeps only its suffix, and the defaults of the other members are then
      // left out of the JSON.
      if (!field.enum_ref.empty()) {
        out.enum_ref = field.enum_ref;
      } else if (field.sql) {
        out.maps_to = SqlTypeToPlivexType(field.sql->sql_type);
        out.length = field.sql->length;
        out.nullable = field.sql->nullable;
      }
      compound.fields.push_back(std::move(out));
    }
  }
  for (const auto& [name, type] : reg.SimpleTypes()) {
    // A simple type without a column shape gets length 0, which ToJson omits.
    info.simple[name] = SimpleInfo{.maps_to = type.maps_to, .length = type.sql ? type.sql->length : 0};
  }
  for (const auto& [name, values] : reg.Enums()) info.enums[name] = values;
  return info;
}

AuditConfigExport BuildAuditConfig(const config::AuditConfig& audit) {
  return AuditConfigExport{
      .model = audit.model,
      .created_by = audit.created_by,
      .updated_by = audit.updated_by,
      .deleted_by = audit.deleted_by,
      .log = audit.log,
      .log_exclude = audit.EffectiveLogExcludes(),
      .log_retention = audit.log_retention,
      .log_queue = audit.log_queue,
  };
}

// An absent codegen section gives nullopt and no "codegen" key, while a section without targets
// gives an empty record whose key is still written. Only the first target of each kind is looked
// at.
std::optional<PackageCodegenExport> BuildPackageCodegenExport(const std::optional<config::CodegenConfig>& codegen) {
  if (!codegen) return std::nullopt;
  PackageCodegenExport out;
  if (!codegen->laravel.empty()) {
    const config::CodegenLaravelConfig& first = codegen->laravel.front().settings;
    // A layer that is not configured and one with an empty namespace are treated alike: both give
    // nullopt, so the layer's key is left out.
    auto namespace_of = [](const std::optional<config::CodegenLaravelPathConfig>& layer) -> std::optional<std::string> {
      if (!layer || layer->namespace_.empty()) return std::nullopt;
      return layer->namespace_;
    };
    // Set as soon as there is a Laravel target, even if none of its four layers has a namespace.
    out.laravel = PackageCodegenLaravelExport{
        .model = namespace_of(first.model),
        .request = namespace_of(first.request),
        .resource = namespace_of(first.resource),
        .factory = namespace_of(first.factory),
    };
  }
  if (!codegen->typescript.empty()) {
    const std::string& path = codegen->typescript.front().ResolvedModelsPath();
    if (!path.empty()) out.typescript_models_path = path;
  }
  return out;
}

// Walks the property order, keeps the properties whose type the registry knows as a compound type,
// and records the columns each one expands to. The groups come out sorted by property name; the
// declared order is carried by the entry's property_order instead.
std::map<std::string, ExpandedPropertyGroup> BuildExpandedProperties(const schema::LoadedSchema& loaded,
                                                                     const compound::Registry& reg) {
  std::map<std::string, ExpandedPropertyGroup> groups;
  for (const std::string& name : loaded.OrderedProperties()) {
    // Stands in for a name that is in the order but has no definition, so that it goes through the
    // same type lookup as the others. Being static, it outlives the reference taken below, and its
    // initialization is thread-safe, which matters because entries are built on several threads.
    static const schema::PropertyDefinition kNoProperty;
    auto found = loaded.properties.find(name);
    const schema::PropertyDefinition& property = found == loaded.properties.end() ? kNoProperty : found->second;
    const compound::CompoundTypeDef* type = reg.Get(property.type);
    if (type == nullptr) continue;
    std::vector<compound::ExpandedProperty> expanded = compound::Expand(reg, name, property);
    if (expanded.empty()) continue;

    ExpandedPropertyGroup group{.source_type = property.type};
    for (std::size_t i = 0; i < expanded.size(); ++i) {
      const schema::PropertyDefinition& column = expanded[i].property;
      // Columns and the type's declared fields are paired by position. With two declared fields
      // and three expanded columns, the third column gets an empty suffix instead of a read past
      // the end. An unset length becomes 0 and an unset nullable becomes false, and ToJson omits
      // both.
      ExpandedColumn out{
          .name = expanded[i].name,
          .suffix = i < type->expand.size() ? type->expand[i].suffix : std::string(),
          .type = column.type,
          .length = column.length.value_or(0),
          .nullable = column.nullable.value_or(false),
      };
      if (!schema::IsEmpty(column.enum_field)) out.enum_field = *column.enum_field;
      group.columns.push_back(std::move(out));
    }
    groups.emplace(name, std::move(group));
  }
  return groups;
}

SchemaEntry BuildEntry(const std::string& name, const schema::LoadedSchema& loaded, const std::string& kind,
                       const schema::SchemaCollection& schemas, const config::PlivexConfig& cfg,
                       const compound::Registry& reg) {
  SchemaEntry entry{
      .definition = &loaded,
      .name = name,
      .package = loaded.package.empty() ? std::nullopt : std::optional<std::string>(loaded.package),
      .connection = std::string(schema::EffectiveConnection(loaded, cfg.default_connection)),
  };
  // Decides both the table name and the expanded columns. A schema without a table leaves them
  // empty, so "tableName" and "expandedProperties" are missing from its entry, while its property
  // order is filled in regardless.
  const bool has_table = schema::HasTable(loaded);
  // The tool builds the application's classes on this name, so it is the
  // table the migrations create: a pivot's is its join table.
  if (has_table) entry.table_name = tables::ModelTableName(loaded, schemas);
  entry.property_order = loaded.OrderedProperties();
  if (has_table) entry.expanded_properties = BuildExpandedProperties(loaded, reg);
  return entry;
}

// The order of the calls is the order of the keys in the output. A field with suffix "_at", SQL
// type DATETIME, no length and not nullable gives "suffix": "_at" and "mapsTo": "Timestamp" and
// nothing more.
json::Value ToJson(const CompoundFieldInfo& field) {
  return json::RecordBuilder()
      .Always("suffix", field.suffix)
      .WhenNotEmpty("mapsTo", field.maps_to)
      .WhenNotEmpty("length", field.length)
      .WhenNotEmpty("nullable", field.nullable)
      .WhenNotEmpty("enumRef", field.enum_ref)
      .Build();
}

json::Value ToJson(const CustomTypesInfo& info) {
  auto compound = [](const CompoundInfo& type) {
    json::Array fields;
    for (const CompoundFieldInfo& field : type.fields) fields.push_back(ToJson(field));
    return json::RecordBuilder().Always("fields", json::Value(std::move(fields))).Build();
  };
  auto simple = [](const SimpleInfo& type) {
    return json::RecordBuilder().Always("mapsTo", type.maps_to).WhenNotEmpty("length", type.length).Build();
  };
  return json::RecordBuilder()
      .Always("compound", MapOf(info.compound, compound))
      .Always("simple", MapOf(info.simple, simple))
      .Always("enums", MapOf(info.enums, StringList))
      .Build();
}

json::Value ToJson(const config::LocaleConfig& locale) {
  // The tool tells an absent list (null) from a given one.
  return json::RecordBuilder()
      .Always("locales", locale.locales.empty() ? json::Value() : StringList(locale.locales))
      .Always("defaultLocale", locale.default_locale)
      .Always("fallbackLocale", locale.fallback_locale)
      .WhenNotEmpty("enforceLanguageFk", locale.enforce_language_fk)
      .Build();
}

json::Value ToJson(const config::FileConfig& file) {
  return json::RecordBuilder()
      .WhenSet("tempFlow", file.temp_flow)
      .WhenNotEmpty("tempTtl", file.temp_ttl)
      .WhenNotEmpty("cleanupSchedule", file.cleanup_schedule)
      .WhenNotEmpty("purgeAfter", file.purge_after)
      .WhenNotEmpty("purgeSchedule", file.purge_schedule)
      .WhenNotEmpty("defaultDisk", file.default_disk)
      .Build();
}

// The flags go through WhenSet because one given as false means something other than one not
// given. Texts and lists go through WhenNotEmpty, where empty counts as absent.
json::Value ToJson(const AuditConfigExport& audit) {
  return json::RecordBuilder()
      .WhenNotEmpty("model", audit.model)
      .WhenSet("createdBy", audit.created_by)
      .WhenSet("updatedBy", audit.updated_by)
      .WhenSet("deletedBy", audit.deleted_by)
      .WhenSet("log", audit.log)
      .WhenNotEmpty("logExclude", StringList(audit.log_exclude))
      .WhenNotEmpty("logRetention", audit.log_retention)
      .WhenNotEmpty("logQueue", audit.log_queue)
      .Build();
}

// BuildPackageCodegenExport has already turned empty namespaces into nullopt, so for its records
// the object has its key.
json::Value NamespaceOf(const std::string& ns) { return json::RecordBuilder().WhenNotEmpty("namespace", ns).Build(); }

json::Value ToJson(const PackageCodegenExport& codegen) {
  json::RecordBuilder out;
  if (codegen.laravel) {
    json::RecordBuilder laravel;
    // Pointers to the optionals let one loop serve the four layers without copying their strings.
    // The order of the array is the order of the keys.
    const std::array<std::pair<std::string_view, const std::optional<std::string>*>, 4> layers = {{
        {"model", &codegen.laravel->model},
        {"request", &codegen.laravel->request},
        {"resource", &codegen.laravel->resource},
        {"factory", &codegen.laravel->factory},
    }};
    // One dereference reaches the optional, to test whether it is set; the second reaches its
    // string.
    for (const auto& [key, ns] : layers) {
      if (*ns) laravel.Always(key, NamespaceOf(**ns));
    }
    out.Always("laravel", laravel.Build());
  }
  if (codegen.typescript_models_path) {
    out.Always("typescript", json::RecordBuilder().WhenNotEmpty("modelsPath", *codegen.typescript_models_path).Build());
  }
  return out.Build();
}

json::Value ToJson(const PackageExportInfo& package) {
  json::RecordBuilder out;
  out.WhenNotEmpty("migrationsPath", package.migrations_path);
  if (package.codegen) out.Always("codegen", ToJson(*package.codegen));
  return out.Build();
}

// Returns a Result, unlike the records of plain texts, numbers and flags, because encoding the
// enum value can fail.
Result<json::Value> ToJson(const ExpandedColumn& column) {
  json::RecordBuilder out;
  out.Always("name", column.name)
      .Always("suffix", column.suffix)
      .Always("type", column.type)
      .WhenNotEmpty("length", column.length)
      .WhenNotEmpty("nullable", column.nullable);
  if (column.enum_field) {
    Result<json::Value> value = column.enum_field->EncodeJson();
    if (!value) return Fail(value.error());
    out.Always("enum", std::move(*value));
  }
  return out.Build();
}

// Stops at the first column that fails, going by property name and then column order, so the same
// input reports the same problem.
Result<json::Value> ToJson(const std::map<std::string, ExpandedPropertyGroup>& groups) {
  json::Object map = json::Object::Map();
  for (const auto& [name, group] : groups) {
    json::Array columns;
    for (const ExpandedColumn& column : group.columns) {
      Result<json::Value> value = ToJson(column);
      if (!value) return Fail(value.error());
      columns.push_back(std::move(*value));
    }
    map.Set(name, json::RecordBuilder()
                      .Always("sourceType", group.source_type)
                      .Always("columns", json::Value(std::move(columns)))
                      .Build());
  }
  return json::Value(std::move(map));
}

}  // namespace

std::string SqlTypeToPlivexType(std::string_view sql_type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes = {{
      {"INT", "Int"},
      {"INTEGER", "Int"},
      {"BIGINT", "BigInt"},
      {"TINYINT", "TinyInt"},
      {"BOOL", "Boolean"},
      {"BOOLEAN", "Boolean"},
      {"DECIMAL", "Decimal"},
      {"DATE", "Date"},
      {"DATETIME", "Timestamp"},
      {"TIMESTAMP", "Timestamp"},
      {"TEXT", "Text"},
  }};
  // Upper-casing makes the comparison independent of case: "DateTime" becomes "DATETIME" and gives
  // "Timestamp". Since the whole text has to match, "DECIMAL(10,2)" gives "String" although
  // "DECIMAL" is in the table.
  const std::string upper = ToUpper(sql_type);
  for (const auto& [sql, type] : kTypes) {
    if (upper == sql) return std::string(type);
  }
  return "String";
}

SchemasExport Build(const schema::SchemaCollection& schemas, const config::PlivexConfig& cfg,
                    const compound::Registry& reg, std::span<const config::ResolvedPackage> packages,
                    const KeptEntry& kept) {
  SchemasExport document;
  auto default_connection = cfg.connections.find(cfg.default_connection);
  // A default connection name that matches no configured connection falls back to "mysql" instead
  // of failing.
  document.database.driver =
      default_connection == cfg.connections.end() ? "mysql" : schema::ExportedDriver(default_connection->second.driver);
  for (const auto& [name, connection] : cfg.connections) document.connections[name] = schema::ExportedDriver(connection.driver);
  document.custom_types = BuildCustomTypes(reg);
  document.locale = cfg.locale;
  if (cfg.audit) document.audit_config = BuildAuditConfig(*cfg.audit);
  document.file_config = cfg.file;
  for (const config::ResolvedPackage& package : packages) {
    document.packages[package.name] = PackageExportInfo{
        .migrations_path = package.migrations_path,
        .codegen = BuildPackageCodegenExport(package.codegen),
    };
  }
  // Entries are made on a few threads (table names, property orders and
  // compound columns of every schema), and filed in order.
  std::vector<const std::pair<const std::string, schema::LoadedSchema>*> items;
  // Pointers to the collection's items give ParallelFor something to index. They stay valid
  // because the collection is not changed during the build.
  items.reserve(schemas.size());
  for (const auto& item : schemas) items.push_back(&item);
  std::vector<std::shared_ptr<const SchemaEntry>> entries(items.size());
  // Only an entry after the first has a comma to come with.
  const auto first = std::ranges::find_if(
      items, [](const auto* item) { return item->second.Kind() != schema::SchemaKind::kPartial; });
  // Each call writes only the slot of its own index, so the threads need no lock. The slot of a
  // partial schema stays null, which is how the filing loop below knows to leave it out.
  ParallelFor(items.size(), [&](std::size_t i) {
    const auto& [name, loaded] = *items[i];
    const std::string kind = loaded.GetKind();
    if (loaded.Kind() == schema::SchemaKind::kPartial) return;
    // `kept` may be an empty function, so it is tested before it is called. The first entry that
    // will be written is built anew, as is one whose kept text does not open with a comma. With
    // Base (a partial), Post and User, the first is Post, so only User can be taken over.
    if (std::optional<std::string_view> text = kept && items.begin() + static_cast<std::ptrdiff_t>(i) != first
                                                   ? kept(loaded)
                                                   : std::nullopt;
        text && text->starts_with(',')) {
      entries[i] = std::make_shared<const SchemaEntry>(SchemaEntry{.name = name, .kept_text = *text});
      return;
    }
    entries[i] = std::make_shared<const SchemaEntry>(BuildEntry(name, loaded, kind, schemas, cfg, reg));
  });
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The end hint makes each insertion cheap when the items arrive in ascending order; the map
    // would still sort them if they did not.
    if (entries[i]) document.schemas.emplace_hint(document.schemas.end(), items[i]->first, std::move(entries[i]));
  }
  return document;
}

// The tree route for an entry. AppendEntryValue writes the same value without a tree, so a key
// added here, or a changed condition for leaving one out, has to be changed there too.
Result<json::Value> SchemaEntry::EncodeJson() const {
  if (definition == nullptr) return Fail("schema " + name + ": an entry taken as it stands has no tree");
  Result<json::Value> encoded = yaml::EncodeJson(*definition);
  if (!encoded) return Fail(encoded.error());
  // One flat object: the definition's keys and the entry's own, all sorted.
  json::Object entry = std::move(encoded->as_object());
  // As a map, the object has the definition's keys and the entry's own sorted together. Set
  // replaces the value of a key that the definition already brought.
  entry.set_kind(json::ObjectKind::kMap);
  entry.Set("name", name);
  entry.Set("package", package ? json::Value(*package) : json::Value());
  if (!table_name.empty()) entry.Set("tableName", table_name);
  // With an empty connection the definition's own value, if it has one, stays in place.
  if (!connection.empty()) entry.Set("connection", connection);
  if (!property_order.empty()) entry.Set("propertyOrder", StringList(property_order));
  if (!expanded_properties.empty()) {
    Result<json::Value> groups = ToJson(expanded_properties);
    if (!groups) return Fail(groups.error());
    entry.Set("expandedProperties", std::move(*groups));
  }
  return json::Value(std::move(entry));
}

// "database" has to stay the first member, since IsEncoded recognizes a document by it. It is also
// written unconditionally, so Encode can append "schemas" after a comma without checking for an
// empty object.
json::RecordBuilder SchemasExport::Head() const {
  json::RecordBuilder out;
  out.Always("database", json::RecordBuilder().Always("driver", database.driver).Build());
  out.WhenNotEmpty("connections", MapOf(connections, [](const std::string& driver) { return json::Value(driver); }));
  if (locale) out.Always("locale", ToJson(*locale));
  out.Always("customTypes", ToJson(custom_types));
  if (file_config) out.Always("fileConfig", ToJson(*file_config));
  if (audit_config) out.Always("auditConfig", ToJson(*audit_config));
  out.WhenNotEmpty("packages", MapOf(packages, [](const PackageExportInfo& p) { return ToJson(p); }));
  return out;
}

// The whole document as a tree. It needs entries that were built: one holding kept text has no
// definition and makes this fail. Encode does not go through here.
Result<json::Value> SchemasExport::EncodeJson() const {
  json::Object entries = json::Object::Map();
  for (const auto& [name, entry] : schemas) {
    Result<json::Value> value = entry->EncodeJson();
    if (!value) return Fail(value.error());
    entries.Set(name, std::move(*value));
  }
  json::RecordBuilder out = Head();
  out.Always("schemas", json::Value(std::move(entries)));
  return out.Build();
}

namespace {

// One entry as it stands in the document: its separator, quoted name and
// value. The first problem of building the entry's JSON form and that of
// writing it are kept apart, as a whole document reports every building
// problem before any writing one.
struct EntryText {
  std::string text;
  std::optional<Error> build_error;
  std::optional<Error> write_error;
};

// Room to write an entry's members in before they are put in order; each
// thread keeps its own from entry to entry.
struct MemberRoom {
  struct Member {
    std::string_view key;
    // Offsets into `texts` and not views of it, because the string can move as it grows.
    std::size_t begin;
    std::size_t end;
  };
  // Member values one after another in the order they were written; `pieces` holds the key and
  // start of each.
  std::string texts;
  std::vector<yaml::JsonPiece> pieces;
  std::vector<Member> members;
};

// The entry's value straight from the definition's field table, without its
// tree: the definition's members with the entry's own (which replace those
// of the same key), sorted by key, as SchemaEntry::EncodeJson's tree is
// written two levels deep.
Status AppendEntryValue(std::string& out, const SchemaEntry& entry, MemberRoom& room) {
  // Member values lie under the document, "schemas" and the entry, so lines nested in them start
  // from three levels of two spaces, the same six spaces that are written before each key below.
  constexpr std::size_t kMemberDepth = 3;
  std::string& texts = room.texts;
  std::vector<yaml::JsonPiece>& pieces = room.pieces;
  // The room still holds the previous entry's values, or part of them if that entry failed midway,
  // so it is emptied before use.
  texts.clear();
  pieces.clear();
  yaml::JsonMembers members(texts, pieces, kMemberDepth);
  if (Status written = yaml::AppendJsonMembers(members, *entry.definition); !written) return written;
  // Taken before the entry adds its own members, so that the search for replaced keys covers only
  // what the definition wrote.
  const std::size_t definition_pieces = pieces.size();
  // Starts a member and returns the string its value is appended to. The value must be complete
  // before the next member starts, as a piece has no end of its own and runs up to the next one's
  // beginning.
  const auto member = [&](std::string_view key) -> std::string& {
    for (std::size_t i = 0; i < definition_pieces; ++i) {
      if (pieces[i].key == key) pieces[i].key = {};  // replaced: left out below
    }
    return members.Start(key);
  };
  json::AppendQuoted(member("name"), entry.name);
  if (entry.package) {
    json::AppendQuoted(member("package"), *entry.package);
  } else {
    member("package") += "null";
  }
  if (!entry.table_name.empty()) json::AppendQuoted(member("tableName"), entry.table_name);
  if (!entry.connection.empty()) json::AppendQuoted(member("connection"), entry.connection);
  if (!entry.property_order.empty()) {
    if (Status written = yaml::AppendJson(member("propertyOrder"), entry.property_order, kMemberDepth); !written) {
      return written;
    }
  }
  if (!entry.expanded_properties.empty()) {
    Result<json::Value> groups = ToJson(entry.expanded_properties);
    if (!groups) return Fail(groups.error());
    Status written = json::EncodeAt(member("expandedProperties"), *groups, json::Indent::kTwoSpaces, kMemberDepth);
    if (!written) return written;
  }
  std::vector<MemberRoom::Member>& sorted = room.members;
  sorted.clear();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // With pieces beginning at 0, 6 and 20 in a text of 31 bytes, the values are 0 to 6, 6 to 20
    // and 20 to 31. A replaced piece still marks where the one before it ends, which is why its
    // key is blanked and the piece is not erased.
    const std::size_t end = i + 1 < pieces.size() ? pieces[i + 1].begin : texts.size();
    if (!pieces[i].key.empty()) sorted.push_back({pieces[i].key, pieces[i].begin, end});
  }
  // string_view compares bytes as unsigned, which gives the ascending byte order the format calls
  // for.
  std::ranges::sort(sorted, {}, &MemberRoom::Member::key);
  // "name" and "package" are written for every entry, so the object is never empty and needs no {}
  // form.
  out += '{';
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    out += i == 0 ? "\n      " : ",\n      ";
    json::AppendQuoted(out, sorted[i].key);
    out += ": ";
    out.append(texts, sorted[i].begin, sorted[i].end - sorted[i].begin);
  }
  out += "\n    }";
  return {};
}

// Writes the entry at `index` of the document's entries into `out` (emptied
// first), reusing its room.
void EncodeEntry(EntryText& out, std::size_t index, const std::string& name, const SchemaEntry& entry) {
  // The slot may hold an entry of an earlier batch; an error left in it would be reported for the
  // wrong entry.
  out.text.clear();
  out.build_error.reset();
  out.write_error.reset();
  // A kept entry comes with its comma: Build keeps none first.
  if (!entry.kept_text.empty()) {
    out.text = entry.kept_text;
    return;
  }
  // `index` counts through the whole document, not the batch. Entry 512 opens the second batch and
  // still needs its comma.
  out.text += index == 0 ? "\n    " : ",\n    ";
  json::AppendQuoted(out.text, name);
  out.text += ": ";
  // Marks where the value starts, so that a direct attempt that fails halfway can be cut off while
  // the separator and name stay.
  const std::size_t value_at = out.text.size();
  thread_local MemberRoom room;
  // The error of a failed direct attempt is dropped on purpose: the tree route below runs again
  // from the start and decides which problem is reported.
  if (yaml::JsonTextWritable<schema::SchemaDefinition>() && AppendEntryValue(out.text, entry, room)) return;
  // A value the text refuses is looked at again through the tree, whose
  // building problems come before its writing ones.
  out.text.resize(value_at);
  Result<json::Value> value = entry.EncodeJson();
  if (!value) {
    out.build_error = value.error();
    return;
  }
  // Two levels deep: under the document and its "schemas" member.
  if (Status written = json::EncodeAt(out.text, *value, json::Indent::kTwoSpaces, 2); !written) {
    out.write_error = written.error();
  }
}

}  // namespace

// Must match, byte for byte, what Head and the two-space writer put first. The same members
// written without line breaks are not recognized.
bool IsEncoded(std::string_view head) { return head.starts_with("{\n  \"database\": {\n    \"driver\": "); }

Result<std::string> Encode(const SchemasExport& document) {
  PartLayout parts;
  return Encode(document, parts);
}

// A building problem is returned at once, the first in entry order within its batch. A writing
// problem, the head's before any entry's, is held back until every batch has been searched for
// building problems.
Result<std::string> Encode(const SchemasExport& document, PartLayout& parts) {
  // Clears what an earlier call left. The layout is meaningful only on success, because a failure
  // in a later batch leaves the parts of the earlier ones in it.
  parts = {};
  // The entries hold nearly all of the bytes. A batch of them at a time is
  // turned into text on a few threads, each entry on its own, without the
  // document's JSON form; then the batch's texts are copied into the
  // document on the threads as well, so that the first touch of the
  // document's memory, dear on some machines, is shared out too. The texts
  // of a batch are the room of the next one.
  std::vector<const std::pair<const std::string, std::shared_ptr<const SchemaEntry>>*> entries;
  entries.reserve(document.schemas.size());
  for (const auto& item : document.schemas) entries.push_back(&item);

  Result<std::string> head = json::Encode(document.Head().Build(), json::Indent::kTwoSpaces);
  // The head always has "database"; "schemas" goes in as its last member.
  std::string out;
  std::optional<Error> write_error;
  if (head) {
    out = std::move(*head);
    // Takes off the closing line break and brace so that "schemas" can follow as one more member;
    // the brace is put back at the very end.
    out.resize(out.size() - 2);  // "\n}"
    out += ",\n  \"schemas\": ";
    // Without entries the object is complete here; otherwise it stays open and is closed after the
    // last batch.
    out += entries.empty() ? "{}" : "{";
  } else {
    write_error = head.error();
  }

  // Limits how many entry texts are held in memory beside the document at one time.
  constexpr std::size_t kBatch = 512;
  std::vector<EntryText> texts(std::min(kBatch, entries.size()));
  std::vector<std::size_t> offsets;
  for (std::size_t start = 0; start < entries.size(); start += kBatch) {
    const std::size_t count = std::min(kBatch, entries.size() - start);
    ParallelFor(count, [&](std::size_t i) {
      const auto& [name, entry] = *entries[start + i];
      EncodeEntry(texts[i], start + i, name, *entry);
    });
    // Runs after all threads of the batch are done, in entry order, so the reported problem does
    // not depend on which thread finished first.
    for (std::size_t i = 0; i < count; ++i) {
      EntryText& entry = texts[i];
      if (entry.build_error) return Fail(*entry.build_error);
      if (entry.write_error && !write_error) write_error = std::move(entry.write_error);
    }
    if (write_error) continue;  // every building problem is still looked for
    // Holds one more value than the batch has entries: each text's start, then the end of the
    // last. With 100 bytes already written and texts of 40 and 60 bytes it becomes 100, 140, 200,
    // and 200 is the new size.
    offsets.assign(1, out.size());
    // Everything before the first entry, including the opening brace of "schemas".
    if (start == 0) parts.head = out.size();
    for (std::size_t i = 0; i < count; ++i) {
      offsets.push_back(offsets.back() + texts[i].text.size());
      parts.parts.emplace_back(start + i == 0 ? std::string() : entries[start + i]->first, texts[i].text.size());
    }
    if (start == 0) {
      // The whole text is reserved once, from the first batch's sizes with
      // room to spare, rather than grown by copies of ever larger texts:
      // room that is never written costs nothing.
      const std::size_t batch_size = offsets.back() - offsets.front();
      // Takes the first batch's average size for the remaining entries and adds a quarter. With
      // 2000 entries and 512000 bytes in the first 512, the average is 1000, so 1488 remaining
      // entries add 1860000 bytes. The 16 covers the closing braces when nothing remains. A guess
      // that is too low only costs a later reallocation.
      out.reserve(offsets.back() + 16 + batch_size / count * (entries.size() - count) * 5 / 4);
    }
    // The size is returned as asked for: some standard libraries hand the
    // writer the grown capacity instead.
    out.resize_and_overwrite(offsets.back(), [&](char* data, std::size_t) {
      ParallelFor(count, [&](std::size_t i) { texts[i].text.copy(data + offsets[i], texts[i].text.size()); });
      return offsets.back();
    });
  }
  if (write_error) return Fail(*write_error);
  // Closes "schemas" only if it was left open above; the empty form already has its brace.
  if (!entries.empty()) out += "\n  }";
  out += "\n}";
  return out;
}

}  // namespace plivex::generator::jsonexport
