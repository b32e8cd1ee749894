/*
 * Renders a schema collection as the text of one Prisma schema file. Generate fills in the empty
 * options and hands them to FileWriter, whose constructor works out the relation plan and the enum
 * member names that the later steps read. Write then prints the header, the enums, the models with
 * their translation models, and the pivot models. Models are rendered in parallel, each into its
 * own Emitter, so the methods they use are const and leave out_ alone. Each model block has a
 * BlockWriter that hands out its field names and columns, and the order of calls to it decides who
 * wins a clash.
 */
#include "generator/prisma/generate.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/parallel.h"
#include "base/unicode.h"
#include "dialect/dialect.h"
#include "generator/prisma/names.h"
#include "generator/prisma/relations.h"
#include "generator/prisma/types.h"
#include "generator/tables/emitter.h"
#include "generator/tables/model.h"
#include "generator/tables/names.h"
#include "naming/naming.h"
#include "schema/vocabulary.h"
#include "schema/rules.h"

namespace plivex::generator::prisma {
namespace {

using schema::LoadedSchema;
using schema::PropertyDefinition;
using schema::SchemaCollection;
using tables::Emitter;

// The indentation of the lines inside a block.
constexpr std::string_view kIndent = "  ";

// An empty option means that it was not given. This has to run before FileWriter is built, since
// the constructor already reads the options for the provider's engine and the relation plan.
void FillDefaults(PrismaGenerateOptions& options) {
  if (options.provider.empty()) options.provider = "mysql";
  if (options.url_env.empty()) options.url_env = "DATABASE_URL";
  if (options.generator.empty()) options.generator = "prisma-client-js";
  if (options.enum_strategy.empty()) options.enum_strategy = "native";
  if (options.soft_delete.empty()) options.soft_delete = "deletedAt";
  if (options.translatable.empty()) options.translatable = "sidecar";
}

// The fields of one block. Field names are unique within it: a name given
// twice gets a suffix, and the column it maps to keeps its name. A column
// has one field: the engine refuses two fields of one column.
class BlockWriter {
 public:
  // Claims a column; false when it has a field already.
  bool TakeColumn(std::string column) { return columns_.insert(std::move(column)).second; }

  // Reserves a field name; returns the name to write.
  std::string Name(std::string wanted, std::string_view column = {}) {
    // The first caller gets the plain name and later ones a suffix, so the order in which fields
    // ask for names is part of the output.
    std::string name = Unique(ToIdentifier(wanted, "f"), taken_);
    // Relation fields pass no column and are not recorded, so FieldOfColumn finds scalar fields
    // alone. The first field recorded for a column stays.
    if (!column.empty()) field_of_column_.try_emplace(std::string(column), name);
    return name;
  }
  // The field that maps to `column`, or the camel-case form of the column.
  std::string FieldOfColumn(const std::string& column) const {
    auto found = field_of_column_.find(column);
    return found == field_of_column_.end() ? ToCamelCase(column) : found->second;
  }
  // " @map(...)" when the field name differs from the column.
  static std::string MapAttribute(std::string_view field, std::string_view column) {
    // The leading blank belongs to the attribute, so a line without one has no gap. Field
    // "createdAt" on column "created_at" gives ` @map("created_at")`, and "title" on "title" gives
    // nothing.
    return field == column ? "" : " @map(" + StringLiteral(column) + ")";
  }

