#include "base/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "base/path.h"

namespace plivex {

std::string ErrnoText(int errnum) {
  char buffer[256];
  // The GNU strerror_r returns the text, which need not be in the buffer.
  std::string text = strerror_r(errnum, buffer, sizeof buffer);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

Error PathError(std::string_view op, std::string_view path, int errnum) {
  ErrorKind kind = ErrorKind::kOther;
  if (errnum == ENOENT) kind = ErrorKind::kNotFound;
  if (errnum == EEXIST) kind = ErrorKind::kExists;
  return Error(fmt::format("{} {}: {}", op, path, ErrnoText(errnum)), kind);
}

namespace {

// Owns a file descriptor and closes it once.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }

  int get() const { return fd_; }
  // Closes now and reports the close's own error, which can carry a delayed
  // write failure.
  int Close() {
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 ? 0 : errno;
  }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  int fd_;
};

std::string PathString(std::string_view path) { return std::string(path); }

Result<Fd> Open(std::string_view path, int flags, mode_t mode = 0) {
  const std::string name = PathString(path);
  int fd;
  do {
    fd = ::open(name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(PathError("open", path, errno));
  return Fd(fd);
}

// Writes every byte; returns 0 or the error number.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

Status WriteAndClose(Fd& file, std::string_view path, std::string_view bytes) {
  if (int err = WriteAll(file.get(), bytes); err != 0) return Fail(PathError("write", path, err));
  if (int err = file.Close(); err != 0) return Fail(PathError("close", path, err));
  return {};
}

// A name from the pattern with its last "*" (or its end) replaced by random
// decimal digits.
std::string RandomName(std::string_view pattern) {
  thread_local std::mt19937 engine{std::random_device{}()};
  const std::string digits = std::to_string(engine());
  const std::size_t star = pattern.rfind('*');
  if (star == std::string_view::npos) return fmt::format("{}{}", pattern, digits);
  return fmt::format("{}{}{}", pattern.substr(0, star), digits, pattern.substr(star + 1));
}

constexpr int kTempNameTries = 10000;

// Creates a file or directory under a fresh name from the pattern; `make`
// returns 0 or the error number for one candidate path. A name already in
// use is retried with other digits.
Result<std::string> CreateUnique(std::string_view dir, std::string_view pattern, std::string_view op,
                                 const std::function<int(const std::string&)>& make) {
  const std::string shown = Join({dir, pattern});
  if (pattern.find('/') != std::string_view::npos) {
    return Fail(fmt::format("{} {}: pattern contains path separator", op, shown));
  }
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    std::string path = Join({dir, RandomName(pattern)});
    const int err = make(path);
    if (err == 0) return path;
    if (err != EEXIST) return Fail(PathError(op, shown, err));
  }
  return Fail(PathError(op, shown, EEXIST));
}

FileInfo InfoFrom(const struct stat& st) {
  FileInfo info;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_symlink = S_ISLNK(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.size = st.st_size;
  info.mode = st.st_mode & 07777;
  info.mtime = Time{st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec), 0};
  info.ctime = Time{st.st_ctim.tv_sec, static_cast<std::int32_t>(st.st_ctim.tv_nsec), 0};
  return info;
}

}  // namespace

namespace {

// One read into `room` bytes at `at`; the count, or -1 with errno set.
ssize_t ReadSome(int fd, char* at, std::size_t room) {
  while (true) {
    const ssize_t n = ::read(fd, at, room);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The rest of an open file; errors name `path`.
Result<std::string> ReadRest(int fd, std::string_view path) {
  char buffer[65536];
  std::string content;
  while (true) {
    const ssize_t n = ReadSome(fd, buffer, sizeof buffer);
    if (n < 0) return Fail(PathError("read", path, errno));
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() >= sizeof buffer) break;
  }
  // A file larger than the buffer is read straight into a string sized
  // from the file's size: grown by appending it would be copied and its
  // memory touched about twice over, which on some machines costs more than
  // the reading. The size only guides: a file that grows meanwhile, or
  // reports none (as those of /proc do), is read on to its end all the same.
  struct stat st;
  std::size_t expected = 0;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) expected = static_cast<std::size_t>(st.st_size);
  // One byte more than the size, so that the read that finds the end needs
  // no room of its own.
  content.reserve(std::max(expected, content.size() * 2) + 1);
  while (true) {
    if (content.size() == content.capacity()) content.reserve(content.capacity() * 2);
    const std::size_t had = content.size();
    ssize_t n = 0;
    content.resize_and_overwrite(content.capacity(), [&](char* data, std::size_t room) {
      n = ReadSome(fd, data + had, room - had);
      return had + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    });
    if (n < 0) return Fail(PathError("read", path, errno));
    if (n == 0) return content;
  }
}

}  // namespace

Result<std::string> ReadFile(std::string_view path) {
  Result<Fd> file = Open(path, O_RDONLY);
  if (!file) return Fail(file.error());
  return ReadRest(file->get(), path);
}

namespace {

std::unexpected<Error> NotRegular(std::string_view path, mode_t mode) {
  return Fail(fmt::format("read {}: {}", path, S_ISDIR(mode) ? ErrnoText(EISDIR) : "not a regular file"),
              ErrorKind::kInvalid);
}

std::unexpected<Error> TooLarge(std::string_view path, std::size_t max_bytes) {
  return Fail(fmt::format("read {}: larger than {} bytes", path, max_bytes), ErrorKind::kInvalid);
}

// An open regular file and its size when opened.
struct RegularFile {
  Fd fd;
  std::size_t size = 0;
};

// Opens `path` for reading when it is a regular file, within the limit
// unless the first part of a larger one is wanted; messages name `shown`.
// Anything else is refused before it is opened, since opening a device can
// act on it, and again on the descriptor, in case the name changed between.
// With `O_NOFOLLOW` in `flags` a link at the name is refused too.
Result<RegularFile> OpenLooked(const std::string& name, std::string_view shown, std::size_t max_bytes, OverLimit over,
                               int flags, struct stat st);

// The status of `name` (of the link itself with `follow` false); 0 or the
// error number.
int LookAt(const std::string& name, bool follow, struct stat& st) {
  int result;
  do {
    result = follow ? ::stat(name.c_str(), &st) : ::lstat(name.c_str(), &st);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

Result<RegularFile> OpenRegular(std::string_view path, std::string_view shown, std::size_t max_bytes, OverLimit over,
                                int flags) {
  const std::string name = PathString(path);
  struct stat st;
  // Named as the opening, so that a missing file reads as ReadFile's.
  if (int err = LookAt(name, (flags & O_NOFOLLOW) == 0, st); err != 0) return Fail(PathError("open", shown, err));
  return OpenLooked(name, shown, max_bytes, over, flags, st);
}

// OpenRegular once the name has been looked at (`st`).
Result<RegularFile> OpenLooked(const std::string& name, std::string_view shown, std::size_t max_bytes, OverLimit over,
                               int flags, struct stat st) {
  const bool follow = (flags & O_NOFOLLOW) == 0;
  const auto checked = [&](const struct stat& info) -> Status {
    if (!S_ISREG(info.st_mode)) return NotRegular(shown, info.st_mode);
    if (over == OverLimit::kRefuse && static_cast<std::size_t>(info.st_size) > max_bytes) {
      return TooLarge(shown, max_bytes);
    }
    return {};
  };
  if (Status ok = checked(st); !ok) return Fail(ok.error());
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A link put at the name after the look.
    if (errno == ELOOP && !follow) return NotRegular(shown, S_IFLNK);
    return Fail(PathError("open", shown, errno));
  }
  Fd file(fd);
  if (::fstat(file.get(), &st) != 0) return Fail(PathError("fstat", shown, errno));
  if (Status ok = checked(st); !ok) return Fail(ok.error());
  return RegularFile{std::move(file), static_cast<std::size_t>(st.st_size)};
}

// The content of an opened regular file up to the limit: a file that grew
// past it since it was looked at is refused (or cut, for kFirstPart).
Result<std::string> ReadOpened(const RegularFile& file, std::string_view shown, std::size_t max_bytes, OverLimit over) {
  // One byte past the limit tells a file that grew past it.
  const std::size_t cap = over == OverLimit::kRefuse ? max_bytes + 1 : max_bytes;
  std::string content;
  // One byte more than the size, so that the read that finds the end needs
  // no room of its own.
  content.reserve(std::min(file.size + 1, cap));
  while (content.size() < cap) {
    if (content.size() == content.capacity()) content.reserve(std::min(cap, content.capacity() * 2 + 4096));
    const std::size_t had = content.size();
    ssize_t n = 0;
    content.resize_and_overwrite(std::min(content.capacity(), cap), [&](char* data, std::size_t room) {
      n = ReadSome(file.fd.get(), data + had, room - had);
      return had + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    });
    if (n < 0) return Fail(PathError("read", shown, errno));
    if (n == 0) break;
  }
  if (content.size() > max_bytes) return TooLarge(shown, max_bytes);
  return content;
}

}  // namespace

Result<std::string> ReadRegularFile(std::string_view path, std::size_t max_bytes, OverLimit over) {
  Result<RegularFile> file = OpenRegular(path, path, max_bytes, over, 0);
  if (!file) return Fail(file.error());
  return ReadOpened(*file, path, max_bytes, over);
}

namespace {

// The comparison of an opened file (LookAndCompare).
Result<FileComparison> CompareOpened(const RegularFile& file, std::string_view path, std::string_view expected,
                                     std::size_t head_size) {
  FileComparison found;
  // Read on until the end whenever the size matches, as the file may have
  // grown or shrunk since it was looked at.
  const bool whole = file.size == expected.size();
  std::size_t at = 0;
  bool same = whole;
  char buffer[65536];
  while (whole || at < head_size) {
    const std::size_t room = whole ? sizeof buffer : std::min(sizeof buffer, head_size - at);
    const ssize_t n = ReadSome(file.fd.get(), buffer, room);
    if (n < 0) return Fail(PathError("read", path, errno));
    if (n == 0) break;
    const std::string_view chunk(buffer, static_cast<std::size_t>(n));
    if (found.head.size() < head_size) found.head.append(chunk.substr(0, head_size - found.head.size()));
    same = same && at + chunk.size() <= expected.size() && expected.substr(at, chunk.size()) == chunk;
    at += chunk.size();
    if (!same && found.head.size() >= head_size) break;
    // A regular file's read stops short only at its end: no second read
    // to be told so (a run compares thousands of small files).
    if (static_cast<std::size_t>(n) < room) break;
  }
  found.same = same && at == expected.size();
  return found;
}

}  // namespace

LookedFile LookAndCompare(std::string_view path, std::string_view expected, std::size_t head_size) {
  const std::string name = PathString(path);
  struct stat st;
  LookedFile looked;
  if (int err = LookAt(name, /*follow=*/false, st); err != 0) {
    looked.info = Fail(PathError("lstat", path, err));
    return looked;
  }
  looked.info = InfoFrom(st);
  if (!S_ISREG(st.st_mode)) return looked;
  // Opened without following: a link put at the name since the look is
  // no regular file.
  Result<RegularFile> file = OpenLooked(name, path, head_size, OverLimit::kFirstPart, O_NOFOLLOW, st);
  if (!file) {
    looked.compared = Fail(file.error());
    return looked;
  }
  looked.compared = CompareOpened(*file, path, expected, head_size);
  return looked;
}

Result<std::string> ReadFileInside(std::string_view root, std::string_view path, std::size_t max_bytes) {
  return FilesInside(std::string(root)).Read(path, max_bytes);
}

FilesInside::FilesInside(std::string root) : FilesInside(std::move(root), RealPath) {}

FilesInside::FilesInside(std::string root, Resolver resolve) : root_(std::move(root)), resolve_(std::move(resolve)) {}

Result<std::string> FilesInside::Resolved(std::string_view dir) {
  std::lock_guard lock(mutex_);
  auto held = resolved_.find(dir);
  if (held == resolved_.end()) held = resolved_.emplace(std::string(dir), resolve_(dir)).first;
  return held->second;
}

Result<std::string> FilesInside::Read(std::string_view path, std::size_t max_bytes) {
  Result<std::string> real_root = Resolved(root_);
  if (!real_root) return Fail(real_root.error());
  const auto outside = [&] {
    return Fail(fmt::format("read {}: it leads outside {}", path, root_), ErrorKind::kInvalid);
  };
  const auto read = [&](const std::string& real, const struct stat& st) -> Result<std::string> {
    Result<RegularFile> file = OpenLooked(real, path, max_bytes, OverLimit::kRefuse, O_NOFOLLOW, st);
    if (!file) return Fail(file.error());
    return ReadOpened(*file, path, max_bytes, OverLimit::kRefuse);
  };
  // The whole path resolved, as for a file that is itself a link: its
  // target may lie anywhere.
  const auto resolve_whole = [&]() -> Result<std::string> {
    Result<std::string> real = resolve_(path);
    if (!real) return Fail(real.error());
    if (!IsWithin(*real_root, *real)) return outside();
    struct stat st;
    if (int err = LookAt(*real, /*follow=*/false, st); err != 0) return Fail(PathError("open", path, err));
    return read(*real, st);
  };

  // The directory is resolved once; the file's own name is looked at here.
  // A last element that only names a place by its text ("..", ".", a
  // trailing slash) is resolved whole.
  const std::size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return resolve_whole();
  const std::string_view dir = slash == std::string_view::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  Result<std::string> real_dir = Resolved(dir);
  if (!real_dir) return Fail(real_dir.error());
  const std::string real = *real_dir == "/" ? fmt::format("/{}", base) : fmt::format("{}/{}", *real_dir, base);
  struct stat st;
  const int err = LookAt(real, /*follow=*/false, st);
  if (err == 0 && S_ISLNK(st.st_mode)) return resolve_whole();
  if (!IsWithin(*real_root, real)) return outside();
  // A missing file fails as the opening, an element that cannot be
  // examined as resolving it would.
  if (err == ENOENT) return Fail(PathError("open", path, err));
  if (err != 0) return Fail(PathError("lstat", real, err));
  return read(real, st);
}

Result<FileBytes> FileBytes::Read(std::string_view path, std::size_t max_bytes) {
  Result<RegularFile> file = OpenRegular(path, path, max_bytes, OverLimit::kRefuse, 0);
  if (!file) return Fail(file.error());
  FileBytes bytes;
  if (file->size > 0) {
    void* mapped = ::mmap(nullptr, file->size, PROT_READ, MAP_PRIVATE, file->fd.get(), 0);
    if (mapped != MAP_FAILED) {
      bytes.mapped_ = static_cast<const char*>(mapped);
      bytes.size_ = file->size;
      return bytes;
    }
  }
  Result<std::string> copy = ReadOpened(*file, path, max_bytes, OverLimit::kRefuse);
  if (!copy) return Fail(copy.error());
  bytes.copy_ = std::move(*copy);
  return bytes;
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : mapped_(std::exchange(other.mapped_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      copy_(std::move(other.copy_)) {}

FileBytes::~FileBytes() {
  if (mapped_ != nullptr) ::munmap(const_cast<char*>(mapped_), size_);
}

Status WriteFile(std::string_view path, std::string_view bytes, mode_t mode) {
  Result<Fd> file = Open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (!file) return Fail(file.error());
  return WriteAndClose(*file, path, bytes);
}

Status CreateExclusive(std::string_view path, std::string_view bytes, mode_t mode) {
  Result<Fd> file = Open(path, O_WRONLY | O_CREAT | O_EXCL, mode);
  if (!file) return Fail(file.error());
  Status written = WriteAndClose(*file, path, bytes);
  if (!written) ::unlink(PathString(path).c_str());
  return written;
}

Status AtomicWriteFile(std::string_view path, std::string_view bytes, const AtomicWriteOptions& options) {
  Result<AtomicFile> file = AtomicFile::Create(path, options);
  if (!file) return Fail(file.error());
  if (Status written = file->Write(bytes); !written) return written;
  return file->Commit();
}

AtomicFile::AtomicFile(std::string path, std::string temp, int fd, const AtomicWriteOptions& options)
    : path_(std::move(path)),
      temp_(std::move(temp)),
      fd_(fd),
      mode_(options.mode),
      temp_name_(options.temp_name),
      sync_(options.sync),
      replace_(options.replace) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      temp_(std::exchange(other.temp_, {})),
      fd_(std::exchange(other.fd_, -1)),
      mode_(other.mode_),
      temp_name_(std::move(other.temp_name_)),
      sync_(other.sync_),
      replace_(other.replace_) {}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  // After the rename the name is free and there is nothing to remove.
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Result<AtomicFile> AtomicFile::Create(std::string_view path, const AtomicWriteOptions& options) {
  int temp_fd = -1;
  Result<std::string> temp =
      CreateUnique(Dir(path), options.temp_pattern, "open", [&](const std::string& candidate) {
        temp_fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return temp_fd < 0 ? errno : 0;
      });
  if (!temp) return Fail(Error::Wrap(fmt::format("creating {}", options.temp_name), temp.error()));
  return AtomicFile(std::string(path), std::move(*temp), temp_fd, options);
}

namespace {

// "writing temp file: write .tmp-1: ..."
std::unexpected<Error> StepError(std::string_view step, std::string_view temp_name, const Error& cause) {
  return Fail(Error::Wrap(fmt::format("{} {}", step, temp_name), cause));
}

}  // namespace

Status AtomicFile::Write(std::string_view bytes) {
  const auto step_error = [&](std::string_view step, const Error& cause) { return StepError(step, temp_name_, cause); };
  if (fd_ < 0) return step_error("writing", PathError("write", temp_, EBADF));
  if (int err = WriteAll(fd_, bytes); err != 0) return step_error("writing", PathError("write", temp_, err));
  return {};
}

Status AtomicFile::Commit() {
  const auto step_error = [&](std::string_view step, const Error& cause) { return StepError(step, temp_name_, cause); };
  if (fd_ < 0) return step_error("closing", PathError("close", temp_, EBADF));
  if (sync_ && ::fsync(fd_) != 0) return step_error("fsync", PathError("sync", temp_, errno));
  // On the descriptor: the name need not be looked up once more.
  if (::fchmod(fd_, mode_) != 0) return step_error("chmod", PathError("chmod", temp_, errno));
  const int closed = ::close(std::exchange(fd_, -1));
  if (closed != 0) return step_error("closing", PathError("close", temp_, errno));
  if (!replace_) {
    // The destructor removes the temporary name, linked or not.
    if (::link(temp_.c_str(), PathString(path_).c_str()) != 0) {
      const Error linked = PathError("link", path_, errno);
      return Fail(Error::Wrap(fmt::format("link {} into place", temp_name_), linked, linked.kind()));
    }
    return {};
  }
  if (Status moved = Rename(temp_, path_); !moved) {
    return Fail(Error::Wrap(fmt::format("rename {} into place", temp_name_), moved.error()));
  }
  temp_.clear();
  return {};
}

Status MkdirAll(std::string_view path, mode_t mode) {
  if (Result<FileInfo> info = Stat(path)) {
    if (info->is_dir) return {};
    return Fail(PathError("mkdir", path, ENOTDIR));
  }
  // Make the parent first; trailing slashes and the root need no parent.
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  std::size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  if (start > 1) {
    if (Status parent = MkdirAll(path.substr(0, start - 1), mode); !parent) return parent;
  }
  if (::mkdir(PathString(path).c_str(), mode) != 0) {
    const int err = errno;
    // Another process may have made it meanwhile; a directory is all we need.
    if (Result<FileInfo> info = Lstat(path); info && info->is_dir) return {};
    return Fail(PathError("mkdir", path, err));
  }
  return {};
}

Result<std::string> MakeTempDir(std::string_view dir, std::string_view pattern) {
  return CreateUnique(dir, pattern, "mkdirtemp", [](const std::string& candidate) {
    return ::mkdir(candidate.c_str(), 0700) == 0 ? 0 : errno;
  });
}

Result<FileInfo> Stat(std::string_view path) {
  struct stat st;
  if (::stat(PathString(path).c_str(), &st) != 0) return Fail(PathError("stat", path, errno));
  return InfoFrom(st);
}

Result<FileInfo> Lstat(std::string_view path) {
  struct stat st;
  if (::lstat(PathString(path).c_str(), &st) != 0) return Fail(PathError("lstat", path, errno));
  return InfoFrom(st);
}

bool Exists(std::string_view path) { return Stat(path).has_value(); }

Result<std::string> Readlink(std::string_view path) {
  const std::string name = PathString(path);
  std::vector<char> buffer(256);
  while (true) {
    const ssize_t n = ::readlink(name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return Fail(PathError("readlink", path, errno));
    if (static_cast<std::size_t>(n) < buffer.size())
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

Status Remove(std::string_view path) {
  const std::string name = PathString(path);
  if (::unlink(name.c_str()) == 0) return {};
  const int unlink_err = errno;
  if (::rmdir(name.c_str()) == 0) return {};
  const int rmdir_err = errno;
  // unlink of a directory fails differently across systems, but rmdir of a
  // file always says ENOTDIR: then the unlink's error is the real one.
  return Fail(PathError("remove", path, rmdir_err == ENOTDIR ? unlink_err : rmdir_err));
}

Status Rename(std::string_view from, std::string_view to) {
  if (::rename(PathString(from).c_str(), PathString(to).c_str()) != 0) {
    return Fail(PathError("rename", fmt::format("{} {}", from, to), errno));
  }
  return {};
}

Status Chmod(std::string_view path, mode_t mode) {
  if (::chmod(PathString(path).c_str(), mode) != 0) return Fail(PathError("chmod", path, errno));
  return {};
}

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Fills the kind of an entry, asking the file system when the directory
// listing does not tell.
void SetKind(DirEntry& entry, unsigned char type, int dir_fd) {
  if (type == DT_UNKNOWN) {
    struct stat st;
    if (::fstatat(dir_fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    entry.is_dir = S_ISDIR(st.st_mode);
    entry.is_symlink = S_ISLNK(st.st_mode);
    entry.is_regular = S_ISREG(st.st_mode);
    return;
  }
  entry.is_dir = type == DT_DIR;
  entry.is_symlink = type == DT_LNK;
  entry.is_regular = type == DT_REG;
}

// Lists an open directory; the descriptor stays open and the caller's.
Result<std::vector<DirEntry>> ListDir(int fd, std::string_view path) {
  // The directory stream gets a descriptor of its own to close.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Fail(PathError("dup", path, errno));
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(copy));
  if (!dir) {
    const int err = errno;
    ::close(copy);
    return Fail(PathError("fdopendir", path, err));
  }
  std::vector<DirEntry> entries;
  while (true) {
    errno = 0;
    const dirent* ent = ::readdir(dir.get());
    if (ent == nullptr) {
      if (errno != 0) return Fail(PathError("readdirent", path, errno));
      break;
    }
    const std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = name;
    SetKind(entry, ent->d_type, ::dirfd(dir.get()));
    entries.push_back(std::move(entry));
  }
  std::ranges::sort(entries, {}, &DirEntry::name);
  return entries;
}

}  // namespace

Result<std::vector<DirEntry>> ReadDir(std::string_view path) {
  Result<Fd> dir = Open(path, O_RDONLY | O_DIRECTORY);
  if (!dir) return Fail(dir.error());
  return ListDir(dir->get(), path);
}

namespace {

// Walks the entries below a directory whose own entry was visited already.
Status WalkChildren(const WalkEntry& dir, const WalkFunc& visit) {
  Result<std::vector<DirEntry>> entries = ReadDir(dir.path);
  if (!entries) {
    Result<WalkAction> action = visit(dir, &entries.error());
    if (!action) return Fail(action.error());
    return {};
  }
  for (DirEntry& child : *entries) {
    WalkEntry entry{Join({dir.path, child.name}), std::move(child.name), child.is_dir, child.is_symlink,
                    child.is_regular};
    Result<WalkAction> action = visit(entry, nullptr);
    if (!action) return Fail(action.error());
    if (*action == WalkAction::kSkipDir) {
      if (entry.is_dir) continue;
      return {};  // the rest of this directory is skipped
    }
    if (entry.is_dir) {
      if (Status inner = WalkChildren(entry, visit); !inner) return inner;
    }
  }
  return {};
}

}  // namespace

Status WalkDir(std::string_view root, const WalkFunc& visit) {
  WalkEntry entry{std::string(root), Base(root)};
  Result<FileInfo> info = Lstat(root);
  if (!info) {
    Result<WalkAction> action = visit(entry, &info.error());
    if (!action) return Fail(action.error());
    return {};
  }
  entry.is_dir = info->is_dir;
  entry.is_symlink = info->is_symlink;
  entry.is_regular = info->is_regular;
  Result<WalkAction> action = visit(entry, nullptr);
  if (!action) return Fail(action.error());
  if (*action == WalkAction::kSkipDir || !entry.is_dir) return {};
  return WalkChildren(entry, visit);
}

namespace {

std::string_view TrimTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The paths whose removal would take the working directory, one of its
// ancestors or the whole tree with it. "./" is "." too: the slash does not
// change what goes; "x/.." names the working directory by another road.
bool IsGuardedFromRemoval(std::string_view path) {
  const std::string_view trimmed = TrimTrailingSlashes(path);
  if (trimmed.empty() || trimmed == "." || trimmed.ends_with("/.")) return true;
  if (trimmed == ".." || trimmed.ends_with("/..")) return true;
  const std::string cleaned = Clean(path);
  if (cleaned == "." || cleaned == "/") return true;
  // "..", "../..": only steps upwards.
  std::string_view rest = cleaned;
  while (rest.starts_with("..")) {
    rest.remove_prefix(2);
    if (rest.empty()) return true;
    if (rest.front() != '/') return false;
    rest.remove_prefix(1);
  }
  return false;
}

std::optional<Error> RemoveContents(int dir_fd, const std::string& path);

// Removes the entry `name` of the directory `parent_fd`, shown as `path`.
std::optional<Error> RemoveEntry(int parent_fd, const std::string& name, const std::string& path) {
  if (::unlinkat(parent_fd, name.c_str(), 0) == 0 || errno == ENOENT) return std::nullopt;
  const int unlink_err = errno;
  // O_NOFOLLOW: a link is removed by the unlinkat above and never entered.
  const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return PathError("unlinkat", path, errno == ENOTDIR || errno == ELOOP ? unlink_err : errno);
  }
  Fd dir(fd);
  std::optional<Error> first = RemoveContents(dir.get(), path);
  if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT && !first) {
    first = PathError("unlinkat", path, errno);
  }
  return first;
}

// Removes everything inside the open directory and reports the first
// failure; the other entries are still removed.
std::optional<Error> RemoveContents(int dir_fd, const std::string& path) {
  Result<std::vector<DirEntry>> entries = ListDir(dir_fd, path);
  if (!entries) return entries.error();
  std::optional<Error> first;
  for (const DirEntry& entry : *entries) {
    std::optional<Error> failed = RemoveEntry(dir_fd, entry.name, Join({path, entry.name}));
    if (failed && !first) first = std::move(failed);
  }
  return first;
}

// Whether `dir` is `inner` or one of its ancestors; both real paths.
bool Contains(std::string_view dir, std::string_view inner) {
  if (dir == "/" || dir == inner) return true;
  return inner.size() > dir.size() && inner.starts_with(dir) && inner[dir.size()] == '/';
}

// The user's home directory: $HOME, else the password database's entry;
// empty when neither tells.
std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return "";
  return found->pw_dir != nullptr ? found->pw_dir : "";
}

}  // namespace

Status CheckRemovable(std::string_view path, std::span<const KeptPath> kept) {
  if (IsGuardedFromRemoval(path)) return Fail(PathError("RemoveAll", path, EINVAL));
  const auto refuse = [&](std::string_view reason) {
    return Fail(fmt::format("refusing to remove {}: {}", path, reason), ErrorKind::kInvalid);
  };
  Result<std::string> real = RealPath(path);
  if (!real) return refuse(real.error().message());
  if (*real == "/") return refuse("it is the root directory");
  if (Result<std::string> cwd = RealPath("."); !cwd) {
    return refuse(cwd.error().message());
  } else if (Contains(*real, *cwd)) {
    return refuse("it contains the working directory");
  }
  if (const std::string home = HomeDirectory(); !home.empty()) {
    // A home directory that cannot be resolved is compared as written.
    const std::string home_real = RealPath(home).value_or(Clean(home));
    if (Contains(*real, home_real)) return refuse("it contains the home directory");
  }
  for (const KeptPath& keep : kept) {
    if (keep.path.empty()) continue;
    Result<std::string> keep_real = RealPath(keep.path);
    if (!keep_real) return refuse(fmt::format("cannot resolve {} ({}): {}", keep.what, keep.path, keep_real.error().message()));
    if (Contains(*real, *keep_real)) return refuse(fmt::format("it contains {} ({})", keep.what, keep.path));
  }
  return {};
}

Status RemoveAll(std::string_view path, std::span<const KeptPath> kept) {
  if (Status removable = CheckRemovable(path, kept); !removable) return removable;
  // Remove the last element from its parent, so that a trailing slash after
  // a symbolic link removes the link rather than what it points at.
  const auto [dir, base] = Split(TrimTrailingSlashes(path));
  const std::string parent = dir.empty() ? std::string(".") : std::string(dir);
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) {
    if (errno == ENOENT) return {};
    return Fail(PathError("open", parent, errno));
  }
  Fd owned(parent_fd);
  std::optional<Error> failed = RemoveEntry(parent_fd, std::string(base), std::string(path));
  if (failed) return Fail(*failed);
  return {};
}

}  // namespace plivex
