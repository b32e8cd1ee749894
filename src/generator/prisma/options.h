#pragma once

#include <string>
#include <vector>

namespace plivex::generator::prisma {

// The settings of one Prisma target. Empty texts take the defaults when the
// file is generated ("mysql", "DATABASE_URL", "prisma-client-js", "native",
// "deletedAt", "sidecar"); the caller's record is never changed. Every
// comparison with these words is exact.
struct PrismaGenerateOptions {
  std::string provider = {};
  std::string url_env = {};
  std::string generator = {};
  std::vector<std::string> preview_features = {};
  // "native": enum blocks and enum-typed fields; "string": neither, enum
  // fields are String; anything else: blocks, but String fields.
  std::string enum_strategy = {};
  // "deletedAt": soft-deleting schemas get the deletedAt field.
  std::string soft_delete = {};
  // "sidecar": translatable properties get a translation model.
  std::string translatable = {};
  // The project's locale codes; no output depends on them.
  std::vector<std::string> locales = {};
};

}  // namespace plivex::generator::prisma
