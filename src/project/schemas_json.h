#pragma once

#include <cstdio>
#include <span>
#include <string_view>

#include "base/error.h"
#include "compound/registry.h"
#include "config/config.h"
#include "schema/definition.h"

namespace plivex::project {

// Writes schemas.json (generator/jsonexport) at `path`, creating its
// directory, and prints "Schemas: <path>". The file is replaced atomically,
// so the Node tool never reads half a document. Errors:
// "creating directory: %w", "marshaling JSON: %w", "writing %s: %w".
Status WriteSchemasJSON(std::string_view path, const schema::SchemaCollection& schemas,
                        const config::PlivexConfig& cfg, const compound::Registry& registry,
                        std::span<const config::ResolvedPackage> packages, std::FILE* out);

}  // namespace plivex::project
