/*
 * Checks associations and orderings of loaded schemas and reports broken rules as findings,
 * without changing the schemas. CheckAssociation() first settles that the relation is present and
 * known, then passes the property through one helper per concern; their call order is the order of
 * the findings. Several helpers ask RulesOfRelation() what the relation may carry.
 * CheckDefaultOrder() is a separate entry for a schema's own ordering and shares the direction and
 * column tests with CheckOrderBy().
 */
#include "validation/association_rules.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/format.h"
#include "validation/property_rules.h"
#include "base/unicode.h"
#include "naming/naming.h"
#include "schema/vocabulary.h"
#include "schema/rules.h"

namespace plivex::validation {
namespace {

using schema::Relation;

// What an association of a relation may carry.
struct RelationRules {
  // The flags start as false, so RulesOfRelation() names just what a relation needs or permits.
  bool morph = false;        // needs `morphName`
  bool free_target = false;  // names its other side through morph columns, so a single target is free
  bool ordered = false;      // to-many: may carry an ordering
  bool on_delete = false;    // its foreign key lives in a table that onDelete can act on
  bool join_table = false;   // may name `joinTable`
};

// The designated initializers must follow the order of the fields in RelationRules. The switch has
// no default, which lets the compiler warn when a new relation is not handled.
RelationRules RulesOfRelation(Relation relation) {
  switch (relation) {
    case Relation::kOneToOne:
    case Relation::kManyToOne:
      return {.on_delete = true};
    case Relation::kOneToMany:
      return {.ordered = true};
    case Relation::kManyToMany:
      return {.ordered = true, .on_delete = true, .join_table = true};
    case Relation::kMorphTo:
      // `free_target` stays false although MorphTo takes no single target: CheckTargets() deals
      // with MorphTo before it reads the flag.
      return {.morph = true};
    case Relation::kMorphOne:
    case Relation::kMorphedByMany:
      return {.morph = true, .free_target = true};
    case Relation::kMorphMany:
      return {.morph = true, .free_target = true, .ordered = true};
    case Relation::kMorphToMany:
      // Unlike the other to-many morph relations, this one still needs a single `target` beside
      // its `morphName`.
      return {.morph = true, .ordered = true, .join_table = true};
    case Relation::kOther:
      break;
  }
  return {};
}

// The name of the auto-created pivot schema of two schemas: both names in
// byte order, concatenated.
std::string PivotSchemaName(std::string_view a, std::string_view b) {
  // Sorting makes the name the same from either side: Author with BlogPost and BlogPost with
  // Author both give AuthorBlogPost.
  return a < b ? fmt::format("{}{}", a, b) : fmt::format("{}{}", b, a);
}

bool ValidOrderDirection(std::string_view direction) {
  const std::string lower = ToLower(direction);
  // An empty direction passes because it may be left out. Case is ignored, so `DESC` is accepted,
  // but `descending` is not.
  return lower.empty() || lower == "asc" || lower == "desc";
}

// Whether `column` (a property name or a column name) can be ordered by on
// the schema. Without a schema nothing can be said, so it passes.
bool SchemaHasColumn(const schema::LoadedSchema* schema, std::string_view column) {
  if (schema == nullptr) return true;
  // Both sides are compared in snake case, so `authorId` and `author_id` name the same column.
  const std::string wanted = naming::ToSnakeCase(column);
  // System columns pass whatever the schema's options say: `createdAt` is accepted even with
  // `timestamps: false`.
  if (Contains(kSystemColumns, wanted)) return true;
  return std::ranges::any_of(schema->properties, [&](const auto& entry) {
    const auto& [name, property] = entry;
    const std::string snake = naming::ToSnakeCase(name);
    if (snake == wanted) return true;
    if (property.Type() != schema::PropertyType::kAssociation) return false;
    // Of the relations with a foreign key only ManyToOne offers it as a column here; a OneToOne
    // named `author` does not make `author_id` known.
    if (property.RelationKind() == Relation::kManyToOne) return schema::ForeignKeyColumn(name, property) == wanted;
    if (property.RelationKind() == Relation::kMorphTo) {
      // Without a morph name the columns take the property's name. A property `imageable` with
      // morphName `owner` offers `owner_id` and `owner_type`, but not `imageable_type`.
      const std::string& morph = property.morph_name.empty() ? snake : property.morph_name.str();
      return morph + "_id" == wanted || morph + "_type" == wanted;
    }
    return false;
  });
}

// An enum schema has values and no table, so nothing can refer to a row
// of it: generation would leave the association without its table.
std::string EnumTargetFinding(std::string_view what, std::string_view target) {
  // `what` opens the message, so the same text serves a single target and an entry of a MorphTo
  // list. The target appears quoted in the sentence and bare in the YAML hint, where it can be
  // copied.
  return fmt::format("{} {} is an enum schema, which has no table to associate with; an association needs an "
                     "object schema (to store one of its values, use `type: EnumRef` with `enum: {}`)",
                     what, Quote(target), target);
}

void CheckTargets(const Context& ctx, const schema::PropertyDefinition& property, PropertyFindings& findings) {
  // MorphTo is settled here on the presence of its keys alone; CheckMorph() looks up the entries
  // of the list.
  if (property.RelationKind() == Relation::kMorphTo) {
    if (property.targets.empty()) findings.Add("MorphTo must have 'targets'");
    if (!property.target.empty()) findings.Add("MorphTo should use 'targets' (array), not 'target'");
    return;
  }
  // Must come before the empty check, since these relations may omit `target`. One that is given
  // is not looked up either, so an unknown name passes.
  if (RulesOfRelation(property.RelationKind()).free_target) return;
  if (property.target.empty()) {
    findings.Add("association must have 'target'");
    return;
  }
  // A target from an external package lives outside the collection.
  if (!property.target_namespace.empty()) return;
  const schema::LoadedSchema* target = ctx.FindSchema(property.target);
  if (target == nullptr) {
    findings.Add(fmt::format("target {} not found", Quote(property.target)));
  } else if (target->Kind() == schema::SchemaKind::kEnum) {
    findings.Add(EnumTargetFinding("target", property.target));
  }
}

// Tests `morphName` both ways, missing where it is needed and present where it does nothing, then
// looks up the MorphTo targets.
void CheckMorph(const Context& ctx, const schema::PropertyDefinition& property, PropertyFindings& findings) {
  const std::string& relation = property.relation;
  const bool is_morph = RulesOfRelation(property.RelationKind()).morph;
  if (is_morph && property.morph_name.empty()) findings.Add(fmt::format("{} requires 'morphName'", relation));
  if (!is_morph && !property.morph_name.empty()) {
    findings.Add(fmt::format("'morphName' has no effect on {} relation", relation));
  }
  if (property.RelationKind() != Relation::kMorphTo) return;
  // Each bad entry gets its own finding, in list order. An empty list adds nothing here, as
  // CheckTargets() has reported it. A target namespace does not exempt the entries.
  for (const std::string& target : property.targets) {
    const schema::LoadedSchema* found = ctx.FindSchema(target);
    if (found == nullptr) {
      findings.Add(fmt::format("MorphTo target {} not found", Quote(target)));
    } else if (found->Kind() == schema::SchemaKind::kEnum) {
      findings.Add(EnumTargetFinding("MorphTo target", target));
    }
  }
}

// The tests are independent, so one key can yield two findings: `onDelete: boom` on a OneToMany is
// both without effect and unknown. `onUpdate` is tested for its spelling alone, on every relation.
void CheckReferentialActions(const schema::PropertyDefinition& property, PropertyFindings& findings) {
  const std::string& relation = property.relation;
  if (!property.on_delete.empty() && !RulesOfRelation(property.RelationKind()).on_delete) {
    findings.Add(fmt::format("'onDelete' has no effect on {} relation (only ManyToOne, OneToOne, ManyToMany)",
                             relation));
  }
  if (!property.on_delete.empty() && !schema::ReferentialActionOf(property.on_delete)) {
    findings.Add(fmt::format(
        "unknown onDelete action {} (must be CASCADE, SET NULL, SET DEFAULT, RESTRICT, or NO ACTION)",
        Quote(property.on_delete)));
  }
  if (!property.on_update.empty() && !schema::ReferentialActionOf(property.on_update)) {
    findings.Add(fmt::format(
        "unknown onUpdate action {} (must be CASCADE, SET NULL, SET DEFAULT, RESTRICT, or NO ACTION)",
        Quote(property.on_update)));
  }
}

// Whether the schema has the column "id" that every foreign key to it
// references: its automatic id, or a one-column primary key of that name.
bool HasIdColumn(const schema::LoadedSchema& schema) {
  if (schema::HasAutoID(schema.options)) return true;
  std::vector<std::string> keys = schema::GetPrimaryKeyColumns(schema.options);
  // Properties marked as primary count only when the options name no key.
  if (keys.empty()) {
    for (const auto& [name, property] : schema.properties) {
      if (property.IsPrimary()) keys.push_back(name);
    }
  }
  // A composite key does not qualify even if `id` is part of it, because a single-column reference
  // cannot point at it: `id` with `tenant` gives size 2 and false.
  return keys.size() == 1 && naming::ToSnakeCase(keys.front()) == "id";
}

// The foreign keys of an association reference the id column of the
// schemas they join; a schema without one gets a key no engine accepts.
void CheckReferencedIds(const Context& ctx, std::string_view schema_name, const schema::PropertyDefinition& property,
                        PropertyFindings& findings) {
  const std::string& relation = property.relation;
  const Relation kind = property.RelationKind();
  // The side with `mappedBy` is left out, since the foreign key belongs to the other side.
  const bool owning_to_one =
      (kind == Relation::kManyToOne || kind == Relation::kOneToOne) && property.mapped_by.empty();
  const bool join_table = kind == Relation::kManyToMany;
  if (!owning_to_one && !join_table) return;
  std::vector<std::string_view> referenced = {property.target};
  // A join table has a key to each end, so the schema that declares the association needs an id as
  // well as its target.
  if (join_table) referenced.push_back(schema_name);
  for (std::string_view name : referenced) {
    const schema::LoadedSchema* schema = ctx.FindSchema(name);
    // A schema that is not found and one that is not of kind object are passed over;
    // CheckTargets() reports the missing and enum targets. That keeps an enum target from getting
    // a second finding about its id.
    if (schema == nullptr || schema->Kind() != schema::SchemaKind::kObject || HasIdColumn(*schema)) continue;
    findings.Add(fmt::format(
        "{} references {}.id, but schema {} has no 'id' column (no automatic id, another primary key); give it "
        "'id: true' or a primary key column named id",
        relation, name, Quote(name)));
  }
  // SET NULL writes null into the key column of this table, which a non-nullable column refuses.
  // ManyToMany is exempt because its keys sit in the join table, not in a column of this property.
  if (owning_to_one && schema::ReferentialActionOf(property.on_delete) == schema::ReferentialAction::kSetNull &&
      !property.IsNullable()) {
    findings.Add(
        "'onDelete: SET NULL' needs a nullable foreign key column; set 'nullable: true' or choose another action");
  }
}

void CheckJoinShape(std::string_view schema_name, std::string_view property_name,
                    const schema::PropertyDefinition& property, PropertyFindings& findings) {
  const std::string& relation = property.relation;
  if (!property.join_table.empty() && !RulesOfRelation(property.RelationKind()).join_table) {
    findings.Add(
        fmt::format("'joinTable' has no effect on {} relation (only ManyToMany, MorphToMany)", relation));
  }
  // Both keys of the join table would be named after the same schema: for BlogPost each would be
  // `blog_post_id`. Only the side without `mappedBy` is reported.
  if (property.RelationKind() == Relation::kManyToMany && property.mapped_by.empty() &&
      property.target == schema_name) {
    findings.Add(fmt::format(
        "self-referencing ManyToMany on `{}` is not supported by the auto-pivot path (both sides would name their "
        "FK column `{}_id`). Model the relation with an explicit join schema: `kind: object` `{}Follow` with two "
        "ManyToOne associations to {} under different property names (e.g. `follower` and `followed`).",
        property_name, naming::ToSnakeCase(schema_name), schema_name, schema_name));
  }
  if (!property.pivot_fields.empty()) {
    // The removed key is still recognised so that the message can name the schema file to move its
    // entries to; PivotSchemaName() works out that name.
    findings.Add(fmt::format(
        "'pivotFields' was removed in v5.0.0. Move every entry under `properties:` of the explicit pivot schema "
        "`{}` (auto-created next to {}.yaml on the next `plivex generate`), then delete the `pivotFields:` block "
        "from this association.",
        PivotSchemaName(schema_name, property.target), schema_name));
  }
  if (!property.pivot_id.empty()) {
    findings.Add(
        "'pivotId' was removed in v5.0.0. The pivot schema's own `options.id` controls the join table's primary "
        "key; remove `pivotId:` from this association.");
  }
  if (!property.targets.empty() && property.RelationKind() != Relation::kMorphTo) {
    findings.Add(fmt::format("'targets' has no effect on {} relation (only MorphTo)", relation));
  }
}

void CheckOrderBy(const Context& ctx, const schema::PropertyDefinition& property, PropertyFindings& findings) {
  if (property.order_by.empty()) return;
  const std::string& relation = property.relation;
  if (!RulesOfRelation(property.RelationKind()).ordered) {
    findings.Add(fmt::format(
        "'orderBy' has no effect on {} relation (only OneToMany, ManyToMany, MorphMany, MorphToMany)", relation));
    // The items are not looked at, as faults inside a list without effect would only add noise.
    return;
  }
  // Only a one-to-many target holds the ordered columns itself; a join
  // table's columns are not known here.
  const bool columns_on_target =
      property.RelationKind() == Relation::kOneToMany || property.RelationKind() == Relation::kMorphMany;
  // Null for a missing target, which CheckTargets() reports; the column test is then skipped,
  // while directions are still checked.
  const schema::LoadedSchema* target = ctx.FindSchema(property.target);
  for (std::size_t i = 0; i < property.order_by.size(); ++i) {
    const schema::OrderByItem& item = property.order_by[i];
    if (item.column.empty()) {
      findings.Add(fmt::format("orderBy[{}]: 'column' is required", i));
      // Without a column the item's direction is not checked either. The item still counts, so the
      // next one is reported with its true zero-based index.
      continue;
    }
    if (!ValidOrderDirection(item.direction)) {
      findings.Add(fmt::format("orderBy[{}]: invalid direction {} (must be 'asc' or 'desc')", i,
                               Quote(item.direction)));
    }
    // Not an alternative to the direction test: one item can get both findings, direction first.
    if (columns_on_target && target != nullptr && !SchemaHasColumn(target, item.column)) {
      findings.Add(fmt::format("orderBy[{}]: column {} does not exist on target schema {}", i, Quote(item.column),
                               Quote(property.target)));
    }
  }
}

}  // namespace

void CheckAssociation(const Context& ctx, std::string_view schema_name, std::string_view property_name,
                      const schema::PropertyDefinition& property, std::vector<ValidationError>& out) {
  PropertyFindings findings(schema_name, property_name, out);
  // The two early returns keep an absent or unknown relation to a single finding, since the other
  // rules depend on which relation it is.
  if (property.relation.empty()) {
    findings.Add("association must have 'relation'");
    return;
  }
  if (property.RelationKind() == Relation::kOther) {
    findings.Add(fmt::format("unknown relation {}", Quote(property.relation)));
    return;
  }
  // The order is visible to callers, as findings are appended in turn; the tests compare whole
  // lists, so moving a call changes their expectations.
  CheckTargets(ctx, property, findings);
  CheckMorph(ctx, property, findings);
  CheckReferentialActions(property, findings);
  CheckReferencedIds(ctx, schema_name, property, findings);
  CheckJoinShape(schema_name, property_name, property, findings);
  CheckOrderBy(ctx, property, findings);
}

// The context is unnamed because nothing is looked up: the ordering concerns the columns of the
// schema itself.
void CheckDefaultOrder(const Context&, std::string_view schema_name, const schema::LoadedSchema& schema,
                       std::vector<ValidationError>& out) {
  if (!schema.options || schema.options->default_order.empty()) return;
  // The empty property name makes the findings carry the schema alone, as in `[Post]`.
  PropertyFindings findings(schema_name, "", out);
  const schema::OrderByList& items = schema.options->default_order;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const schema::OrderByItem& item = items[i];
    if (item.column.empty()) {
      findings.Add(fmt::format("options.defaultOrder[{}]: 'column' is required", i));
      continue;
    }
    if (!ValidOrderDirection(item.direction)) {
      findings.Add(fmt::format("options.defaultOrder[{}]: invalid direction {} (must be 'asc' or 'desc')", i,
                               Quote(item.direction)));
    }
    if (!SchemaHasColumn(&schema, item.column)) {
      findings.Add(
          fmt::format("options.defaultOrder[{}]: column {} does not exist on this schema", i, Quote(item.column)));
    }
  }
}

}  // namespace plivex::validation
