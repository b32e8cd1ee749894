#pragma once

// What every rule of a validation run shares: the finding record, the
// per-run context, the constant tables of the rules and the small helpers
// several rule groups use.
//
// Rule groups and their entry functions. Each appends its findings to `out`
// in its own step order; none stops the run.
//
//   validate.cpp           ValidateSchemas: every schema, then the cascade cycles;
//                          ValidateSchema: one schema among the others
//   schema_rules.cpp       (frame)  name, kind and pivot rules, the step order
//   primary_key_rules.cpp           CheckPrimaryKey            step 3
//   index_rules.cpp                 CheckIndexes               step 4
//                                   CheckIndexTypesOnEngine    last check of each property
//   property_rules.cpp              CheckProperty              step 5, once per property;
//                                     calls, in this order, CheckAssociation
//                                     (association types only), CheckDefault,
//                                     CheckRules, the engine's Point check and
//                                     CheckIndexTypesOnEngine
//   association_rules.cpp           CheckAssociation (ends with its orderBy check),
//                                   CheckDefaultOrder          step 9
//   default_rules.cpp               CheckDefault
//   rule_checks.cpp                 CheckRules
//   audit_rules.cpp                 CheckMorphColumnConflicts  step 6
//                                   CheckOptionColumnConflicts after step 6
//                                   CheckAuditOptions          step 7
//                                   CheckApiOptions            step 8
//                                   ValidateAuditConfig, ValidateAuditLogConfig (validate.h)
//   policy_rules.cpp                CheckPolicies              step 10
//   table_rules.cpp                 CheckNameCharacters        first of every schema, any kind
//                                   CheckTableAndColumnNames   step 11
//   cascade.cpp                     CheckCascadeCycles         once per run, after every schema
//                                   (CheckCascadeCyclesOf when a run checks one schema)
//   table_rules.cpp                 CheckDuplicateTables       once per run, after the cycles
//                                   (CheckDuplicateTable when a run checks one schema)
//                                   CheckDialectCharacters     once per run, last
//
// The functions that the frame calls are declared at the end of this file;
// the rest are local to their group's files.
//
// "Property-map order" is the iteration order of `properties` (byte order of
// the names) everywhere, so that findings come out the same on every run.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "dialect/dialect.h"
#include "schema/definition.h"
#include "schema/vocabulary.h"

namespace plivex::validation {

// One finding. `schema` is the name under which the schema stands in the
// collection (empty only for project-level audit findings); `property` is
// empty when the finding concerns the schema as a whole.
struct ValidationError {
  std::string schema;
  std::string property;
  std::string message;

  // "[schema.property] message", or "[schema] message" without a property.
  std::string String() const;

  friend bool operator==(const ValidationError&, const ValidationError&) = default;
  friend auto operator<=>(const ValidationError&, const ValidationError&) = default;
};

// The schemas a run checks against: a collection, or a collection with one
// schema standing in it under a name, in place of the collection's schema of
// that name when it has one. Neither is copied: the set borrows both for its
// length.
class SchemaSet {
 public:
  // Implicit, so that a collection can be given wherever a set is asked for.
  SchemaSet(const schema::SchemaCollection& schemas) : schemas_(&schemas) {}  // NOLINT(google-explicit-constructor)
  SchemaSet(const schema::SchemaCollection& schemas, std::string name, const schema::LoadedSchema& standing_in)
      : schemas_(&schemas), name_(std::move(name)), standing_in_(&standing_in) {}

  // Null when the set has no schema of that name.
  const schema::LoadedSchema* Find(std::string_view name) const;

  // Calls visit(name, schema) for every schema, in byte order of the names.
  // The name lives as long as the set.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    auto entry = schemas_->begin();
    if (standing_in_ != nullptr) {
      const auto place = schemas_->lower_bound(name_);
      for (; entry != place; ++entry) visit(entry->first, entry->second);
      visit(name_, *standing_in_);
      if (entry != schemas_->end() && entry->first == name_) ++entry;
    }
    for (; entry != schemas_->end(); ++entry) visit(entry->first, entry->second);
  }

 private:
  const schema::SchemaCollection* schemas_;
  std::string name_;
  const schema::LoadedSchema* standing_in_ = nullptr;
};

