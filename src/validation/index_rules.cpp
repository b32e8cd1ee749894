/*
 * Checks one schema's indexes, unique constraints and identifier lengths, and appends what is
 * wrong to the caller's error list. CheckIndexes derives the known columns, the text columns, the
 * table name and the engine's length limit once and passes them to the steps that follow. Explicit
 * indexes run before unique constraints through one IndexCheck, whose sets of seen names let the
 * later of two clashing entries be reported. Names derived from properties are measured apart from
 * those sets. CheckIndexTypesOnEngine is a second entry point: it takes one property name and
 * looks the schema up itself.
 */
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/format.h"
#include "naming/naming.h"
#include "schema/rules.h"
#include "validation/context.h"

namespace plivex::validation {
namespace {

using Names = std::unordered_set<std::string>;

// The columns the schema is known to produce. Audit and compound columns are
// left out on purpose: an index cannot name them.
Names KnownColumns(const schema::LoadedSchema& schema) {
  Names known;
  for (const auto& [name, property] : schema.properties) {
    const std::string column = ToSnakeCase(name);
    known.insert(column);
    // An owning to-one adds its key column beside the property's own: author gives both author and
    // author_id, and an index may name either.
    if (schema::IsOwningToOne(property)) known.insert(schema::ForeignKeyColumn(name, property));
    if (property.Type() == schema::PropertyType::kAssociation &&
        property.RelationKind() == schema::Relation::kMorphTo) {
      // A MorphTo is held in a pair of columns, so commentable also makes commentable_type and
      // commentable_id known.
      known.insert(column + "_type");
      known.insert(column + "_id");
    }
  }
  if (schema::HasAutoID(schema.options)) known.insert("id");
  if (schema.Kind() == schema::SchemaKind::kPivot) {
    // A pivot's key columns come from its pivot_for entries rather than its properties; an entry
    // Post gives post_id.
    for (const std::string& entry : schema.pivot_for) known.insert(ToSnakeCase(entry) + "_id");
  }
  if (schema::HasTimestamps(schema.options)) {
    known.insert("created_at");
    known.insert("updated_at");
  }
  if (schema::HasSoftDelete(schema.options)) known.insert("deleted_at");
  return known;
}

// The properties whose column the engine indexes only with a key length (a
// TEXT type on MySQL), by column: an index that names one is refused there
// (1170), in the migrations and the SQL files alike.
using TextColumns = std::unordered_map<std::string, std::string>;  // column → type

TextColumns UnindexableTexts(const Context& ctx, const schema::LoadedSchema& schema) {
  TextColumns columns;
  // The empty map is what switches the text rules off: TextKeys and the last loop of CheckIndexes
  // find nothing in it and need no engine test of their own.
  if (ctx.Rules().indexes_whole_texts) return columns;
  for (const auto& [name, property] : schema.properties) {
    switch (property.Type()) {
      case schema::PropertyType::kText:
      case schema::PropertyType::kMediumText:
      case schema::PropertyType::kLongText:
        // Indexes name columns, so the key is the snake-case name; the value keeps the type as the
        // schema spells it, for the messages.
        columns.emplace(ToSnakeCase(name), property.type);
        break;
      default:
        break;
    }
  }
  return columns;
}

// The result is used for more than messages: the duplicate keys and the generated index names are
// built from it, so the separator a caller passes is part of what it compares.
std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  return fmt::format("{}", fmt::join(items, separator));
}

// The state of one schema's index checks.
struct IndexCheck {
  // The references are borrowed from CheckIndexes, so its locals (table, known columns, text
  // columns) must outlive the check.
  const Context& ctx;
  std::string_view schema_name;
  const std::string& table;
  // In bytes; 0 means the engine sets no limit.
  std::size_t limit;
  const Names& known;
  const TextColumns& text_columns;
  std::vector<ValidationError>& out;
  Names keys = {};        // columns (and ":unique") of the explicit indexes seen
  Names used_names = {};  // names of explicit indexes and unique constraints

