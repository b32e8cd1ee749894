#include "project/generate/generate_lock.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/path.h"

namespace plivex::project {
namespace {

constexpr std::chrono::seconds kGenerateLockTimeout{5};

bool LockSwitchedOff() {
  const char* value = std::getenv(std::string(kNoGenerateLockEnv).c_str());
  return value != nullptr && *value != '\0';
}

}  // namespace

Result<GenerateLock> AcquireGenerateLock(std::string_view lock_file_path) {
  if (LockSwitchedOff() || lock_file_path.empty()) return GenerateLock();
  const std::string dir = Dir(lock_file_path);
  if (Status made = MkdirAll(dir, 0755); !made) return Fail(Error::Wrap("creating lock dir", made.error()));
  const std::string path = Join({dir, ".generate.lock"});
  Result<FileLock> lock = FileLock::Acquire(path, kGenerateLockTimeout);
  if (!lock && lock.error().kind() == ErrorKind::kInvalid) {
    // Not a busy lock: waiting or removing a stale lock is not the remedy.
    // A link is named for where it could lead; a FIFO, device or socket
    // for what it is, which the lock's own message says.
    Result<FileInfo> at = Lstat(path);
    const std::string_view why = at && at->is_symlink ? ", which could lead outside the project" : "";
    return Fail(Error::WithCause(fmt::format("refusing the generate lock: {}{}; remove it and run again",
                                             lock.error().message(), why),
                                 lock.error(), ErrorKind::kInvalid));
  }
  if (!lock) {
    return Fail(Error::WithCause(
        fmt::format("another `plivex generate` is already running (lock at {}). Wait for it to finish, or remove "
                    "the lock file if it is stale (underlying: {})",
                    path, lock.error().message()),
        lock.error()));
  }
  return GenerateLock(std::move(*lock));
}

}  // namespace plivex::project
