#include "project/generate/part_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.h"
#include "base/path.h"

namespace plivex::project {
namespace {

// The largest cache file read, as for the lock: about 31 MB hold the parts
// of three all.sql files and three Go targets' migrations at 5,000 schemas.
// A larger file is not read, and the parts are rendered.
constexpr std::size_t kPartCacheLimit = std::size_t{256} << 20;

std::string CacheDir(std::string_view lock_path) { return Join({Dir(lock_path), "cache"}); }

}  // namespace

std::string PartCachePath(std::string_view lock_path) { return Join({CacheDir(lock_path), "parts"}); }

std::unique_ptr<generator::PartCache> ReadPartCache(std::string_view lock_path, bool fresh) {
  auto parts = std::make_unique<generator::PartCache>();
  const std::string path = PartCachePath(lock_path);
  Result<std::string> bytes = Fail("none read");
  if (!fresh && CheckStaysInside(".", path, "the part cache", PathRole::kFile)) {
    bytes = ReadRegularFile(path, kPartCacheLimit);
  }
  // Without a file to add to, the next one is written whole.
  parts->Read(bytes ? std::move(*bytes) : std::string());
  return parts;
}

void WritePartCache(const generator::PartCache& parts, std::string_view lock_path) {
  const std::string dir = CacheDir(lock_path);
  if (!CheckStaysInside(".", dir, "the part cache")) return;
  if (!MkdirAll(dir)) return;
  // The cache holds nothing a teammate needs, and differs from run to run.
  const std::string ignore = Join({dir, ".gitignore"});
  if (!Lstat(ignore) && !AtomicWriteFile(ignore, "*\n", {.temp_pattern = ".plivex-tmp-*", .sync = false})) return;
  const std::string path = PartCachePath(lock_path);
  if (parts.Damaged() || parts.WorthRewriting()) {
    (void)AtomicWriteFile(path, parts.Serialize(), {.temp_pattern = ".plivex-tmp-*", .sync = false});
    return;
  }
  if (!parts.Grew()) return;
  // An edit adds a few parts: they go at the end of the file, which a
  // later reader takes over the earlier entries of the same key. A file
  // that is no longer a regular file of its own is left alone.
  const std::string added = parts.Appended();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string_view rest = added;
    while (!rest.empty()) {
      const ssize_t wrote = ::write(fd, rest.data(), rest.size());
      if (wrote <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
  }
  ::close(fd);
}

}  // namespace plivex::project
