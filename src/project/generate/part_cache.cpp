#include "project/generate/part_cache.h"

#include "base/fs.h"
#include "base/path.h"

namespace plivex::project {
namespace {

// The largest cache file read: the parts of all.sql for three dialects, the
// Go migrations and the Prisma schema of a very large project.
constexpr std::size_t kPartCacheLimit = std::size_t{1} << 30;

std::string CacheDir(std::string_view lock_path) { return Join({Dir(lock_path), "cache"}); }

}  // namespace

std::string PartCachePath(std::string_view lock_path) { return Join({CacheDir(lock_path), "parts"}); }

std::unique_ptr<generator::PartCache> ReadPartCache(std::string_view lock_path, bool fresh) {
  auto parts = std::make_unique<generator::PartCache>();
  if (fresh) return parts;
  const std::string path = PartCachePath(lock_path);
  if (!CheckStaysInside(".", path, "the part cache", PathRole::kFile)) return parts;
  if (Result<std::string> bytes = ReadRegularFile(path, kPartCacheLimit)) generator::PartCache::Parse(*bytes, *parts);
  return parts;
}

void WritePartCache(const generator::PartCache& parts, std::string_view lock_path) {
  const std::string dir = CacheDir(lock_path);
  if (!CheckStaysInside(".", dir, "the part cache")) return;
  if (!MkdirAll(dir)) return;
  // The cache holds nothing a teammate needs, and differs from run to run.
  const std::string ignore = Join({dir, ".gitignore"});
  if (!Lstat(ignore) && !AtomicWriteFile(ignore, "*\n", {.temp_pattern = ".plivex-tmp-*", .sync = false})) return;
  (void)AtomicWriteFile(PartCachePath(lock_path), parts.Serialize(),
                        {.temp_pattern = ".plivex-tmp-*", .sync = false});
}

}  // namespace plivex::project