 private:
  std::set<std::string, std::less<>> taken_;
  std::set<std::string, std::less<>> columns_;
  std::map<std::string, std::string> field_of_column_;
};

// Has to agree with the type that IdLine writes for the target, as Prisma wants a key field and
// the id it references to have one type. An unknown target is taken to have the numeric id.
std::string KeyType(const LoadedSchema* target) {
  if (target == nullptr) return "BigInt";
  return schema::IsTextId(schema::IdKind(target->options)) ? "String" : "BigInt";
}

// For the side that holds the key: the name comes first inside an @relation that goes on with
// fields and references, hence the comma. RelationAttribute serves the other side, where the name
// is the whole argument.
std::string RelationNamePrefix(const std::string& relation_name) {
  return relation_name.empty() ? "" : StringLiteral(relation_name) + ", ";
}

std::string RelationAttribute(const std::string& relation_name) {
  return relation_name.empty() ? "" : " @relation(" + StringLiteral(relation_name) + ")";
}

// Prisma's name of a key's delete action (the model's, default included);
// Restrict where it has none (a written text that names no action, which
// validation refuses).
std::string_view ReferentialAction(std::optional<schema::ReferentialAction> on_delete) {
  if (!on_delete) return "Restrict";
  switch (*on_delete) {
    case schema::ReferentialAction::kCascade:
      return "Cascade";
    case schema::ReferentialAction::kSetNull:
      return "SetNull";
    case schema::ReferentialAction::kSetDefault:
      return "SetDefault";
    case schema::ReferentialAction::kNoAction:
      return "NoAction";
    case schema::ReferentialAction::kRestrict:
      break;
  }
  return "Restrict";
}

// Writes one file and is then used up, as Write takes the text out of out_. It keeps references to
// the schemas and options, which have to outlive it.
class FileWriter {
 public:
  FileWriter(const SchemaCollection& schemas, const PrismaGenerateOptions& options)
      : schemas_(schemas),
        options_(options),
        provider_(dialect::PrismaProviderDialect(options.provider).engine),
        plan_(BuildRelationPlan(schemas, options)) {
    // Built before anything is printed, because enum blocks and the defaults of model fields must
    // use the same member names, and models read this map from several threads.
    for (const std::string& name : plan_.enums) native_enums_.emplace(name, MakeNativeEnum(schemas.at(name)));
  }

  std::string Write() {
    WriteHeader();
    for (const std::string& name : plan_.enums) {
      out_.Print("\n");
      WriteEnum(schemas_.at(name));
    }
    // Each model is written on its own, side by side (a project has
    // thousands), then joined in name order.
    std::vector<const LoadedSchema*> models;
    // The pointers lead into schemas_, which does not change during the run. Schemas that the plan
    // does not list as models are passed over.
    for (const auto& [name, schema] : schemas_) {
      if (plan_.models.contains(name)) models.push_back(&schema);
    }
    // One slot for each model: the threads share no output, and the file comes out the same
    // however they are scheduled.
    std::vector<std::string> parts(models.size());
    ParallelFor(models.size(), [&](std::size_t i) {
      Emitter part;
      part.Print("\n");
      WriteModel(part, *models[i]);
      if (plan_.translation_names.contains(models[i]->name)) {
        part.Print("\n");
        WriteTranslationModel(part, *models[i]);
      }
      parts[i] = part.Take();
    });
    for (std::string& part : parts) {
      // The part goes in as a value, not as the template, since a "@{" within it would otherwise
      // be read as the start of a variable.
      out_.Print("@{part}", {{"part", part}});
      // Swapping with an empty string gives the part's memory back at once, where clear() would
      // keep it, so the parts and the joined file are not both held in full.
      std::string().swap(part);
    }
    // Pivots come last and are written on this thread straight into out_. One that is externally
    // managed, or that does not join exactly two schemas, is passed over before its blank line is
    // printed.
    for (const auto& [name, schema] : schemas_) {
      if (schema.Kind() != schema::SchemaKind::kPivot || schema::IsExternallyManaged(schema.options) ||
          schema.pivot_for.size() != 2) {
        continue;
      }
      out_.Print("\n");
      if (auto ends = plan_.pivots.find(name); ends != plan_.pivots.end()) WritePivotModel(schema, ends->second);
    }
    return out_.Take();
  }

 private:
  // `<keyword> <name> {`, what `body` prints one level in, and `}`.
  template <typename Body>
  void WriteBlock(std::string_view keyword, std::string_view name, const Body& body) {
    WriteBlockInto(out_, keyword, name, body);
  }
  // Static and given its Emitter, so that models rendered on other threads can write blocks into
  // their own; WriteBlock is the same for out_.
  template <typename Body>
  static void WriteBlockInto(Emitter& out, std::string_view keyword, std::string_view name, const Body& body) {
    out.Print("@{keyword} @{name} {\n", {{"keyword", keyword}, {"name", name}});
    {
      // The indentation lasts as long as this object, so the inner scope has to close before the
      // brace is printed.
      auto inside = out.Indent(kIndent);
      body(out);
    }
    out.Print("}\n");
  }

