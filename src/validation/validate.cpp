#include "validation/validate.h"

#include <iostream>

#include "validation/schema_rules.h"

namespace plivex::validation {

std::vector<ValidationError> ValidateSchemas(schema::SchemaCollection& schemas,
                                             const std::set<std::string>& custom_types, std::string_view dialect,
                                             const std::set<std::string>& compound_types) {
  return ValidateSchemas(schemas, custom_types, dialect, compound_types, std::cerr);
}

std::vector<ValidationError> ValidateSchemas(schema::SchemaCollection& schemas,
                                             const std::set<std::string>& custom_types, std::string_view dialect,
                                             const std::set<std::string>& compound_types, std::ostream& advisories) {
  const Context ctx{schemas, custom_types, compound_types, dialect, advisories};
  std::vector<ValidationError> findings;
  for (auto& [name, schema] : schemas) CheckSchema(ctx, name, schema, findings);
  CheckCascadeCycles(ctx, findings);
  CheckDuplicateTables(ctx, findings);
  return findings;
}

schema::SchemaCollection SharedCollection::Copy() const {
  std::lock_guard lock(mutex_);
  return schemas_;
}

void SharedCollection::Replace(schema::SchemaCollection schemas) {
  std::lock_guard lock(mutex_);
  schemas_ = std::move(schemas);
}

std::vector<ValidationError> SharedCollection::Validate(const std::set<std::string>& custom_types,
                                                        std::string_view dialect,
                                                        const std::set<std::string>& compound_types) {
  std::lock_guard lock(mutex_);
  return ValidateSchemas(schemas_, custom_types, dialect, compound_types);
}

}  // namespace plivex::validation
