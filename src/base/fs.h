#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace plivex {

// File-system access. Every failure is an Error whose text reads
// "<op> <path>: <reason>" with the system's reason in lower case
// ("open schemas/a.yaml: no such file or directory"); ENOENT gives kind
// kNotFound and EEXIST kind kExists, so callers branch on the kind, never on
// the text. File descriptors are opened close-on-exec, so child processes
// never inherit them. None of these functions keeps state (FilesInside
// keeps the folders it resolved); they are thread-safe as far as the file
// system itself is.

// The system's text for an error number, first letter in lower case
// ("no such file or directory").
std::string ErrnoText(int errnum);

// "<op> <path>: <ErrnoText>", of kind kNotFound for ENOENT, kExists for
// EEXIST, else kOther.
Error PathError(std::string_view op, std::string_view path, int errnum);

// The whole content of a file.
Result<std::string> ReadFile(std::string_view path);

// The most read of a text file that people write and keep in a project (the
// configuration, a schema, an editor's settings, an index page): far above
// any real one, and small enough to hold in memory at once.
inline constexpr std::size_t kProjectTextLimit = std::size_t{16} << 20;

// What ReadRegularFile does with a file larger than its limit.
enum class OverLimit {
  kRefuse,     // an error
  kFirstPart,  // the first `max_bytes` bytes (for files read for their head)
};

// The content of a file that a project holds, which may have been planted
// there (a cloned repository): read only when it is a regular file of at
// most `max_bytes`, so that a link to /dev/zero, a FIFO nobody writes or a
// huge file can neither hang the program nor exhaust its memory. What is
// not a regular file (also at the end of a link) is refused before it is
// opened, and again on the open descriptor, which is opened without
// blocking, so a FIFO that takes the name meanwhile never blocks it.
// Errors: ReadFile's, and of kind kInvalid
//   read <path>: is a directory
//   read <path>: not a regular file
//   read <path>: larger than <max_bytes> bytes
Result<std::string> ReadRegularFile(std::string_view path, std::size_t max_bytes,
                                    OverLimit over = OverLimit::kRefuse);

// What LookAndCompare found in a regular file: its first bytes, and
// whether the whole file holds exactly the bytes it was compared with.
struct FileComparison {
  std::string head;
  bool same = false;
};

// ReadRegularFile of a file whose real path (RealPath) lies inside the real
// path of `root`: a file reached through a link leading elsewhere is
// neither opened nor read. The file is then opened by its real path, its
// last element not followed, so a link put in its place after the check is
// refused as well. A missing file fails with kind kNotFound, as ReadFile's.
// The further error, of kind kInvalid:
//   read <path>: it leads outside <root>
Result<std::string> ReadFileInside(std::string_view root, std::string_view path, std::size_t max_bytes);

// ReadFileInside for many files below one root, such as the files of a
// folder tree loaded at once: the root and each directory a file lies in are
// resolved the first time a file of theirs is read, and each file then costs
// a look at its own name, its opening and a look at the opened file, where
// resolving every path whole asks the file system once per element of it.
// The refusals are ReadFileInside's: a file that is itself a link is
// resolved whole and read only when it leads inside. A directory keeps the
// real path it had when first resolved, so one of these serves one load and
// is then dropped. Safe to use from several threads at once.
class FilesInside {
 public:
  // How a path is resolved (RealPath; another for tests to watch it).
  using Resolver = std::function<Result<std::string>(std::string_view path)>;

  explicit FilesInside(std::string root);
  FilesInside(std::string root, Resolver resolve);

  // ReadFileInside(root, path, max_bytes), with the same results.
  Result<std::string> Read(std::string_view path, std::size_t max_bytes);

 private:
  // The real path of a directory, resolved once.
  Result<std::string> Resolved(std::string_view dir);

  std::string root_;
  Resolver resolve_;
  std::mutex mutex_;
  std::map<std::string, Result<std::string>, std::less<>> resolved_;
};

