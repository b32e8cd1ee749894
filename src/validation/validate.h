#pragma once

// Validation of a schema collection for one database driver, and the checks
// of the project's audit settings. Validation does not fail: it returns every
// finding it has, and an empty list means valid.

#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "schema/definition.h"
#include "validation/context.h"

namespace plivex::validation {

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
// then the table names that two schemas share.
//
// Writes one thing: the parsed conditions of every policy of an object
// schema that has `when` texts, rebuilt from the texts on every run. Two
// runs over the same records, or a run beside a reader of their policies,
// must not overlap: see SharedCollection. Advisories that are not findings
// (the searchable hint) are written to `advisories`, a line each, in the
// collection's order; nothing goes to the process's own streams.
std::vector<ValidationError> ValidateSchemas(schema::SchemaCollection& schemas,
                                             const std::set<std::string>& custom_types, std::string_view dialect,
                                             const std::set<std::string>& compound_types, std::ostream& advisories);

// The project-level check of `audit.model` (defined in audit_rules.cpp).
// With a model: it must name an object schema marked authenticatable.
// Without one: a finding for a schema that switches an audit column on.
std::vector<ValidationError> ValidateAuditConfig(std::string_view model, const schema::SchemaCollection& schemas);

// The project-level check of `audit.log` and `audit.logRetention`, followed
// by ValidateAuditConfig's findings when the log is on (audit_rules.cpp).
std::vector<ValidationError> ValidateAuditLogConfig(std::string_view model, bool log, std::string_view retention,
                                                    const schema::SchemaCollection& schemas);

// A schema collection that several threads share (the MCP server, the GUI).
// Validation writes parsed policy conditions into the records, so every
// validation and every read of those records goes through the one mutex
// held here. Thread-safe.
class SharedCollection {
 public:
  SharedCollection() = default;
  explicit SharedCollection(schema::SchemaCollection schemas) : schemas_(std::move(schemas)) {}

  // A copy of the records, taken under the lock. A validation of the copy
  // (the MCP validate tool's) needs no further locking.
  schema::SchemaCollection Copy() const;
  void Replace(schema::SchemaCollection schemas);

  // ValidateSchemas over the shared records, under the lock.
  std::vector<ValidationError> Validate(const std::set<std::string>& custom_types, std::string_view dialect,
                                        const std::set<std::string>& compound_types, std::ostream& advisories);

  // Calls `read` with the records under the lock and returns its result.
  template <typename Fn>
  decltype(auto) Read(Fn&& read) const {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(read)(std::as_const(schemas_));
  }

 private:
  mutable std::mutex mutex_;
  schema::SchemaCollection schemas_;
};

}  // namespace plivex::validation
