#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_lock.h"

// The generate lock, which keeps two `generate` or `reset` runs on the
// same project from interleaving their writes: advisory exclusive locks on
// `.generate.lock` in the lock file's directory and on that directory
// itself, so that removing the file during a run lets no second run in.
// It is waited for at most five seconds, one attempt every 100 ms.

namespace plivex::project {

inline constexpr std::string_view kNoGenerateLockEnv = "PLIVEX_NO_GENERATE_LOCK";

// The held lock, released when the object goes (or by Release). Holds
// nothing when the lock is switched off. Move-only.
class GenerateLock {
 public:
  GenerateLock() = default;
  GenerateLock(FileLock file, FileLock directory) : file_(std::move(file)), directory_(std::move(directory)) {}

  void Release() {
    if (file_) file_->Release();
    if (directory_) directory_->Release();
  }
  bool held() const { return file_.has_value(); }

 private:
  std::optional<FileLock> file_;
  std::optional<FileLock> directory_;
};

// Takes the lock beside `lock_file_path`. With PLIVEX_NO_GENERATE_LOCK set to
// a non-empty value, or an empty path, nothing is touched and an empty lock
// is returned. Errors: "creating lock dir: %w"; when the lock stays held
// elsewhere for the five seconds, "another `plivex generate` is already
// running (process <pid> holds the lock at <path>); waited 5s for it. Run
// again once it has finished: the lock is released when that process ends"
// ("(lock at <path>)" when the system does not say which process holds
// it), with the expiry as its cause; "taking the generate lock: %w" when
// it cannot be taken at all. A symbolic link at the lock's name is never
// followed: "refusing the generate lock: open <path>: is a symbolic link,
// which could lead outside the project; remove it and run again"; nor is
// anything but a regular file opened there (a FIFO would block the run):
// "refusing the generate lock: open <path>: not a regular file; remove it
// and run again".
Result<GenerateLock> AcquireGenerateLock(std::string_view lock_file_path);

}  // namespace plivex::project
