#pragma once

// Validation of a schema collection for one database driver, and the checks
// of the project's audit settings. Validation does not fail: it returns every
// finding it has, and an empty list means valid.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "schema/definition.h"
#include "validation/context.h"

namespace plivex::validation {

// What a validation run finds: the findings, and the hints that are not
// findings (the searchable hint), each in the run's order.
struct Validation {
  std::vector<ValidationError> findings;
  std::vector<ValidationError> advisories;
};

// How the command line shows an advisory: "  ⚠ [schema.property] message".
std::string AdvisoryLine(const ValidationError& advisory);

// Runs every rule over every schema of the collection and then the
// cascade-cycle search over the whole collection. `dialect` is the
// connection's driver, normally after schema::NormalizeDriver; the rules
// read its engine through schema::EngineOfDriver, so every PostgreSQL
// spelling gets PostgreSQL's rules, and findings name it as given; `custom_types` are the type
// names that count as known besides the built-in ones; `compound_types` the
// types that expand into several columns (none when not given).
//
// Findings come per schema in the collection's order (byte order of the
// names), each schema's in the fixed step order, then the cascade cycles,
// then the table names that two schemas share. Advisories come in the
// collection's order. The collection is only read, so runs over one
// collection may overlap, and nothing goes to the process's own streams.
Validation ValidateSchemas(const schema::SchemaCollection& schemas, const std::set<std::string>& custom_types,
                           std::string_view dialect, const std::set<std::string>& compound_types);

// What ValidateSchemas finds on the schema named `name` when `schema` stands
// in the collection under that name (in place of the collection's schema of
// that name, if any): its findings and advisories alone, in the same order.
// The other schemas are read where they stand, not checked themselves, so
// a run costs about what checking the one schema does.
Validation ValidateSchema(const schema::SchemaCollection& schemas, std::string_view name,
                          const schema::LoadedSchema& schema, const std::set<std::string>& custom_types,
                          std::string_view dialect, const std::set<std::string>& compound_types);

// The project-level check of `audit.model` (defined in audit_rules.cpp).
// With a model: it must name an object schema marked authenticatable.
// Without one: a finding for a schema that switches an audit column on.
std::vector<ValidationError> ValidateAuditConfig(std::string_view model, const schema::SchemaCollection& schemas);

// The project-level check of `audit.log` and `audit.logRetention`, followed
// by ValidateAuditConfig's findings when the log is on (audit_rules.cpp).
std::vector<ValidationError> ValidateAuditLogConfig(std::string_view model, bool log, std::string_view retention,
                                                    const schema::SchemaCollection& schemas);

}  // namespace plivex::validation