// The inputs of one validation run, borrowed for its length. Rules read the
// schemas only.
struct Context {
  SchemaSet schemas;
  // Type names that count as known besides BuiltInTypes (compound and simple
  // types of the registry).
  const std::set<std::string>& custom_types;
  // The compound type names alone: types that expand into several columns.
  const std::set<std::string>& compound_types;
  // The connection's driver, normally after schema::NormalizeDriver:
  // "mysql", "pgsql", "sqlite" or any other text. Findings name it as it
  // stands; rules that differ by engine ask Engine().
  std::string_view dialect;
  // Where hints that are not findings go (the searchable hint); the run
  // hands them to its caller beside the findings.
  std::vector<ValidationError>& advisories;

  // Null when the run's schemas have none of that name.
  const schema::LoadedSchema* FindSchema(std::string_view name) const { return schemas.Find(name); }
  bool HasSchema(std::string_view name) const { return FindSchema(name) != nullptr; }
  bool IsCustomType(std::string_view type) const;
  bool IsCompoundType(std::string_view type) const;
  // The engine the driver names; rules that differ by engine ask this.
  schema::Engine Engine() const { return schema::EngineOfDriver(dialect); }
  // What that engine takes; rules that differ by engine ask this rather
  // than which engine it is.
  const dialect::EngineRules& Rules() const { return dialect::RulesOf(Engine()); }
};

// ---- Constant tables ---------------------------------------------------------
// Membership is an exact, case-sensitive comparison of the whole text.

using NameTable = std::span<const std::string_view>;

inline constexpr std::array<std::string_view, 6> kValidPolicyActions = {"view", "list",   "create",
                                                                        "edit", "delete", "*"};
// Columns every schema may have, whatever its options switch off: the
// generators may add them, so an ordering on one is never a typo, and the
// audit log knows them on every schema.
inline constexpr std::array<std::string_view, 7> kSystemColumns = {
    "id", "created_at", "updated_at", "deleted_at", "created_by_id", "updated_by_id", "deleted_by_id"};
inline constexpr std::array<std::string_view, 5> kValidApiActions = {"index", "store", "show", "update",
                                                                    "destroy"};

// Whether the table holds exactly this text.
bool Contains(NameTable table, std::string_view text);

// What a `default` of a type must be.
enum class DefaultForm : std::uint8_t {
  kNone,     // anything: not checked
  kText,     // a string
  kInteger,  // a whole number
  kNumber,   // a finite number
  kBoolean,  // true, false, 0, 1 or their texts
  kEnumMember,
  kJson,  // anything with a JSON form
};

// What a property of a type may carry besides its type; decided for each
// type in one place.
struct TypeRules {
  DefaultForm default_form = DefaultForm::kNone;
  bool length = false;
  bool is_unsigned = false;
  bool use_current = false;  // useCurrent, useCurrentOnUpdate
  bool translatable = false;
  bool long_text = false;  // LIKE searches scan long values
  bool string_rules = false;
  bool numeric_rules = false;
  bool array_rules = false;
};

TypeRules RulesOfType(schema::PropertyType type);

// The schema-name pattern ^[A-Za-z][A-Za-z0-9_]*$, matched against the whole
// text (a trailing line break does not match).
bool IsValidSchemaName(std::string_view name);
// The same rule as validation words a name it refuses, for those that make a
// schema before validation sees it (`add schema`): kind kInvalid, "schema
// name %q is not a valid identifier (must start with a letter and contain
// only letters, digits, and underscores). Generated PHP / TS class names
// would be syntactically invalid."
Status CheckSchemaName(std::string_view name);
// The retention pattern ^[0-9]+[dwmy]$, matched the same way.
bool IsValidRetention(std::string_view retention);

// ---- Shared helpers ----------------------------------------------------------

// Whether an optional switch is given and on.
inline bool On(const std::optional<bool>& flag) { return flag.value_or(false); }

// Appends a finding; without a property it concerns the schema as a whole.
inline void Add(std::vector<ValidationError>& out, std::string_view schema_name, std::string message,
                std::string_view property = {}) {
  out.push_back({std::string(schema_name), std::string(property), std::move(message)});
}

