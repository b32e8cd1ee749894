/*
 * Encodes the loaded schemas to JSON in memory, puts the bytes in place of the file at the given
 * path, and reports the path; the first step that fails ends the call.
 */
#include "project/schemas_json.h"

#include <string>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/path.h"
#include "generator/jsonexport/export.h"

namespace plivex::project {

Status WriteSchemasJSON(std::string_view path, const schema::SchemaCollection& schemas,
                        const config::PlivexConfig& cfg, const compound::Registry& registry,
                        std::span<const config::ResolvedPackage> packages, std::FILE* out) {
  // Comes before the encoding, so a failed encoding can still leave a new directory behind.
  if (Status made = MkdirAll(Dir(path)); !made) return Fail(Error::Wrap("creating directory", made.error()));
  Result<std::string> bytes = generator::jsonexport::Encode(generator::jsonexport::Build(schemas, cfg, registry, packages));
  if (!bytes) return Fail(Error::Wrap("marshaling JSON", bytes.error()));
  if (Status written = AtomicWriteFile(path, *bytes, {.mode = 0644}); !written) {
    return Fail(Error::Wrap(fmt::format("writing {}", path), written.error()));
  }
  // Reached only once the write succeeded, so a failed call prints nothing.
  fmt::print(out, "Schemas: {}\n", path);
  return {};
}

}  // namespace plivex::project