  void WriteHeader() {
    out_.Print(std::string(kGeneratedHeader) + "\n");
    WriteBlock("generator", "client", [&](Emitter& out) {
      out.Print("provider = @{generator}\n", {{"generator", StringLiteral(options_.generator)}});
      // Without preview features the line is left out rather than written as an empty list.
      if (options_.preview_features.empty()) return;
      std::vector<std::string> quoted;
      for (const std::string& feature : options_.preview_features) quoted.push_back(StringLiteral(feature));
      out.Print("previewFeatures = [@{features}]\n", {{"features", fmt::format("{}", fmt::join(quoted, ", "))}});
    });
    out_.Print("\n");
    WriteBlock("datasource", "db", [&](Emitter& out) {
      // The file holds the name of the environment variable and not the connection string, which
      // Prisma reads when it runs.
      out.Print(
          "provider = @{provider}\n"
          "url      = env(@{url})\n",
          {{"provider", StringLiteral(options_.provider)}, {"url", StringLiteral(options_.url_env)}});
    });
  }

  // Maps each value's text to its member name. A text listed twice keeps its first member, while
  // two different texts that ToIdentifier turns into the same name are told apart by Unique.
  NativeEnum MakeNativeEnum(const LoadedSchema& schema) const {
    NativeEnum native{.type_name = plan_.TypeName(schema.name)};
    std::set<std::string, std::less<>> taken;
    for (const schema::EnumValue& value : schema.values) {
      const std::string& text = value.GetValue();
      if (native.values.contains(text)) continue;
      native.values.emplace(text, Unique(ToIdentifier(text, "v"), taken));
    }
    return native;
  }

  void WriteEnum(const LoadedSchema& schema) {
    const NativeEnum& native = native_enums_.at(schema.name);
    WriteBlock("enum", native.type_name, [&](Emitter& out) {
      std::set<std::string, std::less<>> written;
      for (const schema::EnumValue& value : schema.values) {
        const std::string& text = value.GetValue();
        if (!written.insert(text).second) continue;  // a value listed twice is one value
        const std::string& name = native.values.at(text);
        // Where the member name had to differ from the value, @map keeps the value itself in the
        // database.
        out.Print("@{name}@{map}\n", {{"name", name}, {"map", BlockWriter::MapAttribute(name, text)}});
      }
      if (native.type_name != schema.name) out.Print("@@map(@{name})\n", {{"name", StringLiteral(schema.name)}});
    });
  }

  // The enum block a property's type names, or null when it is String.
  const NativeEnum* NativeEnumOf(const PropertyDefinition& p) const {
    // A property gets the enum block when it is of an enum type, the strategy is "native", and it
    // refers to an enum the plan lists. Values written inline in the property have no block to
    // name.
    if (p.Type() != schema::PropertyType::kEnum && p.Type() != schema::PropertyType::kEnumRef) return nullptr;
    if (options_.enum_strategy != "native" || !p.enum_field || !p.enum_field->is_ref) return nullptr;
    auto found = native_enums_.find(p.enum_field->string_ref);
    return found == native_enums_.end() ? nullptr : &found->second;
  }

  void IdLine(Emitter& lines, const LoadedSchema& schema) const {
    // The lengths are those of the text forms: 26 characters for a ULID and 36 for a UUID. Prisma
    // fills in these two itself, while a plain text key gets no default.
    switch (schema::IdKind(schema.options)) {
      case schema::IdType::kUlid:
        lines.Print("id String @id @default(ulid())@{db}\n", {{"db", CharAnnotation(26, provider_)}});
        return;
      case schema::IdType::kUuid:
        lines.Print("id String @id @default(uuid())@{db}\n", {{"db", CharAnnotation(36, provider_)}});
        return;
      case schema::IdType::kString: {
        // The migrations make a text key of 255 characters that the
        // application fills in.
        schema::PropertyDefinition key{.length = 255};
        lines.Print("id String @id@{db}\n", {{"db", MapDbAnnotation("String", key, provider_)}});
        return;
      }
      case schema::IdType::kBigInt:
      case schema::IdType::kInt:
      case schema::IdType::kOther:
        break;
    }
    // Each numeric or unknown kind ends here as BigInt, which is also what KeyType gives a foreign
    // key to a target without a text id.
    lines.Print("id BigInt @id @default(autoincrement())\n");
  }

