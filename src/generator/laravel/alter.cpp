#include "generator/laravel/alter.h"

namespace plivex::generator::laravel {

// Not built yet: alter migrations are still to come, so a modified schema
// gets no file. The run still counts the alter timestamp it reserved.
std::optional<MigrationFile> RenderAlterMigration(const schema::LoadedSchema*, TableBlueprint,
                                                  const compound::Registry*, const std::vector<lock::SchemaChange>&,
                                                  std::string_view) {
  return std::nullopt;
}

}  // namespace plivex::generator::laravel
