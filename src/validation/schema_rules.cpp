/*
 * Checks one schema against its rules and appends each finding to the caller's list instead of
 * returning it, so a finding in one step does not keep the next from running. CheckSchema is the
 * entry: it looks at the name and the characters for every kind, ends early for an enum or
 * partial, adds CheckPivot for a pivot and leaves the rest to CheckBody. The order of the calls is
 * the order of the findings, which the tests compare exactly, so moving a step changes the output.
 */
#include "validation/schema_rules.h"

#include <string>

#include <fmt/format.h>

#include "base/format.h"

namespace plivex::validation {
namespace {

void CheckName(std::string_view schema_name, std::vector<ValidationError>& out) {
  if (Status valid = CheckSchemaName(schema_name); !valid) Add(out, schema_name, valid.error().message());
}

// Steps 3 to 11; an enum or partial schema never gets here.
void CheckBody(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
               std::vector<ValidationError>& out) {
  CheckPrimaryKey(ctx, schema_name, schema, out);
  CheckIndexes(ctx, schema_name, schema, out);
  for (const auto& [property_name, property] : schema.properties) {
    CheckProperty(ctx, schema_name, property_name, property, out);
  }
  CheckMorphColumnConflicts(ctx, schema_name, schema, out);
  CheckOptionColumnConflicts(ctx, schema_name, schema, out);
  CheckAuditOptions(ctx, schema_name, schema, out);
  CheckApiOptions(ctx, schema_name, schema, out);
  CheckDefaultOrder(ctx, schema_name, schema, out);
  // Pivots and unknown kinds reach this line too; their policies are passed over without a
  // finding.
  if (schema.Kind() == schema::SchemaKind::kObject && !schema.policies.empty()) CheckPolicies(ctx, schema_name, schema, out);
  CheckTableAndColumnNames(ctx, schema_name, schema, out);
}

}  // namespace

void CheckPivot(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                std::vector<ValidationError>& out) {
  const std::vector<std::string>& pivot_for = schema.pivot_for;
  // Ends the pivot rules only: CheckSchema goes on to CheckBody, so a pivot with one entry and a
  // bad primaryKey gets both findings.
  if (pivot_for.size() < 2) {
    Add(out, schema_name, "pivot schema must have 'pivotFor' with at least 2 schemas");
    return;
  }
  // Comes before the lookup of the entries, so [Tag, Tag] without a Tag schema gives this one
  // finding and not two missing targets as well.
  if (HasDuplicateStrings(pivot_for)) {
    Add(out, schema_name,
        fmt::format("pivot schema cannot reference the same schema twice (pivotFor: {}). Self-referencing "
                    "many-to-many needs distinct FK column names (e.g. follower_id / followed_id), which plivex "
                    "auto-pivot cannot derive. Model the relation explicitly: declare a regular `kind: object` "
                    "schema with two ManyToOne associations under different property names.",
                    FormatList(pivot_for)));
    return;
  }
  for (const std::string& entry : pivot_for) {
    if (!ctx.HasSchema(entry)) Add(out, schema_name, fmt::format("pivotFor target {} not found", Quote(entry)));
  }
  // The many-to-many rule below compares exactly one pair; with three or more entries only the
  // lookup above applies.
  if (pivot_for.size() != 2) return;
  const std::string& a = pivot_for[0];
  const std::string& b = pivot_for[1];
  const schema::LoadedSchema* schema_a = ctx.FindSchema(a);
  const schema::LoadedSchema* schema_b = ctx.FindSchema(b);
  // The loop above has already reported a missing side; without this return the next line would
  // dereference null.
  if (schema_a == nullptr || schema_b == nullptr) return;
  // One direction is enough, whichever side declares it.
  if (SchemaHasM2MTo(*schema_a, b) || SchemaHasM2MTo(*schema_b, a)) return;
  // The arguments run a, b, b, a: for [Post, Tag] the advice reads "target: Tag" to Post.
  Add(out, schema_name,
      fmt::format("pivot schema declares pivotFor: [{}, {}] but neither side has a `relation: ManyToMany` "
                  "association pointing to the other. Add `relation: ManyToMany, target: {}` to {} (or vice "
                  "versa), or remove this pivot schema.",
                  a, b, b, a));
}

void CheckSchema(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                 std::vector<ValidationError>& out) {
  CheckName(schema_name, out);
  CheckNameCharacters(schema_name, schema, out);
  const schema::SchemaKind kind = schema.Kind();
  if (kind == schema::SchemaKind::kEnum) {
    if (schema.values.empty()) Add(out, schema_name, "enum schema must have 'values'");
    return;
  }
  if (kind == schema::SchemaKind::kPartial) {
    if (schema.target.empty()) Add(out, schema_name, "partial schema must have 'target'");
    return;
  }
  if (kind == schema::SchemaKind::kPivot) CheckPivot(ctx, schema_name, schema, out);
  CheckBody(ctx, schema_name, schema, out);
}

}  // namespace plivex::validation
