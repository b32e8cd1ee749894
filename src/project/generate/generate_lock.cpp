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

// The lock was held elsewhere for the whole wait. It is never stale (it
// goes with the process that holds it), so removing its file is no remedy:
// the message names the process when the system says which one it is.
Error Busy(std::string_view lock_path, std::string_view held_path, const Error& cause) {
  const std::optional<long> holder = FileLock::Holder(held_path);
  const std::string where = holder ? fmt::format("process {} holds the lock at {}", *holder, lock_path)
                                   : fmt::format("lock at {}", lock_path);
  return Error::WithCause(fmt::format("another `plivex generate` is already running ({}); waited {}s for it. Run "
                                      "again once it has finished: the lock is released when that process ends",
                                      where, kGenerateLockTimeout.count()),
                          cause);
}

}  // namespace

Result<GenerateLock> AcquireGenerateLock(std::string_view lock_file_path) {
  if (LockSwitchedOff() || lock_file_path.empty()) return GenerateLock();
  const auto deadline = std::chrono::steady_clock::now() + kGenerateLockTimeout;
  const std::string dir = Dir(lock_file_path);
  if (Status made = MkdirAll(dir, 0755); !made) return Fail(Error::Wrap("creating lock dir", made.error()));
  const std::string path = Join({dir, ".generate.lock"});
  Result<FileLock> file = FileLock::Acquire(path, kGenerateLockTimeout);
  if (!file && file.error().kind() == ErrorKind::kInvalid) {
    // Not a busy lock: waiting is not the remedy. A link is named for
    // where it could lead; a FIFO, device or socket for what it is, which
    // the lock's own message says.
    Result<FileInfo> at = Lstat(path);
    const std::string_view why = at && at->is_symlink ? ", which could lead outside the project" : "";
    return Fail(Error::WithCause(fmt::format("refusing the generate lock: {}{}; remove it and run again",
                                             file.error().message(), why),
                                 file.error(), ErrorKind::kInvalid));
  }
  if (!file && file.error().kind() == ErrorKind::kTimeout) return Fail(Busy(path, path, file.error()));
  if (!file) return Fail(Error::Wrap("taking the generate lock", file.error()));
  // The file alone is no guard: once removed, the next run would make and
  // lock a new one beside the holder's. Its directory stays while a run
  // goes on (the lock file lives there), so the lock on it is the one that
  // counts; the file's keeps out a run that locks only the file.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
  Result<FileLock> directory = FileLock::Acquire(dir, left, FileLock::Target::kDirectory);
  if (!directory && directory.error().kind() == ErrorKind::kTimeout) return Fail(Busy(path, dir, directory.error()));
  if (!directory) return Fail(Error::Wrap("taking the generate lock", directory.error()));
  return GenerateLock(std::move(*file), std::move(*directory));
}

}  // namespace plivex::project
