/*
 * Turns one submitted text into a checked schema: the decoded definition is placed in the result,
 * its connection selects the SQL dialect, and what the validator finds for that dialect is moved
 * in beside it.
 */
#include "project/service/validate_text.h"

#include <optional>
#include <string>
#include <utility>

#include "schema/rules.h"
#include "validation/validate.h"

namespace plivex::project {

Result<TextValidation> ValidateSchemaText(const schema::SchemaCollection& schemas, const config::PlivexConfig& config,
                                          const compound::Registry& registry, std::string_view text,
                                          std::string_view name) {
  Result<schema::SchemaDefinition> decoded = schema::DecodeSchema(text);
  if (!decoded) return Fail(Error::WithCause(decoded.error().message(), decoded.error(), ErrorKind::kInvalid));
  TextValidation result{.name = name.empty() ? std::string("Untitled") : std::string(name)};
  schema::LoadedSchema& submitted = result.checked;
  // Moves in the definition part only; the name and the two paths are set afterwards, the paths to
  // a marker because no file stands behind the text.
  static_cast<schema::SchemaDefinition&>(submitted) = std::move(*decoded);
  submitted.name = result.name;
  submitted.file_path = "<validation>";
  submitted.relative_path = "<validation>";
  const std::string_view connection = schema::EffectiveConnection(submitted, config.default_connection);
  const std::optional<config::ConnectionConfig> settings = config.GetConnection(connection);
  // A connection the configuration does not list has no settings, so the default driver decides
  // instead of an error.
  const std::string dialect = settings ? schema::NormalizeDriver(settings->driver) : config.DefaultDriver();
  validation::Validation checked = validation::ValidateSchema(schemas, result.name, submitted, registry.TypeNames(),
                                                              dialect, registry.CompoundTypeNames());
  result.findings = std::move(checked.findings);
  result.advisories = std::move(checked.advisories);
  return result;
}

}  // namespace plivex::project
