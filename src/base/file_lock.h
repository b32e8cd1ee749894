#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plivex {

// An advisory exclusive lock on a file or a directory, held by this process
// until released or until the process ends, so a lock file left behind by a
// crashed run never blocks a later one. A locked file is only a name to
// lock: it is created when missing (mode 0600), opened for reading, never
// written and never deleted. Release unlocks and closes. Move-only; not for
// sharing between threads.
class FileLock {
 public:
  static constexpr std::chrono::milliseconds kRetryInterval{100};

  enum class Target {
    kFile,       // a regular file, created when missing
    kDirectory,  // an existing directory, which is never created here
  };

  // Tries at once, then every kRetryInterval while another holder has the
  // lock, until `timeout` after the first attempt. When the time runs out the
  // error reads "context deadline exceeded" with kind kTimeout; an error from
  // opening or locking ends the attempts at once and is returned.
  // A lock taken on what the path no longer names (removed or replaced
  // between the open and the lock) is let go of and taken again on what
  // the path names now, so two holders never both believe they hold it.
  // For a file, a symbolic link at `path` is never followed: it fails with
  // "open <path>: is a symbolic link", kind kInvalid. Anything else but a
  // regular file there (a FIFO, a device, a socket) is refused before it is
  // opened, and again on the descriptor, which is opened without blocking:
  // "open <path>: not a regular file", kind kInvalid. A directory is opened
  // as the system resolves its path; anything else there is "open <path>:
  // not a directory".
  // The caller puts its own message in front and quotes this one as the
  // cause.
  static Result<FileLock> Acquire(std::string_view path, std::chrono::milliseconds timeout,
                                  Target target = Target::kFile);

  // The process holding a lock of this kind on what `path` names, as the
  // system lists the locks it keeps (Linux's /proc/locks); nothing when no
  // process does or the system does not say.
  static std::optional<long> Holder(std::string_view path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Unlocks and closes now; later calls and the destructor do nothing.
  void Release();

  const std::string& path() const { return path_; }

 private:
  FileLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::string path_;
  int fd_ = -1;
};

}  // namespace plivex