  void Explicit(int number, const schema::IndexDefinition& index);
  void Unique(const std::vector<std::string>& columns);
  void TextKeys(std::string_view what, const std::vector<std::string>& columns);
};

// Adds one error per listed text column, so an index over two of them is reported twice. `what`
// opens the message and tells an index from a unique constraint.
void IndexCheck::TextKeys(std::string_view what, const std::vector<std::string>& columns) {
  for (const std::string& column : columns) {
    auto text = text_columns.find(column);
    if (text == text_columns.end()) continue;
    Add(out, schema_name,
        fmt::format("{} includes the {} column {}, which {} cannot index without a key length", what, text->second,
                    Quote(column), ctx.dialect));
  }
}

void IndexCheck::Explicit(int number, const schema::IndexDefinition& index) {
  // Without columns there is nothing to build a key or a name from, so the entry ends here and its
  // type is not judged either.
  if (index.columns.empty()) {
    Add(out, schema_name, fmt::format("index #{} has no columns", number));
    return;
  }
  const schema::IndexType type = schema::IndexTypeOf(index.type);
  // An unknown type does not end the checks: columns, duplicates and name length are still
  // examined, and one index can yield several errors.
  if (type == schema::IndexType::kOther) {
    Add(out, schema_name,
        fmt::format("unknown index type {} (must be btree, hash, fulltext, spatial, gin, or gist)", Quote(index.type)));
  }
  const bool postgres_only = type == schema::IndexType::kGin || type == schema::IndexType::kGist;
  if (postgres_only && !ctx.Rules().gin_gist_indexes) {
    Add(out, schema_name, fmt::format("index type {} is only supported on PostgreSQL", Quote(index.type)));
  }
  for (const std::string& column : index.columns) {
    if (!known.contains(column)) Add(out, schema_name, fmt::format("index references unknown column {}", Quote(column)));
  }
  // A fulltext index is the one kind MySQL builds over whole texts.
  if (type != schema::IndexType::kFulltext) TextKeys("index", index.columns);
  // Column order counts: [a, b] and [b, a] give different keys. The suffix keeps a unique index
  // apart from a plain one, as in "email" and "email:unique"; the index type is not part of the
  // key.
  std::string key = Join(index.columns, ",");
  if (index.IsUniqueIndex()) key += ":unique";
  if (!keys.insert(std::move(key)).second) {
    Add(out, schema_name, fmt::format("duplicate index on columns [{}]", Join(index.columns, ", ")));
  }
  // The generated name carries no mark for uniqueness. A plain and a unique index on email
  // therefore pass the key check above but both become idx_users_email and clash here, unless one
  // has a name of its own.
  const std::string name =
      index.name.empty() ? fmt::format("idx_{}_{}", table, Join(index.columns, "_")) : index.name;
  if (!used_names.insert(name).second) Add(out, schema_name, fmt::format("duplicate index name {}", Quote(name)));
  if (limit != 0 && name.size() > limit) {
    Add(out, schema_name,
        fmt::format("index name {} exceeds {} max identifier length ({} > {})", Quote(name), ctx.dialect,
                    name.size(), limit));
  }
}

void IndexCheck::Unique(const std::vector<std::string>& columns) {
  if (columns.empty()) {
    Add(out, schema_name, "unique constraint has no columns");
    return;
  }
  for (const std::string& column : columns) {
    if (!known.contains(column)) {
      Add(out, schema_name, fmt::format("unique constraint references unknown column {}", Quote(column)));
    }
  }
  TextKeys("unique constraint", columns);
  // Repeated constraints are found by this name alone. Since columns are joined with "_", [a, b]
  // and [a_b] both give idx_users_a_b_unique and count as duplicates.
  const std::string name = fmt::format("idx_{}_{}_unique", table, Join(columns, "_"));
  if (!used_names.insert(name).second) Add(out, schema_name, fmt::format("duplicate constraint name {}", Quote(name)));
  if (limit != 0 && name.size() > limit) {
    Add(out, schema_name,
        fmt::format("unique constraint name {} exceeds {} max identifier length ({} > {})", Quote(name), ctx.dialect,
                    name.size(), limit));
  }
}

void CheckTableAndColumnLengths(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                                const std::string& table, std::size_t limit, std::vector<ValidationError>& out) {
  if (limit == 0) return;
  if (table.size() > limit) {
    Add(out, schema_name,
        fmt::format("table name {} ({} chars) exceeds {} max identifier length ({})", Quote(table), table.size(),
                    ctx.dialect, limit));
  }
  for (const auto& [name, property] : schema.properties) {
    // An owning association is measured by its key column, which may come from an override; other
    // properties by the column made from their name.
    const bool key = schema::IsOwningToOne(property);
    const std::string column = key ? schema::ForeignKeyColumn(name, property) : naming::ToColumnName(name);
    if (column.size() <= limit) continue;
    // Once an override names the key column, a shorter property name would change nothing, so the
    // advice differs.
    const std::string_view remedy = key && !property.foreign_column.empty()
                                        ? "shorten its `column:` override"
                                        : "shorten the property name or set a custom column via the `column:` override";
    Add(out, schema_name,
        fmt::format("column name {} ({} chars) exceeds {} max identifier length ({}) — {}", Quote(column),
                    column.size(), ctx.dialect, limit, remedy),
        name);
  }
}

// Foreign-key and unique-property index names are only measured; they never
// take part in the duplicate-name check.
void CheckDerivedNameLengths(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                             const std::string& table, std::size_t limit, std::vector<ValidationError>& out) {
  if (limit == 0) return;
  auto check = [&](std::string_view what, const std::string& name, const std::string& property) {
    if (name.size() <= limit) return;
    Add(out, schema_name,
        fmt::format("{} {} exceeds {} max identifier length ({} > {})", what, Quote(name), ctx.dialect, name.size(),
                    limit),
        property);
  };
  for (const auto& [name, property] : schema.properties) {
    if (!schema::IsOwningToOne(property)) continue;
    // For table users and property author the names are fk_users_author_id and
    // idx_users_author_id. The index name is one byte longer, so a 55-byte key column fits a limit
    // of 64 as a foreign key (64) but not as an index (65).
    const std::string column = schema::ForeignKeyColumn(name, property);
    check("foreign key name", fmt::format("fk_{}_{}", table, column), name);
    check("FK index name", fmt::format("idx_{}_{}", table, column), name);
  }
  for (const auto& [name, property] : schema.properties) {
    // Associations are left out here; the owning ones had their key names measured in the loop
    // above.
    if (!property.IsUnique() || property.Type() == schema::PropertyType::kAssociation) continue;
    check("unique index name", fmt::format("idx_{}_{}_unique", table, ToSnakeCase(name)), name);
  }
}

}  // namespace