// The whole content of a regular file of at most `max_bytes` without a
// copy of its own: it is mapped read-only from the system's cache of it,
// which costs no fresh memory. Errors are ReadRegularFile's. The bytes are
// those of the file as it stands while they are read: a file another
// program rewrites in place meanwhile shows its new bytes, and one it cuts
// shorter ends the process with SIGBUS when a byte past the new end is
// read, so this is for files that are only ever replaced whole (renamed
// into place) and read at once.
class FileBytes {
 public:
  static Result<FileBytes> Read(std::string_view path, std::size_t max_bytes);

  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&&) = delete;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes();

  std::string_view view() const { return mapped_ != nullptr ? std::string_view(mapped_, size_) : copy_; }

 private:
  FileBytes() = default;

  const char* mapped_ = nullptr;
  std::size_t size_ = 0;
  std::string copy_;
};

// Creates or truncates the file and writes the bytes. The mode applies to a
// file that is created (less the umask); an existing file keeps its own.
Status WriteFile(std::string_view path, std::string_view bytes, mode_t mode = 0644);

// Writes a file that must not exist yet; an existing one fails with kind
// kExists and stays untouched. A file that cannot be written completely is
// removed again.
Status CreateExclusive(std::string_view path, std::string_view bytes, mode_t mode = 0644);

// How AtomicWriteFile names and creates its temporary file.
struct AtomicWriteOptions {
  mode_t mode = 0644;  // the final file's permission bits
  // The temporary file's name in the target's directory; the last "*" is
  // replaced by random decimal digits.
  std::string_view temp_pattern = ".tmp-*";
  // How the messages name the temporary file: "creating <temp_name>: ...".
  std::string_view temp_name = "temp file";
  // Flush the temporary file to the device before the rename. Without it
  // the replacement still never tears for a process that is killed, only
  // for a machine that loses power.
  bool sync = true;
  // False: the file must not exist yet. The temporary file is linked into
  // place instead of renamed, which fails, kind kExists, when anything is
  // at `path` by then ("link <temp_name> into place: link <path>: file
  // exists"), so of two writers of one new file the second fails and the
  // first file stays.
  bool replace = true;
};

// Replaces the file at `path` so that a reader sees either the old or the
// complete new content: a temporary file in the same directory is created
// exclusively with mode 0600, written, flushed to the device, given the
// final mode, closed and renamed onto `path`. The directory must exist. Steps
// fail with "creating", "writing", "fsync", "chmod", "closing" or
// "rename ... into place" in front of the temporary file's name and the
// cause; after a failure the temporary file is gone and `path` untouched.
Status AtomicWriteFile(std::string_view path, std::string_view bytes, const AtomicWriteOptions& options = {});

// The same replacement written in pieces, for content too large to hold:
// Create makes the temporary file, Write appends to it, Commit flushes,
// sets the mode, closes and renames it onto `path`. The steps fail as
// AtomicWriteFile's do. A file dropped without a successful Commit takes
// its temporary file with it and leaves `path` untouched.
class AtomicFile {
 public:
  static Result<AtomicFile> Create(std::string_view path, const AtomicWriteOptions& options = {});

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  Status Write(std::string_view bytes);
  Status Commit();

 private:
  AtomicFile(std::string path, std::string temp, int fd, const AtomicWriteOptions& options);

  std::string path_;
  std::string temp_;  // empty once renamed or removed
  int fd_;
  mode_t mode_;
  std::string temp_name_;
  bool sync_;
  bool replace_;
};

// Creates the directory and any missing parents with the mode (less the
// umask). An existing directory is success; an existing file is an error.
Status MkdirAll(std::string_view path, mode_t mode = 0755);

// A new, empty directory inside `dir` whose name is `pattern` with its last
// "*" replaced by random digits, created with mode 0700. Returns its path.
Result<std::string> MakeTempDir(std::string_view dir, std::string_view pattern);

struct FileInfo {
  bool is_dir = false;
  bool is_symlink = false;  // only ever true from Lstat
  bool is_regular = false;
  std::int64_t size = 0;
  mode_t mode = 0;  // permission bits with setuid, setgid and sticky
  Time mtime;
  // When the inode last changed (content, name or status): the kernel
  // sets it, and no tool can set it back as `touch -d` does the mtime.
  Time ctime;
};

