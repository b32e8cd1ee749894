#include "base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "base/fs.h"

namespace plivex {

namespace {

// One attempt: true when the lock is ours, false when another holder has it.
Result<bool> TryLock(int fd, std::string_view path) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return Fail(PathError("flock", path, errno));
  }
  return true;
}

}  // namespace

Result<FileLock> FileLock::Acquire(std::string_view path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string name(path);
  const auto not_regular = [&] { return Fail(fmt::format("open {}: not a regular file", path), ErrorKind::kInvalid); };
  // Anything but a regular file is refused before it is opened, since
  // opening a device can act on it (a link and a directory are the open's
  // to refuse).
  struct stat st;
  if (::lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return not_regular();
  }
  int fd;
  do {
    // Never through a link: a link planted at the lock's name (dangling or
    // not) would make us create or lock a file elsewhere. Never blocking: a
    // FIFO put at the name meanwhile would hold the open until a writer
    // came, deaf to the signals that should end the run.
    fd = ::open(name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ELOOP) return Fail(fmt::format("open {}: is a symbolic link", path), ErrorKind::kInvalid);
  if (fd < 0) return Fail(PathError("open", path, errno));
  FileLock lock(name, fd);  // closes the file on every failure below
  if (::fstat(fd, &st) != 0) return Fail(PathError("fstat", path, errno));
  if (!S_ISREG(st.st_mode)) return not_regular();

  while (true) {
    Result<bool> locked = TryLock(fd, path);
    if (!locked) return Fail(locked.error());
    if (*locked) return lock;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kRetryInterval, deadline - now));
  }
  return Fail("context deadline exceeded", ErrorKind::kTimeout);
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { Release(); }

void FileLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(std::exchange(fd_, -1));
}

}  // namespace plivex