void CheckIndexes(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                  std::vector<ValidationError>& out) {
  const Names known = KnownColumns(schema);
  const TextColumns text_columns = UnindexableTexts(ctx, schema);
  // An explicit table name wins; otherwise it is derived from the schema name, as User gives
  // users. It goes into the generated names, so a longer table name can push those over the limit
  // too.
  const std::string table = schema.options && !schema.options->table_name.empty()
                                ? schema.options->table_name
                                : naming::ToTableName(schema_name);
  const std::size_t limit = schema::MaxIdentifierLength(ctx.Engine());

  CheckTableAndColumnLengths(ctx, schema_name, schema, table, limit, out);
  if (schema.options) {
    // Both loops must share this one object: its used_names lets a constraint clash with the name
    // of an explicit index.
    IndexCheck check{ctx, schema_name, table, limit, known, text_columns, out};
    int number = 0;
    for (const schema::IndexDefinition& index : schema.options->indexes) check.Explicit(++number, index);
    for (const std::vector<std::string>& columns : schema.options->GetUniqueConstraints()) check.Unique(columns);
  }
  CheckDerivedNameLengths(ctx, schema_name, schema, table, limit, out);
  // A property marked unique does not pass through IndexCheck, so the text rule is applied to it
  // here and the error is tied to the property.
  for (const auto& [name, property] : schema.properties) {
    if (!property.IsUnique() || !text_columns.contains(ToSnakeCase(name))) continue;
    Add(out, schema_name,
        fmt::format("a unique {} column cannot be indexed on {} without a key length", property.type, ctx.dialect),
        name);
  }
}

void CheckIndexTypesOnEngine(const Context& ctx, std::string_view schema_name, std::string_view property_name,
                        std::vector<ValidationError>& out) {
  if (ctx.Rules().fulltext_spatial_index_types) return;
  const schema::LoadedSchema* schema = ctx.FindSchema(schema_name);
  // An unknown schema, or one without options, has no indexes to judge.
  if (schema == nullptr || !schema->options) return;
  for (const schema::IndexDefinition& index : schema->options->indexes) {
    const schema::IndexType type = schema::IndexTypeOf(index.type);
    if (type != schema::IndexType::kFulltext && type != schema::IndexType::kSpatial) continue;
    // The name is searched as text in the joined columns, without snake-case conversion: in
    // "title,body" both title and tit are found. Each index that matches adds its own error.
    if (Join(index.columns, ",").find(property_name) == std::string::npos) continue;
    Add(out, schema_name, fmt::format("index type {} is not supported on SQLite", Quote(index.type)), property_name);
  }
}

}  // namespace plivex::validation