  // The caller has claimed the column with TakeColumn; this claims the field name. The type and
  // the default come from the same NativeEnum, so that a default names a member of the block.
  void FieldLine(Emitter& lines, BlockWriter& block, const std::string& name, const PropertyDefinition& p) const {
    const std::string column = naming::ToColumnName(name);
    const std::string field = block.Name(ToCamelCase(name), column);
    const NativeEnum* native = NativeEnumOf(p);
    const std::string type = native ? native->type_name : MapPrismaType(p.type);
    // A native enum is its own column type, so it takes no database annotation.
    const std::string annotation = native ? "" : MapDbAnnotation(p.type, p, provider_);
    const std::string default_attribute =
        p.default_value.is_null() ? "" : FormatPrismaDefault(p.default_value, type, native);
    lines.Print("@{field} @{type}@{optional}@{default}@{unique}@{map}@{db}\n",
                {{"field", field},
                 {"type", type},
                 {"optional", tables::ColumnHoldsNull(p) ? "?" : ""},
                 {"default", default_attribute},
                 {"unique", p.IsUnique() ? " @unique" : ""},
                 {"map", BlockWriter::MapAttribute(field, column)},
                 {"db", annotation}});
  }

  // The foreign-key field of an owning association; returns its name.
  std::string ForeignKeyLine(BlockWriter& block, const std::string& name, const PropertyDefinition& p,
                             Emitter& lines) const {
    // An association "author" gives the field "authorId". The name actually granted is returned,
    // since the relation's fields list and the index must use it even when it got a suffix.
    const std::string column = schema::ForeignKeyColumn(name, p);
    const std::string field = block.Name(ToCamelCase(name) + "Id", column);
    const std::string type = KeyType(Find(p.target));
    const std::string annotation = type == "String" ? CharAnnotation(36, provider_) : "";
    // A one-to-one key is marked unique because Prisma refuses such a relation otherwise; a
    // many-to-one key may repeat.
    lines.Print("@{field} @{type}@{optional}@{unique} @map(@{column})@{db}\n",
                {{"field", field},
                 {"type", type},
                 {"optional", IsOptional(p) ? "?" : ""},
                 {"unique", p.RelationKind() == schema::Relation::kOneToOne ? " @unique" : ""},
                 {"column", StringLiteral(column)},
                 {"db", annotation}});
    return field;
  }

  // A foreign key that is set to null on delete must be able to hold null.
  static bool IsOptional(const PropertyDefinition& p) {
    return tables::ColumnHoldsNull(p) ||
           schema::ReferentialActionOf(p.on_delete) == schema::ReferentialAction::kSetNull;
  }

  // The relation field of an association, without its line break.
  std::string RelationLine(BlockWriter& block, const std::string& name, const PropertyDefinition& p,
                           const ForwardRelation& forward, const std::string& key_field) const {
    // The name is claimed here, while the properties are being walked, although the line is
    // printed after the scalar fields.
    const std::string field = block.Name(ToCamelCase(name));
    const bool owning = p.mapped_by.empty();
    const std::string name_prefix = RelationNamePrefix(forward.relation_name);
    const std::string relation = RelationAttribute(forward.relation_name);
    const std::initializer_list<tables::Var> vars = {
        {"field", field},
        {"type", forward.type_name},
        {"optional", IsOptional(p) ? "?" : ""},
        {"name", name_prefix},
        {"relation", relation},
        {"key", key_field},
        {"on_delete", ReferentialAction(OnDeleteOf(name, p))},
        {"ignore", forward.ignored ? " @ignore" : ""},
    };
    Emitter line;
    // The side with the key spells out fields, references and the delete action. The other side of
    // a one-to-one holds no key and so must be optional in Prisma, whatever the property says. The
    // rest are lists.
    if ((p.RelationKind() == schema::Relation::kManyToOne || p.RelationKind() == schema::Relation::kOneToOne) &&
        owning) {
      line.Print(
          "@{field} @{type}@{optional} @relation(@{name}fields: [@{key}], references: [id], onDelete: @{on_delete})"
          "@{ignore}",
          vars);
    } else if (p.RelationKind() == schema::Relation::kOneToOne) {
      line.Print("@{field} @{type}?@{relation}@{ignore}", vars);
    } else {
      line.Print("@{field} @{type}[]@{relation}@{ignore}", vars);
    }
    return line.Take();
  }

