#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_lock.h"

// The generate lock: an advisory exclusive lock on `.generate.lock` in the
// lock file's directory, which keeps two `generate` or `reset` runs on the
// same project from interleaving their writes. It is waited for at most five
// seconds, one attempt every 100 ms.

namespace plivex::project {

inline constexpr std::string_view kNoGenerateLockEnv = "PLIVEX_NO_GENERATE_LOCK";

// The held lock, released when the object goes (or by Release). Holds
// nothing when the lock is switched off. Move-only.
class GenerateLock {
 public:
  GenerateLock() = default;
  explicit GenerateLock(FileLock lock) : lock_(std::move(lock)) {}

  void Release() {
    if (lock_) lock_->Release();
  }
  bool held() const { return lock_.has_value(); }

 private:
  std::optional<FileLock> lock_;
};

// Takes the lock beside `lock_file_path`. With PLIVEX_NO_GENERATE_LOCK set to
// a non-empty value, or an empty path, nothing is touched and an empty lock
// is returned. Errors: "creating lock dir: %w", and, when the lock stays held
// elsewhere or cannot be taken, "another `plivex generate` is already running
// (lock at <path>). Wait for it to finish, or remove the lock file if it is
// stale (underlying: <cause>)", the cause reading "context deadline exceeded"
// when the five seconds ran out. A symbolic link at the lock's name is
// never followed: "refusing the generate lock: open <path>: is a symbolic
// link, which could lead outside the project; remove it and run again"; nor
// is anything but a regular file opened there (a FIFO would block the run):
// "refusing the generate lock: open <path>: not a regular file; remove it
// and run again".
Result<GenerateLock> AcquireGenerateLock(std::string_view lock_file_path);

}  // namespace plivex::project
