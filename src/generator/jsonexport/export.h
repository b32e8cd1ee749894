#pragma once

// schemas.json: every schema of a run with its effective table name,
// connection, property order and compound-type columns, beside the project
// settings that the external Node tool reads. That tool is the document's
// only reader, so every key, value form and omission rule below is part of
// its contract; nothing in this program reads the document back.
//
// Byte form (Encode): two-space indentation, no final line break, record
// keys in the order declared here, the keys of map-valued objects (and of
// each schema entry) in ascending byte order, "<" ">" "&" escaped — the
// project's JSON writer (json/encode.h).
//
// The records are plain values built by Build and only read afterwards;
// concurrent const use is safe. Schema entries are shared, immutable, between
// a document and the filtered copies made from it.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/part_layout.h"
#include "compound/registry.h"
#include "config/config.h"
#include "json/value.h"
#include "schema/definition.h"

namespace plivex::generator::jsonexport {

// {"driver"}: the default connection's driver.
struct DatabaseInfo {
  std::string driver;
};

// One field of a compound type: "suffix" always; "mapsTo", "length",
// "nullable" from its column shape, or "enumRef" alone for an enum field.
struct CompoundFieldInfo {
  std::string suffix = {};
  std::string maps_to = {};  // written when not empty
  std::int64_t length = 0;   // written when not 0
  bool nullable = false;     // written when true
  std::string enum_ref = {};  // written when not empty
};

struct CompoundInfo {
  std::vector<CompoundFieldInfo> fields;  // the type's declared field order
};

struct SimpleInfo {
  std::string maps_to;
  std::int64_t length = 0;  // written when not 0
};

// The three kinds of custom types; each key is always written, {} when empty.
struct CustomTypesInfo {
  std::map<std::string, CompoundInfo> compound;
  std::map<std::string, SimpleInfo> simple;
  std::map<std::string, std::vector<std::string>> enums;
};

// The audit section with its effective exclude list.
struct AuditConfigExport {
  std::string model;
  std::optional<bool> created_by;
  std::optional<bool> updated_by;
  std::optional<bool> deleted_by;
  std::optional<bool> log;
  std::vector<std::string> log_exclude;
  std::string log_retention;
  std::string log_queue;
};

// The namespaces of a package's first Laravel target, per layer; a layer is
// written only when its namespace is set.
struct PackageCodegenLaravelExport {
  std::optional<std::string> model;
  std::optional<std::string> request;
  std::optional<std::string> resource;
  std::optional<std::string> factory;
};

struct PackageCodegenExport {
  std::optional<PackageCodegenLaravelExport> laravel;
  // "typescript": {"modelsPath"}; the first TypeScript target's output or
  // models path, when one of them is set.
  std::optional<std::string> typescript_models_path;
};

struct PackageExportInfo {
  std::string migrations_path;  // written when not empty
  std::optional<PackageCodegenExport> codegen;
};

// One column of an expanded compound-typed property.
struct ExpandedColumn {
  std::string name;
  std::string suffix;  // as the compound type declares it, also when empty
  std::string type;
  std::int64_t length = 0;                    // written when not 0
  bool nullable = false;                           // written when true
  std::optional<schema::EnumField> enum_field = {};  // "enum": set and not empty
};

struct ExpandedPropertyGroup {
  std::string source_type = {};  // the compound type's name
  std::vector<ExpandedColumn> columns = {};
};

// One schema: its whole definition as loaded (kind as written, partials
// merged in, options without defaults) with six keys of its own. Written as
// one flat object whose keys, the definition's and these, are sorted by
// bytes; the entry's `connection` replaces the definition's.
struct SchemaEntry {
  // Borrowed from the collection the document was built from, which must
  // outlive the document: a copy of every schema would double the model.
  const schema::SchemaDefinition* definition = nullptr;
  std::string name = {};
  std::optional<std::string> package = {};       // null for the project's own schemas
  std::string table_name = {};                   // written when not empty
  std::string connection = {};                   // written when not empty
  std::vector<std::string> property_order = {};  // written when not empty
  std::map<std::string, ExpandedPropertyGroup> expanded_properties = {};  // written when not empty
  // An entry taken as the last run wrote it (Build's `kept`): its text in
  // the document, with the comma and line break before it, borrowed from
  // the caller; no other member is set, and it has no tree.
  std::string_view kept_text = {};

  Result<json::Value> EncodeJson() const;
};

// The document. `schemas` holds every schema that gets an entry, by name.
struct SchemasExport {
  DatabaseInfo database;
  std::map<std::string, std::string> connections;  // name to driver; written when not empty
  std::optional<config::LocaleConfig> locale;
  CustomTypesInfo custom_types;
  std::optional<config::FileConfig> file_config;
  std::optional<AuditConfigExport> audit_config;
  std::map<std::string, PackageExportInfo> packages;  // written when not empty
  std::map<std::string, std::shared_ptr<const SchemaEntry>> schemas;

  Result<json::Value> EncodeJson() const;
  // Every member but "schemas", which comes last.
  json::RecordBuilder Head() const;
};

// The document of a run, borrowing the definitions of `schemas`. Pure: reads
// no file and never fails. `packages` are the run's resolved packages in
// configuration order (a later package of a name replaces an earlier one).
//
// `kept`, when set, gives a schema's entry as the last run's schemas.json
// holds it (",\n    " and the entry), where neither the schema nor anything
// its entry is made from changed since; the entry is then not built
// (SchemaEntry::kept_text). Called from several threads.
using KeptEntry = std::function<std::optional<std::string_view>(const schema::LoadedSchema& schema)>;
SchemasExport Build(const schema::SchemaCollection& schemas, const config::PlivexConfig& cfg,
                    const compound::Registry& reg, std::span<const config::ResolvedPackage> packages,
                    const KeptEntry& kept = {});

// The document's bytes, as schemas.json and its filtered copies are written.
// Fails only on a value the JSON writer refuses (a NaN or infinite default
// in a schema), with the writer's message.
Result<std::string> Encode(const SchemasExport& document);
// The same, with where each schema's entry lies in the bytes (its comma and
// line break with it), each named by its schema but the first, whose text
// has no comma.
Result<std::string> Encode(const SchemasExport& document, PartLayout& parts);

// Whether a file's first bytes are those of a document Encode wrote: it
// opens with the "database" member and its "driver".
bool IsEncoded(std::string_view head);

// The property type that a compound field's SQL type stands for: the whole
// upper-cased text compared with a short table, "String" for anything else
// (lengths and modifiers are not parsed: "VARCHAR(20)" gives "String").
std::string SqlTypeToPlivexType(std::string_view sql_type);

}  // namespace plivex::generator::jsonexport