  // The delete action of an owning association's key as the tables have it.
  std::optional<schema::ReferentialAction> OnDeleteOf(const std::string& name, const PropertyDefinition& p) const {
    // The table model's answer comes first, so that this file and the tables agree on the action;
    // the property's own text counts when the model yields no key.
    std::optional<tables::BelongsToKey> key = tables::OwningBelongsToKey(name, p, schemas_);
    return key ? key->on_delete.action : schema::ReferentialActionOf(p.on_delete);
  }

  // Both ReserveColumns and WriteModelLines ask this, so the columns reserved for keys are those
  // for which ForeignKeyLine writes a field.
  static bool IsOwning(const PropertyDefinition& p) {
    return p.Type() == schema::PropertyType::kAssociation &&
           (p.RelationKind() == schema::Relation::kManyToOne || p.RelationKind() == schema::Relation::kOneToOne) &&
           p.mapped_by.empty() && !p.target.empty();
  }

  // Has to run before the property walk and with the same three flags that later decide what is
  // written. With timestamps on, a property whose column is "created_at" then finds it taken and
  // is left out.
  static void ReserveColumns(BlockWriter& block, const LoadedSchema& schema, bool auto_id, bool timestamps,
                             bool soft_delete) {
    if (auto_id) block.TakeColumn("id");
    for (const auto& [name, p] : schema.properties) {
      if (IsOwning(p)) block.TakeColumn(schema::ForeignKeyColumn(name, p));
    }
    if (timestamps) {
      block.TakeColumn("created_at");
      block.TakeColumn("updated_at");
    }
    if (soft_delete) block.TakeColumn("deleted_at");
  }

  // Const, as models are written side by side.
  void WriteModel(Emitter& out, const LoadedSchema& schema) const {
    WriteBlockInto(out, "model", plan_.TypeName(schema.name), [&](Emitter& lines) { WriteModelLines(lines, schema); });
  }

  void WriteModelLines(Emitter& lines, const LoadedSchema& schema) const {
    // Properties write their scalar lines at once, while relation fields and index keys are
    // collected and printed further down. The block attributes come last, as they refer to fields
    // named before.
    BlockWriter block;
    std::vector<std::string> relation_lines;
    std::vector<std::string> index_keys;
    const bool auto_id = schema::HasAutoID(schema.options);
    const bool timestamps = schema::HasTimestamps(schema.options);
    // The schema has to ask for soft delete and the option has to be "deletedAt"; with another
    // setting the model has no such field.
    const bool soft_delete = schema::HasSoftDelete(schema.options) && options_.soft_delete == "deletedAt";
    // The columns the model writes itself win over a property of the same
    // column, which could not be a column of its own in the table either.
    ReserveColumns(block, schema, auto_id, timestamps, soft_delete);
    if (auto_id) {
      block.Name("id", "id");
      IdLine(lines, schema);
    }
    for (const std::string& name : schema.OrderedProperties()) {
      const PropertyDefinition& p = schema.properties.at(name);
      if (p.Type() == schema::PropertyType::kFile) continue;
      if (p.Type() != schema::PropertyType::kAssociation) {
        // Two properties that map to one column give one field, for the first in property order.
        if (block.TakeColumn(naming::ToColumnName(name))) FieldLine(lines, block, name, p);
        continue;
      }
      std::string key_field = {};
      if (IsOwning(p)) {
        key_field = ForeignKeyLine(block, name, p, lines);
        index_keys.push_back(key_field);
      }
      const ForwardRelation* forward = plan_.Forward(schema.name, name);
      // The key field above is written even when the plan gives no relation to write, so the
      // column does not go missing from the model.
      if (forward != nullptr && forward->write) {
        relation_lines.push_back(RelationLine(block, name, p, *forward, key_field));
      }
    }
    if (timestamps) {
      // The name may come back with a suffix when a property holds it already, so @map is written
      // out rather than derived.
      lines.Print("@{field} DateTime @default(now()) @map(\"created_at\")\n",
                  {{"field", block.Name("createdAt", "created_at")}});
      lines.Print("@{field} DateTime @updatedAt @map(\"updated_at\")\n", {{"field", block.Name("updatedAt", "updated_at")}});
    }
    if (soft_delete) {
      lines.Print("@{field} DateTime? @map(\"deleted_at\")\n", {{"field", block.Name("deletedAt", "deleted_at")}});
    }
    for (const std::string& line : relation_lines) lines.Print("@{line}\n", {{"line", line}});
    // Prisma wants a field at both ends of a relation, so the model gets one for each relation the
    // plan points back at it.
    if (auto reverse = plan_.reverse.find(schema.name); reverse != plan_.reverse.end()) {
      for (const ReverseRelField& back : reverse->second) {
        lines.Print("@{field} @{model}@{many}@{relation}@{ignore}\n",
                    {{"field", block.Name(back.field_name)},
                     {"model", back.source_model},
                     {"many", back.is_array ? "[]" : "?"},
                     {"relation", RelationAttribute(back.relation_name)},
                     {"ignore", back.ignored ? " @ignore" : ""}});
      }
    }
    if (auto translation = plan_.translation_names.find(schema.name); translation != plan_.translation_names.end()) {
      lines.Print("@{field} @{model}[]\n", {{"field", block.Name("translations")}, {"model", translation->second}});
    }
    // Prisma does not index a foreign key by itself, so each key field gets an index.
    for (const std::string& key : index_keys) lines.Print("@@index([@{key}])\n", {{"key", key}});
    if (!auto_id) {
      std::vector<std::string> fields;
      // @@id takes field names and not columns, so the columns are turned back into the names
      // granted above. With no columns the attribute is left out.
      for (const std::string& column : CompositeIdColumns(schema)) fields.push_back(block.FieldOfColumn(column));
      lines.PrintIf(!fields.empty(), "@@id([@{fields}])\n", {{"fields", fmt::format("{}", fmt::join(fields, ", "))}});
    }
    // Without an id or a unique field the client cannot address a row; the
    // engine then wants the model left out of the client.
    lines.PrintIf(plan_.ignored.contains(schema.name), "@@ignore\n");
    lines.Print("@@map(@{table})\n", {{"table", StringLiteral(tables::ModelTableName(schema, schemas_))}});
  }