// The column form of a property name as validation derives it: each ASCII
// capital becomes "_" and its lower-case letter (no "_" before the first
// character); everything else, non-ASCII included, is copied. No acronym
// handling: UserID gives user_i_d.
std::string ToSnakeCase(std::string_view name);

// Whether some text occurs twice in the list.
bool HasDuplicateStrings(std::span<const std::string> items);

// Whether the schema has an Association property with relation ManyToMany
// whose target is exactly `target`.
bool SchemaHasM2MTo(const schema::SchemaDefinition& schema, std::string_view target);

// ---- Rule-group entry points called by the frame -----------------------------
// `schema_name` is the schema's key in the collection; every finding carries
// it as ValidationError::schema.

// Step 3 (primary_key_rules.cpp).
void CheckPrimaryKey(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                     std::vector<ValidationError>& out);
// Step 4 (index_rules.cpp).
void CheckIndexes(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                  std::vector<ValidationError>& out);
// The index types the engine lacks (fulltext and spatial on SQLite), the
// last check of each property (index_rules.cpp); called by CheckProperty.
void CheckIndexTypesOnEngine(const Context& ctx, std::string_view schema_name, std::string_view property_name,
                        std::vector<ValidationError>& out);
// Step 5, once per property in property-map order (property_rules.cpp).
// Every finding carries the property name.
void CheckProperty(const Context& ctx, std::string_view schema_name, std::string_view property_name,
                   const schema::PropertyDefinition& property, std::vector<ValidationError>& out);
// Step 6 (audit_rules.cpp).
void CheckMorphColumnConflicts(const Context& ctx, std::string_view schema_name,
                               const schema::LoadedSchema& schema, std::vector<ValidationError>& out);
// After step 6 (audit_rules.cpp): a property whose column timestamps,
// softDelete or nestedSet also makes.
void CheckOptionColumnConflicts(const Context& ctx, std::string_view schema_name,
                                const schema::LoadedSchema& schema, std::vector<ValidationError>& out);
// Step 7 (audit_rules.cpp).
void CheckAuditOptions(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                       std::vector<ValidationError>& out);
// Step 8 (audit_rules.cpp).
void CheckApiOptions(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                     std::vector<ValidationError>& out);
// Step 9 (association_rules.cpp).
void CheckDefaultOrder(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                       std::vector<ValidationError>& out);
// Step 10, only for kind "object" with at least one policy (policy_rules.cpp).
// Parses each condition text for its checks; the schema keeps its texts alone.
void CheckPolicies(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                   std::vector<ValidationError>& out);
// After every schema, once per run (cascade.cpp).
void CheckCascadeCycles(const Context& ctx, std::vector<ValidationError>& out);
// CheckCascadeCycles' findings on one schema of the run alone, for a run
// that checks that schema only (cascade.cpp). The search stops after as many
// cycles as the whole one does, counted on this schema alone.
void CheckCascadeCyclesOf(const Context& ctx, std::string_view schema_name, std::vector<ValidationError>& out);
// Step 11, last of each schema with a body (table_rules.cpp): a table name
// that cannot name a file, and two properties that map to one column.
void CheckTableAndColumnNames(const Context& ctx, std::string_view schema_name, const schema::LoadedSchema& schema,
                              std::vector<ValidationError>& out);
// First of every schema, whatever its kind (table_rules.cpp): a control
// character in a name that generated text holds (table, property, index,
// enum value, join table, morph name).
void CheckNameCharacters(std::string_view schema_name, const schema::LoadedSchema& schema,
                         std::vector<ValidationError>& out);
// Once per run, last (table_rules.cpp): a control character in the driver,
// reported without a schema.
void CheckDialectCharacters(const Context& ctx, std::vector<ValidationError>& out);
// After the cascade cycles, once per run (table_rules.cpp): a table name
// that two or more schemas of the run use, reported on each of them.
void CheckDuplicateTables(const Context& ctx, std::vector<ValidationError>& out);
// CheckDuplicateTables' finding on one schema of the run alone, for a run
// that checks that schema only (table_rules.cpp).
void CheckDuplicateTable(const Context& ctx, std::string_view schema_name, std::vector<ValidationError>& out);

}  // namespace plivex::validation