// The status of the file, following symbolic links ("stat <path>: ...").
Result<FileInfo> Stat(std::string_view path);
// The status of the link itself when the path names a symbolic link.
Result<FileInfo> Lstat(std::string_view path);
// True when Stat succeeds; a dangling symbolic link does not exist.
bool Exists(std::string_view path);

// Lstat of `path` and, when it names a regular file, its comparison with
// `expected` (opened without following a link), without holding it whole: a
// run compares thousands of files it would write with what they hold, and
// reading each into fresh memory costs more than the comparison. The first
// `head_size` bytes are kept; a file whose size differs is read no further.
// `compared` is empty for anything but a regular file, or holds the error
// of opening or reading it.
struct LookedFile {
  Result<FileInfo> info;
  std::optional<Result<FileComparison>> compared;
};
LookedFile LookAndCompare(std::string_view path, std::string_view expected, std::size_t head_size);

// The target text of a symbolic link.
Result<std::string> Readlink(std::string_view path);

// Removes a file or an empty directory.
Status Remove(std::string_view path);

// Moves `from` to `to`, replacing a file at `to` ("rename <from> <to>: ...").
Status Rename(std::string_view from, std::string_view to);

Status Chmod(std::string_view path, mode_t mode);

// One entry of a directory. The kind is that of the entry itself: a symbolic
// link is a link, never its target.
struct DirEntry {
  std::string name;
  bool is_dir = false;
  bool is_symlink = false;
  bool is_regular = false;
};

// The entries of a directory without "." and "..", ordered by the bytes of
// their names.
Result<std::vector<DirEntry>> ReadDir(std::string_view path);

// What a walk callback asks for next.
enum class WalkAction {
  kContinue,
  // On a directory: do not descend into it. On any other entry: skip the
  // rest of its directory.
  kSkipDir,
};

// What a walk callback is shown. `path` is the root as given, or a child
// joined to its parent's path with Join.
struct WalkEntry {
  std::string path;
  std::string name;  // the last element; the root's Base
  bool is_dir = false;
  bool is_symlink = false;
  bool is_regular = false;
};

// Called for each entry. `error` is null normally; it is set when the root
// cannot be examined (the entry's kind flags are then all false) and in a
// second call for a directory that cannot be read. An error the callback
// returns ends the walk with that error; kSkipDir on the second call of an
// unreadable directory goes on with the rest.
using WalkFunc = std::function<Result<WalkAction>(const WalkEntry& entry, const Error* error)>;

// Visits `root` and everything below it, depth first, each directory's
// entries in the byte order of their names. Symbolic links are visited as
// entries and never followed, also when they point at directories.
Status WalkDir(std::string_view root, const WalkFunc& visit);

// A path that a recursive removal must leave in place, with how a message
// names it ("the configuration file").
struct KeptPath {
  std::string path;
  std::string what;
};

// Whether removing `path` with everything below it keeps the root, the
// working directory, the home directory, their ancestors and every kept
// path. First the textual refusals of RemoveAll ("RemoveAll <path>: invalid
// argument"); then judged on real paths (RealPath), so no symbolic link,
// ".." or absolute spelling slips past. Fails with kind kInvalid:
//   refusing to remove <path>: it is the root directory
//   refusing to remove <path>: it contains the working directory
//   refusing to remove <path>: it contains the home directory
//   refusing to remove <path>: it contains <what> (<kept path>)
//   refusing to remove <path>: <why its real path is unknown>
// ("contains" covers "is": the working directory itself is refused too.)
Status CheckRemovable(std::string_view path, std::span<const KeptPath> kept = {});

// Removes the path and everything below it, without following symbolic
// links. A path that does not exist is success. Refuses, before touching
// anything, whatever CheckRemovable refuses: textually the empty path, ".",
// any path ending in "/." or "/..", any path that cleans to the working
// directory, one of its ancestors or the root ("RemoveAll <path>: invalid
// argument"), then on real paths. When some entries cannot be removed the rest are still removed
// and the first error returned.
Status RemoveAll(std::string_view path, std::span<const KeptPath> kept = {});

}  // namespace plivex