  void WriteTranslationModel(Emitter& out, const LoadedSchema& schema) const {
    const std::string& model = plan_.translation_names.at(schema.name);
    const std::string snake = naming::ToSnakeCase(schema.name);
    BlockWriter block;
    block.Name("id", "id");
    // For a schema "Post" the column is "post_id" and the field "postId", with the key type of the
    // parent's id.
    const std::string parent_column = snake + "_id";
    const std::string parent_field = block.Name(ToCamelCase(schema.name) + "Id", parent_column);
    const std::string key_type = KeyType(&schema);
    const std::string key_annotation = key_type == "String" ? CharAnnotation(36, provider_) : "";
    const std::string locale = block.Name("locale", "locale");
    // Claimed before the properties are walked, so a translatable property whose column would be
    // "locale" or the parent key is left out.
    for (const std::string& column : {std::string("id"), parent_column, std::string("locale")})
      block.TakeColumn(column);
    // Five characters hold a code such as "en-US".
    schema::PropertyDefinition locale_property{.length = 5};
    WriteBlockInto(out, "model", model, [&](Emitter& lines) {
      lines.Print(
          "id BigInt @id @default(autoincrement())\n"
          "@{parent} @{key_type} @map(@{parent_column})@{key_db}\n"
          "@{locale} String@{locale_db}\n",
          {{"parent", parent_field},
           {"key_type", key_type},
           {"parent_column", StringLiteral(parent_column)},
           {"key_db", key_annotation},
           {"locale", locale},
           {"locale_db", MapDbAnnotation("String", locale_property, provider_)}});
      for (const std::string& name : schema.OrderedProperties()) {
        const PropertyDefinition& p = schema.properties.at(name);
        const std::string column = naming::ToColumnName(name);
        // The order of the two tests matters: a property that is not translatable must not claim a
        // column.
        if (!p.IsTranslatable() || !block.TakeColumn(column)) continue;
        const std::string field = block.Name(ToCamelCase(name), column);
        lines.Print("@{field} @{type}@{optional}@{map}@{db}\n",
                    {{"field", field},
                     {"type", MapPrismaType(p.type)},
                     {"optional", tables::ColumnHoldsNull(p) ? "?" : ""},
                     {"map", BlockWriter::MapAttribute(field, column)},
                     {"db", MapDbAnnotation(p.type, p, provider_)}});
      }
      // The other end of the parent's "translations" field. Rows go with their parent, and the
      // unique pair allows one row for each parent and locale. The relation field is named after
      // the properties, so it is the one to get a suffix in a clash.
      lines.Print(
          "@{field} @{model} @relation(fields: [@{parent}], references: [id], onDelete: Cascade)\n"
          "@@unique([@{parent}, @{locale}])\n",
          {{"field", block.Name(ToCamelCase(schema.name))},
           {"model", plan_.TypeName(schema.name)},
           {"parent", parent_field},
           {"locale", locale}});
      lines.Print("@@map(@{table})\n", {{"table", StringLiteral(schema::TranslationTable(schema.name))}});
    });
  }

