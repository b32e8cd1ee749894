#include "validation/validate.h"

#include <algorithm>
#include <iterator>
#include <sstream>

#include "base/parallel.h"
#include "validation/schema_rules.h"

namespace plivex::validation {

std::vector<ValidationError> ValidateSchemas(schema::SchemaCollection& schemas,
                                             const std::set<std::string>& custom_types, std::string_view dialect,
                                             const std::set<std::string>& compound_types, std::ostream& advisories) {
  const Context ctx{schemas, custom_types, compound_types, dialect, advisories};
  // Each schema's rules read the others and write only into the schema
  // itself (its parsed policy conditions), so the schemas are checked on a
  // few threads; findings and advisories are then taken in the collection's
  // order, as one pass over it would give them.
  struct Checked {
    std::vector<ValidationError> findings;
    std::string advisories;
  };
  std::vector<schema::SchemaCollection::iterator> entries;
  entries.reserve(schemas.size());
  for (auto entry = schemas.begin(); entry != schemas.end(); ++entry) entries.push_back(entry);
  std::vector<Checked> checked(entries.size());
  ParallelFor(entries.size(), [&](std::size_t i) {
    std::ostringstream own_advisories;
    const Context own{schemas, custom_types, compound_types, dialect, own_advisories};
    CheckSchema(own, entries[i]->first, entries[i]->second, checked[i].findings);
    checked[i].advisories = std::move(own_advisories).str();
  });
  std::vector<ValidationError> findings;
  for (Checked& one : checked) {
    if (!one.advisories.empty()) advisories << one.advisories;
    std::ranges::move(one.findings, std::back_inserter(findings));
  }
  CheckCascadeCycles(ctx, findings);
  CheckDuplicateTables(ctx, findings);
  CheckDialectCharacters(ctx, findings);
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
                                                        const std::set<std::string>& compound_types,
                                                        std::ostream& advisories) {
  std::lock_guard lock(mutex_);
  return ValidateSchemas(schemas_, custom_types, dialect, compound_types, advisories);
}

}  // namespace plivex::validation
