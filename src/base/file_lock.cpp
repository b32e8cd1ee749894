#include "base/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ranges>
#include <thread>
#include <utility>
#include <vector>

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

Error Refused(std::string_view path, std::string_view what) {
  return Error(fmt::format("open {}: {}", path, what), ErrorKind::kInvalid);
}

Result<int> OpenFile(const std::string& name, std::string_view path) {
  // Anything but a regular file is refused before it is opened, since
  // opening a device can act on it (a link and a directory are the open's
  // to refuse).
  struct stat st;
  if (::lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return Fail(Refused(path, "not a regular file"));
  }
  int fd;
  do {
    // Never through a link: a link planted at the lock's name (dangling or
    // not) would make us create or lock a file elsewhere. Never blocking: a
    // FIFO put at the name meanwhile would hold the open until a writer
    // came, deaf to the signals that should end the run.
    fd = ::open(name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ELOOP) return Fail(Refused(path, "is a symbolic link"));
  if (fd < 0) return Fail(PathError("open", path, errno));
  if (::fstat(fd, &st) != 0) {
    Error error = PathError("fstat", path, errno);
    ::close(fd);
    return Fail(std::move(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(Refused(path, "not a regular file"));
  }
  return fd;
}

Result<int> OpenDirectory(const std::string& name, std::string_view path) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ENOTDIR) return Fail(Refused(path, "not a directory"));
  if (fd < 0) return Fail(PathError("open", path, errno));
  return fd;
}

// Whether the path still names the open file: a lock on a file that was
// removed, or replaced by another, excludes no one who opens the path now.
bool StillNamed(int fd, const std::string& name, FileLock::Target target) {
  struct stat held, named;
  if (::fstat(fd, &held) != 0) return false;
  const int found = target == FileLock::Target::kFile ? ::lstat(name.c_str(), &named) : ::stat(name.c_str(), &named);
  return found == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

Result<FileLock> FileLock::Acquire(std::string_view path, std::chrono::milliseconds timeout, Target target) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string name(path);
  while (true) {
    Result<int> fd = target == Target::kFile ? OpenFile(name, path) : OpenDirectory(name, path);
    if (!fd) return Fail(fd.error());
    FileLock lock(name, *fd);  // closes the file on every way out
    while (true) {
      Result<bool> locked = TryLock(*fd, path);
      if (!locked) return Fail(locked.error());
      if (*locked && StillNamed(*fd, name, target)) return lock;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return Fail("context deadline exceeded", ErrorKind::kTimeout);
      // Locked, but what the path names is now another file: take that one.
      if (*locked) break;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kRetryInterval, deadline - now));
    }
  }
}

std::optional<long> FileLock::Holder(std::string_view path) {
  struct stat st;
  if (::stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  // A line: "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5448451 0 EOF"; a waiter's
  // has "->" after the number.
  Result<std::string> locks = ReadRegularFile("/proc/locks", std::size_t{16} << 20, OverLimit::kFirstPart);
  if (!locks) return std::nullopt;
  const std::string file = fmt::format("{:02x}:{:02x}:{}", major(st.st_dev), minor(st.st_dev), st.st_ino);
  for (const auto line : std::views::split(std::string_view(*locks), '\n')) {
    std::vector<std::string_view> words;
    for (const auto word : std::views::split(std::string_view(line.begin(), line.end()), ' ')) {
      if (!word.empty()) words.emplace_back(word.begin(), word.end());
    }
    if (words.size() < 6 || words[1] != "FLOCK" || words[3] != "WRITE" || words[5] != file) continue;
    long pid = 0;
    const auto [end, error] = std::from_chars(words[4].data(), words[4].data() + words[4].size(), pid);
    if (error == std::errc() && end == words[4].data() + words[4].size() && pid > 0) return pid;
  }
  return std::nullopt;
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