  void WritePivotModel(const LoadedSchema& pivot, const PivotEnds& ends) {
    // at() throws for an end the collection does not hold, so the plan must name schemas that
    // exist.
    const LoadedSchema& a = schemas_.at(ends.first);
    const LoadedSchema& b = schemas_.at(ends.second);
    const std::string& model = plan_.TypeName(pivot.name);
    BlockWriter block;
    struct End {
      const LoadedSchema* schema = nullptr;
      std::string column = {};
      std::string field = {};
    };
    std::vector<End> keys;
    WriteBlock("model", model, [&](Emitter& lines) {
      for (const LoadedSchema* end : {&a, &b}) {
        const std::string column = tables::PivotKeyColumn(end->name);
        const std::string field = block.Name(ToCamelCase(end->name) + "Id", column);
        const std::string type = KeyType(end);
        lines.Print("@{field} @{type} @map(@{column})@{db}\n",
                    {{"field", field},
                     {"type", type},
                     {"column", StringLiteral(column)},
                     {"db", type == "String" ? CharAnnotation(36, provider_) : ""}});
        // The granted field names are kept because the relation fields and the @@id further down
        // refer to them.
        keys.push_back({end, column, field});
        block.TakeColumn(column);
      }
      for (const End& key : keys) {
        const std::string& end = plan_.TypeName(key.schema->name);
        // Prisma pairs the two ends of a relation by this name, so the field on the joined model
        // has to carry the same one. Model "UserRole" with the end "User" gives
        // "UserRole_to_User".
        lines.Print("@{field} @{model} @relation(@{name}, fields: [@{key}], references: [id], onDelete: Cascade)\n",
                    {{"field", block.Name(ToCamelCase(key.schema->name))},
                     {"model", end},
                     {"name", StringLiteral(model + "_to_" + end)},
                     {"key", key.field}});
      }
      for (const std::string& name : pivot.OrderedProperties()) {
        const PropertyDefinition& p = pivot.properties.at(name);
        const std::string column = naming::ToColumnName(name);
        // Associations give no field here, and a property whose column is already taken by a key
        // is dropped.
        if (p.Type() == schema::PropertyType::kAssociation || !block.TakeColumn(column)) continue;
        const std::string field = block.Name(ToCamelCase(name), column);
        lines.Print("@{field} @{type}@{optional}@{map}\n",
                    {{"field", field},
                     {"type", MapPrismaType(p.type)},
                     {"optional", p.IsNullable() ? "?" : ""},
                     {"map", BlockWriter::MapAttribute(field, column)}});
      }
      // The loop over the two ends put exactly two entries into keys. The pair is the id, so two
      // rows cannot join the same two records.
      lines.Print("\n@@id([@{first}, @{second}])\n", {{"first", keys[0].field}, {"second", keys[1].field}});
      lines.Print("@@map(@{table})\n", {{"table", StringLiteral(tables::ModelTableName(pivot, schemas_))}});
    });
  }

  // Null for a name the collection does not hold, which KeyType accepts.
  const LoadedSchema* Find(const std::string& name) const {
    auto found = schemas_.find(name);
    return found == schemas_.end() ? nullptr : &found->second;
  }

  const SchemaCollection& schemas_;
  const PrismaGenerateOptions& options_;
  const schema::Engine provider_;
  // Built from schemas_ and options_, so it stays declared after them: members are initialized in
  // the order of declaration.
  const RelationPlan plan_;
  std::map<std::string, NativeEnum, std::less<>> native_enums_;
  Emitter out_;
};

}  // namespace

// The options are taken by value, so filling in the defaults leaves the caller's copy alone, and
// the copy outlives the FileWriter that refers to it.
std::string Generate(const SchemaCollection& schemas, PrismaGenerateOptions options) {
  FillDefaults(options);
  return FileWriter(schemas, options).Write();
}

}  // namespace plivex::generator::prisma
