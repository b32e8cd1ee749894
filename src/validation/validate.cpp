/*
 * Runs the schema rules over a whole collection, or over one schema placed into it. Both entry
 * points pass the rules a Context that carries the inputs and the list advisories go to, while
 * findings travel as a separate argument. Checks of single schemas come before those that compare
 * schemas, and this call order sets the order of the findings.
 */
#include "validation/validate.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "base/parallel.h"
#include "validation/schema_rules.h"

namespace plivex::validation {

std::string AdvisoryLine(const ValidationError& advisory) { return fmt::format("  ⚠ {}", advisory.String()); }

Validation ValidateSchemas(const schema::SchemaCollection& schemas, const std::set<std::string>& custom_types,
                           std::string_view dialect, const std::set<std::string>& compound_types) {
  Validation validation;
  const Context ctx{schemas, custom_types, compound_types, dialect, validation.advisories};
  // Each schema's rules only read the others, so the schemas are checked on
  // a few threads; findings and advisories are then taken in the
  // collection's order, as one pass over it would give them.
  struct Checked {
    std::vector<ValidationError> findings;
    std::vector<ValidationError> advisories;
  };
  // ParallelFor hands out indexes, so the entries are listed first to be reached by position.
  std::vector<schema::SchemaCollection::const_iterator> entries;
  entries.reserve(schemas.size());
  for (auto entry = schemas.begin(); entry != schemas.end(); ++entry) entries.push_back(entry);
  // Sized up front: each index writes only its own slot, so the threads need no lock and no slot
  // moves.
  std::vector<Checked> checked(entries.size());
  ParallelFor(entries.size(), [&](std::size_t i) {
    const Context own{schemas, custom_types, compound_types, dialect, checked[i].advisories};
    CheckSchema(own, entries[i]->first, entries[i]->second, checked[i].findings);
  });
  for (Checked& one : checked) {
    std::ranges::move(one.advisories, std::back_inserter(validation.advisories));
    std::ranges::move(one.findings, std::back_inserter(validation.findings));
  }
  CheckCascadeCycles(ctx, validation.findings);
  CheckDuplicateTables(ctx, validation.findings);
  CheckDialectCharacters(ctx, validation.findings);
  return validation;
}

Validation ValidateSchema(const schema::SchemaCollection& schemas, std::string_view name,
                          const schema::LoadedSchema& schema, const std::set<std::string>& custom_types,
                          std::string_view dialect, const std::set<std::string>& compound_types) {
  Validation validation;
  // Rules that look up `name` meet the submitted schema, so a new Node may target Node itself.
  const SchemaSet set(schemas, std::string(name), schema);
  const Context ctx{set, custom_types, compound_types, dialect, validation.advisories};
  CheckSchema(ctx, name, schema, validation.findings);
  // With Hub and Spoke cascading to each other, submitting Spoke reports nothing: the cycle
  // belongs to Hub, first by name.
  CheckCascadeCyclesOf(ctx, name, validation.findings);
  CheckDuplicateTable(ctx, name, validation.findings);
  return validation;
}

}  // namespace plivex::validation
