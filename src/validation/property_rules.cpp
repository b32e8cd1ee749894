/*
 * Checks a single property definition and reports attributes that are invalid, contradictory or
 * without effect on its type. CheckProperty is the entry point: it rejects a missing type, then
 * runs the helpers for generated columns, enums, column attributes, files, translation and key
 * flags, and calls the association, default, rule and index checks. The helpers write through a
 * PropertyFindings built on the same out list that those other checks receive. The advice on slow
 * searches goes to ctx.advisories instead.
 */
#include "validation/property_rules.h"

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "base/format.h"
#include "base/unicode.h"
#include "validation/association_rules.h"
#include "validation/default_rules.h"
#include "validation/rule_checks.h"

namespace plivex::validation {
namespace {

using schema::PropertyDefinition;
using schema::PropertyType;

// These stand in when a Decimal gives only one of the two values. A scale of 9 alone is compared
// as 8 < 9 and reported, and so is a precision of 1 alone, as 1 < 2; the message marks the value
// that came from here as the default.
constexpr std::int64_t kDefaultDecimalPrecision = 8;
constexpr std::int64_t kDefaultDecimalScale = 2;

// Applies only when storedAs is given, even as an empty text. The checks are independent, so a
// blank expression on a File property with a default gives three findings.
void CheckGeneratedColumn(const Context& ctx, const PropertyDefinition& p, PropertyFindings& findings) {
  if (!p.stored_as) return;
  if (TrimSpace(*p.stored_as).empty()) findings.Add("'storedAs' must be a non-empty SQL expression");
  if (p.Type() == PropertyType::kAssociation || p.Type() == PropertyType::kFile || ctx.IsCustomType(p.type)) {
    findings.Add(fmt::format("'storedAs' is only supported on scalar database columns (got {})", Quote(p.type)));
  }
  if (On(p.fillable)) findings.Add("'storedAs' columns are database-generated and cannot set 'fillable: true'");
  if (!p.default_value.is_null()) findings.Add("'storedAs' and 'default' cannot be used together");
  if (On(p.translatable)) findings.Add("'storedAs' columns cannot be translatable");
}

void CheckEnums(const Context& ctx, const PropertyDefinition& p, PropertyFindings& findings) {
  if (p.Type() == PropertyType::kEnum && schema::IsEmpty(p.enum_field)) {
    findings.Add("enum type must have 'enum' values");
  }
  if (p.Type() != PropertyType::kEnumRef) return;
  // The empty case comes first because the next branch dereferences enum_field. A value that is
  // not a reference by name passes without a schema lookup.
  if (schema::IsEmpty(p.enum_field)) {
    findings.Add("enumRef type must reference an enum");
  } else if (p.enum_field->is_ref && !ctx.HasSchema(p.enum_field->string_ref)) {
    findings.Add(fmt::format("enumRef target {} not found", Quote(p.enum_field->string_ref)));
  }
}

// An attribute that only some types use: naming it elsewhere is a mistake
// worth reporting, since it would be dropped silently.
void NoEffect(PropertyFindings& findings, bool given, std::string_view attribute, std::string_view type,
              std::string_view only) {
  if (!given) return;
  findings.Add(fmt::format("'{}' has no effect on type {} (only {})", attribute, Quote(type), only));
}

// Whether an attribute fits the type and whether its value is in range are separate questions. A
// length of 0 on an Int property therefore gives two findings, one for having no effect and one
// for not being positive.
void CheckColumnAttributes(const PropertyDefinition& p, PropertyFindings& findings) {
  const std::string& type = p.type;
  const TypeRules rules = RulesOfType(p.Type());
  const bool decimal = p.Type() == PropertyType::kDecimal;
  const bool file = p.Type() == PropertyType::kFile;
  NoEffect(findings, p.length && !rules.length, "length", type, "String, Email, Password, Binary");
  if (p.length && *p.length < 1) findings.Add(fmt::format("'length' must be positive (got {})", *p.length));
  NoEffect(findings, p.is_unsigned && !rules.is_unsigned, "unsigned", type, "TinyInt, Int, BigInt");
  NoEffect(findings, p.precision && !decimal, "precision", type, "Decimal");
  NoEffect(findings, p.scale && !decimal, "scale", type, "Decimal");
  if (p.precision && *p.precision < 1) {
    findings.Add(fmt::format("'precision' must be positive (got {})", *p.precision));
  }
  if (p.scale && *p.scale < 0) findings.Add(fmt::format("'scale' must be non-negative (got {})", *p.scale));
  // The generators write DECIMAL(8, 2) for what is not given, and no engine
  // takes a scale above the precision.
  if (decimal && (p.precision || p.scale)) {
    const std::int64_t precision = p.precision.value_or(kDefaultDecimalPrecision);
    const std::int64_t scale = p.scale.value_or(kDefaultDecimalScale);
    // Values already reported as out of range are left out of the comparison. A precision of 0
    // with a scale of 2 gives the finding about a positive precision and not this one as well.
    if (precision >= 1 && scale >= 0 && precision < scale) {
      findings.Add(fmt::format("'precision' ({}{}) must be >= 'scale' ({}{})", precision,
                               p.precision ? "" : ", the default", scale, p.scale ? "" : ", the default"));
    }
  }
  NoEffect(findings, p.use_current && !rules.use_current, "useCurrent", type, "Timestamp, DateTime");
  NoEffect(findings, p.use_current_on_update && !rules.use_current, "useCurrentOnUpdate", type, "Timestamp, DateTime");
  NoEffect(findings, p.enum_field && rules.default_form != DefaultForm::kEnumMember, "enum", type, "Enum, EnumRef");
  NoEffect(findings, p.max_files && !file, "maxFiles", type, "File");
  NoEffect(findings, p.max_size && !file, "maxSize", type, "File");
  NoEffect(findings, !p.accept.empty() && !file, "accept", type, "File");
  NoEffect(findings, !p.collection.empty() && !file, "collection", type, "File");
}

// Added to ctx.advisories and not to the findings, so a searchable long text does not count as an
// error in out.
void AddSearchableAdvisory(const Context& ctx, std::string_view schema_name, std::string_view property_name,
                           const PropertyDefinition& p) {
  if (!On(p.searchable) || !RulesOfType(p.Type()).long_text) return;
  Add(ctx.advisories, schema_name,
      fmt::format("'searchable' on {} type may cause slow LIKE queries — consider fulltext index or Scout",
                  Quote(p.type)),
      property_name);
}

// The limits are checked whatever the type is. On a type other than File, a maxFiles of 0 is
// reported here in addition to the no-effect finding from CheckColumnAttributes.
void CheckFileLimitsAndTranslation(const PropertyDefinition& p, PropertyFindings& findings) {
  if (p.max_files && *p.max_files < 1) {
    findings.Add(fmt::format("'maxFiles' must be positive (got {})", *p.max_files));
  }
  if (p.max_size && *p.max_size < 1) findings.Add(fmt::format("'maxSize' must be positive (got {})", *p.max_size));
  if (On(p.translatable) && !RulesOfType(p.Type()).translatable) {
    findings.Add(fmt::format(
        "'translatable' is not supported on type {} (only String, Text, MediumText, LongText, Email, EnumRef, Json)",
        Quote(p.type)));
  }
}

// Meant for properties that are not associations: it does not test the type itself, so calling it
// for an Association would report its own relation and target.
void CheckAssociationOnlyAttributes(const PropertyDefinition& p, PropertyFindings& findings) {
  NoEffect(findings, !p.relation.empty(), "relation", p.type, "Association");
  NoEffect(findings, !p.target.empty(), "target", p.type, "Association");
  NoEffect(findings, !p.targets.empty(), "targets", p.type, "Association");
}

// A unique flag is accepted on a to-one association and reported on the other relations. A primary
// flag is refused on an association whatever its relation.
void CheckKeyFlags(const PropertyDefinition& p, PropertyFindings& findings) {
  const bool association = p.Type() == PropertyType::kAssociation;
  const bool to_one =
      p.RelationKind() == schema::Relation::kManyToOne || p.RelationKind() == schema::Relation::kOneToOne;
  if (p.IsPrimary() && p.IsNullable()) findings.Add("'primary: true' and 'nullable: true' cannot be used together");
  if (p.IsUnique() && association && !to_one) {
    findings.Add(fmt::format("'unique' has no effect on {} relation (only ManyToOne, OneToOne)", p.relation));
  }
  if (p.IsPrimary() && association) findings.Add("'primary: true' cannot be used on Association type");
}

}  // namespace

// Findings land in out in the order of the calls below, because the helpers and the separate
// checks add to the same list.
void CheckProperty(const Context& ctx, std::string_view schema_name, std::string_view property_name,
                   const PropertyDefinition& property, std::vector<ValidationError>& out) {
  PropertyFindings findings(schema_name, property_name, out);
  const std::string& type = property.type;
  // Without a type the later checks have nothing to judge by, so this is the one case that ends
  // early. An unknown type is reported and the checks go on, which can add further findings for
  // the same property.
  if (type.empty()) {
    findings.Add("property must have 'type'");
    return;
  }
  if (!schema::BuiltInTypes().contains(type) && !ctx.IsCustomType(type)) {
    findings.Add(fmt::format("unknown type {}", Quote(type)));
  }
  CheckGeneratedColumn(ctx, property, findings);
  CheckEnums(ctx, property, findings);
  CheckColumnAttributes(property, findings);
  AddSearchableAdvisory(ctx, schema_name, property_name, property);
  CheckFileLimitsAndTranslation(property, findings);
  // The two branches exclude each other: an Association has its relation and target examined,
  // while on another type their mere presence is reported.
  if (property.Type() == PropertyType::kAssociation) {
    CheckAssociation(ctx, schema_name, property_name, property, out);
  } else {
    CheckAssociationOnlyAttributes(property, findings);
  }
  CheckKeyFlags(property, findings);
  CheckDefault(ctx, schema_name, property_name, property, out);
  CheckRules(schema_name, property_name, property, out);
  // Depends on the engine: a Point property passes wherever the engine's rules allow point
  // columns.
  if (!ctx.Rules().point_columns && property.Type() == PropertyType::kPoint) {
    findings.Add("Point type is not supported on SQLite");
  }
  CheckIndexTypesOnEngine(ctx, schema_name, property_name, out);
}

}  // namespace plivex::validation
