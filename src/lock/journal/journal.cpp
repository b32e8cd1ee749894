#include "lock/journal/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/md5.h"
#include "base/parallel.h"
#include "base/format.h"
#include "base/path.h"
#include "json/decode.h"
#include "json/encode.h"
#include "lock/output_record.h"

namespace plivex::lock {
namespace {

constexpr std::string_view kOutputTempPrefix = ".plivex-tmp-";

bool PathExists(std::string_view path) { return Lstat(path).has_value(); }

// A name beside `path` that is free: ".<name>.plivex-<tag>-<digits>".
std::string FreeSiblingName(std::string_view path, std::string_view tag) {
  thread_local std::mt19937 engine{std::random_device{}()};
  while (true) {
    std::string name = Join({Dir(path), fmt::format(".{}.plivex-{}-{}", Base(path), tag, engine())});
    if (!PathExists(name)) return name;
  }
}

// The file's content under a second name: a hard link where the file
// system has them, else a copy.
Status KeepCopy(const std::string& path, const std::string& copy) {
  if (::link(path.c_str(), copy.c_str()) == 0) return {};
  // A link is kept as a link: what it points at is not the run's to read.
  Result<FileInfo> info = Lstat(path);
  if (!info) return Fail(info.error());
  if (info->is_symlink) {
    Result<std::string> target = Readlink(path);
    if (!target) return Fail(target.error());
    if (::symlink(target->c_str(), copy.c_str()) != 0) return Fail(PathError("symlink", copy, errno));
    return {};
  }
  if (!info->is_regular) return Fail(PathError("copy", path, EINVAL));
  Result<std::string> content = ReadFile(path);
  if (!content) return Fail(content.error());
  return CreateExclusive(copy, *content, 0644);
}

const std::string& Text(const json::Value& step, std::string_view key) {
  static const std::string kEmpty;
  const json::Value* value = step.as_object().Find(key);
  return value != nullptr && value->is_string() ? value->as_string() : kEmpty;
}

Status WriteJournal(Output& output, std::string_view path, const json::Value& journal) {
  Result<std::string> bytes = json::Encode(journal, json::Indent::kTwoSpaces);
  if (!bytes) return Fail(bytes.error());
  return output.Write(path, *bytes, {.mode = 0644, .counted = false});
}

// Keeps the first failure of a series of steps that all run regardless.
void Keep(std::optional<Error>& first, Status status) {
  if (!status && !first) first = status.error();
}

Status RemoveIfPresent(std::string_view path) {
  if (!PathExists(path)) return {};
  return RemoveAll(path);
}

// A whole set of outputs set aside or staged by a run: its files are
// unlinked on several threads first (the file system takes each unlink
// apart, and one after the other they were a good part of a large run's
// time), then whatever is left goes as before, which also reports any
// failure. Opened without following a link: a link is only removed.
Status RemoveTreeIfPresent(const std::string& path) {
  if (!PathExists(path)) return {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    Result<std::vector<DirEntry>> entries = ReadDir(path);
    if (entries) {
      ParallelFor(entries->size(), [&](std::size_t i) {
        const DirEntry& entry = (*entries)[i];
        if (!entry.is_dir) (void)::unlinkat(fd, entry.name.c_str(), 0);
      });
    }
    ::close(fd);
  }
  return RemoveAll(path);
}

// True when both names are links to one file, as a replaced file and its
// backup are until the new content is renamed into place.
bool SameFile(std::string_view a, std::string_view b) {
  struct stat first = {};
  struct stat second = {};
  return ::lstat(std::string(a).c_str(), &first) == 0 && ::lstat(std::string(b).c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Removes the temporary files that start with `prefix` in `dir`.
void RemoveTemporaries(std::string_view dir, std::string_view prefix, std::string_view suffix = "") {
  Result<std::vector<DirEntry>> entries = ReadDir(dir);
  if (!entries) return;
  for (const DirEntry& entry : *entries) {
    if (entry.is_regular && entry.name.starts_with(prefix) && entry.name.ends_with(suffix)) {
      (void)Remove(Join({dir, entry.name}));
    }
  }
}

const json::Array& Steps(const json::Value& journal) {
  static const json::Array kNone;
  if (!journal.is_object()) return kNone;
  const json::Value* steps = journal.as_object().Find("steps");
  return steps != nullptr && steps->is_array() ? steps->as_array() : kNone;
}

// The directories where a step's temporary output files can be.
std::set<std::string> TemporaryDirs(const json::Value& journal) {
  std::set<std::string> dirs;
  for (const json::Value& step : Steps(journal)) {
    if (!step.is_object()) continue;
    const std::string& path = Text(step, "path");
    dirs.insert(path);
    dirs.insert(Dir(path));
    if (const std::string& staging = Text(step, "staging"); !staging.empty()) dirs.insert(staging);
  }
  return dirs;
}

// ---- What a run writes, against which a journal found on disk is judged ---

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a sibling name a run gives (".<base>.plivex-<tag>-<digits>") stands
// for: its base and tag; nothing for any other name.
std::optional<std::pair<std::string_view, std::string_view>> SiblingParts(std::string_view name) {
  if (!name.starts_with('.')) return std::nullopt;
  for (const std::string_view tag : {"old", "new"}) {
    const std::string marker = fmt::format(".plivex-{}-", tag);
    const std::size_t at = name.rfind(marker);
    if (at == std::string_view::npos || at < 2 || !AllDigits(name.substr(at + marker.size()))) continue;
    return std::pair{name.substr(1, at - 1), tag};
  }
  return std::nullopt;
}

// True when `name` is what a run names a backup ("old") or a staging
// ("new") of `path`: ".<base>.plivex-<tag>-<digits>" beside it.
bool IsSiblingOf(std::string_view path, std::string_view name, std::string_view tag) {
  if (Dir(name) != Dir(path)) return false;
  const std::string base = Base(name);
  const auto parts = SiblingParts(base);
  return parts && parts->first == Base(path) && parts->second == tag;
}

// A file that a writer of the run leaves behind when it is killed.
bool IsTemporary(std::string_view name) {
  return name.starts_with(kOutputTempPrefix) || (name.starts_with(".lock-") && name.ends_with(".json.tmp"));
}

bool IsOneComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Every path of a RecoveryScope in its real form, with the lock and its
// numbered copies, and what each path is to a run.
class RunPaths {
 public:
  // kDirFile: a file the run writes into one of its directories (one a
  // reset sets aside from a folder it shares with the user's files).
  enum class Kind { kNone, kLock, kVersions, kVersionCopy, kFile, kDirectory, kOnTheWay, kDirFile };

  static Result<RunPaths> Of(std::string_view lock_path, const RecoveryScope& scope) {
    RunPaths paths;
    Result<std::string> lock = RealPath(lock_path);
    Result<std::string> versions = RealPath(Join({Dir(lock_path), "versions"}));
    if (!lock) return Fail(lock.error());
    if (!versions) return Fail(versions.error());
    paths.lock_ = std::move(*lock);
    if (Result<std::string> record = RealPath(OutputRecordPath(lock_path)); record) paths.record_ = std::move(*record);
    paths.dirs_.push_back({.path = std::move(*versions), .endings = {".json"}, .replaced = true});
    // A path that cannot be resolved widens nothing.
    for (const std::string& file : scope.files) {
      if (Result<std::string> real = RealPath(file); real && !file.empty()) {
        if (auto mark = scope.marked.find(file); mark != scope.marked.end()) paths.marks_[*real] = mark->second;
        paths.files_.push_back(*real);
      }
    }
    for (const RecoveryScope::Directory& dir : scope.directories) {
      if (Result<std::string> real = RealPath(dir.path); real && !dir.path.empty()) {
        RecoveryScope::Directory resolved = dir;
        resolved.path = *real;
        paths.dirs_.push_back(std::move(resolved));
      }
    }
    for (const KeptPath& input : scope.inputs) {
      if (input.path.empty()) continue;
      Result<std::string> real = RealPath(input.path);
      if (!real) return Fail(real.error());
      paths.inputs_.emplace_back(std::move(*real), &input);
    }
    return paths;
  }

  // What the resolved path `real` is to a run; `dir` is set to the
  // directory it is, when it is one.
  Kind KindOf(std::string_view real, const RecoveryScope::Directory** dir = nullptr) const {
    if (real == lock_) return Kind::kLock;
    const RecoveryScope::Directory& versions = dirs_.front();
    if (Dir(real) == versions.path && WritesInto(versions, Base(real))) return Kind::kVersionCopy;
    if (std::ranges::find(files_, real) != files_.end()) return Kind::kFile;
    for (const RecoveryScope::Directory& candidate : dirs_) {
      if (candidate.path != real) continue;
      if (dir != nullptr) *dir = &candidate;
      return &candidate == &versions ? Kind::kVersions : Kind::kDirectory;
    }
    const auto below = [&](std::string_view output) { return output != real && IsWithin(real, output); };
    if (std::ranges::any_of(files_, below) ||
        std::ranges::any_of(dirs_, [&](const RecoveryScope::Directory& d) { return below(d.path); })) {
      return Kind::kOnTheWay;
    }
    const std::string parent = Dir(real);
    for (const RecoveryScope::Directory& candidate : dirs_) {
      if (&candidate != &versions && candidate.path == parent && WritesInto(candidate, Base(real))) {
        return Kind::kDirFile;
      }
    }
    return Kind::kNone;
  }

  // Whether a run writes a file of that name into the directory.
  static bool WritesInto(const RecoveryScope::Directory& dir, std::string_view name) {
    return IsTemporary(name) ||
           ((dir.names == nullptr || dir.names(name)) &&
            std::ranges::any_of(dir.endings, [&](const std::string& ending) { return name.ends_with(ending); }));
  }

  // Whether the file at `path`, in the directory, is the run's: named as the
  // run names its files there and carrying the run's header (a migration
  // the user wrote into the folder after the crash has none), or, outside
  // the project, listed by the record.
  static bool Owns(const RecoveryScope::Directory& dir, const std::string& path) {
    const std::string name = Base(path);
    if (!WritesInto(dir, name)) return false;
    if (IsTemporary(name) || (dir.outside && dir.recorded.contains(name))) return true;
    if (dir.generated == nullptr) return !dir.outside;
    constexpr std::size_t kHead = 1024;
    Result<std::string> head = ReadRegularFile(path, kHead, OverLimit::kFirstPart);
    return head && dir.generated(*head);
  }

  // The first thing at or below `path` that no run writes, as a message;
  // nothing when a run writes all of it, or nothing is there. A link is
  // never something a run writes outside its backups.
  std::optional<std::string> Foreign(const std::string& path) const {
    Result<FileInfo> info = Lstat(path);
    if (!info) return info.error().Is(ErrorKind::kNotFound) ? std::nullopt : std::optional(info.error().message());
    Result<std::string> real = RealPath(path);
    if (!real) return real.error().message();
    const RecoveryScope::Directory* in = nullptr;
    (void)KindOf(Dir(*real), &in);
    return ForeignEntry(path, *real, {.name = Base(path), .is_dir = info->is_dir, .is_symlink = info->is_symlink,
                                      .is_regular = info->is_regular}, in);
  }

  const std::vector<std::pair<std::string, const KeptPath*>>& inputs() const { return inputs_; }

  // Whether the tree at the resolved path `real` is, holds or lies in a
  // directory outside the project.
  bool Outside(std::string_view real) const {
    return std::ranges::any_of(dirs_, [&](const RecoveryScope::Directory& dir) {
      return dir.outside && (IsWithin(real, dir.path) || IsWithin(dir.path, real));
    });
  }

  // The files the record of the last committed run lists: written before
  // the interrupted run, whatever a journal (a stale or edited one) says.
  // With `known`, only of the outputs that record does not know.
  void KeepCommitted(const OutputRecordFile& record, const OutputRecordFile* known = nullptr) {
    std::map<std::string, std::string> real_dirs;
    for (const auto& [project, outputs] : record.projects) {
      const OutputRecord* knows = known != nullptr ? known->Of(project) : nullptr;
      for (const auto& [key, files] : outputs.outputs) {
        if (knows != nullptr && knows->Knows(key)) continue;
        for (const std::string& file : files) {
          const std::string full = file == key.path ? file : Join({key.path, file});
          auto [at, fresh] = real_dirs.try_emplace(Dir(full));
          if (fresh) {
            Result<std::string> real = RealPath(at->first);
            at->second = real ? *real : std::string();
          }
          if (!at->second.empty()) committed_.insert(Join({at->second, Base(full)}));
        }
      }
    }
  }
  bool Committed(const std::string& real) const { return committed_.contains(real); }

  // The create migrations the committed lock dates (a table's create
  // timestamp names its file), in every directory the run writes PHP
  // files into: a killed run never committed its lock, so whatever its
  // journal and the record's copy say, these were there before it.
  void KeepNamedByLock(const LockFile& lock) {
    for (const auto& [table, timestamp] : lock.migration_timestamps) {
      const std::string name = fmt::format("{}_create_{}_table.php", timestamp, table);
      if (!IsOneComponent(name)) continue;
      for (const RecoveryScope::Directory& dir : dirs_) {
        if (std::ranges::find(dir.endings, ".php") != dir.endings.end()) committed_.insert(Join({dir.path, name}));
      }
    }
  }

  // Whether the resolved path `real` is the record of the outputs.
  bool IsRecord(std::string_view real) const { return !record_.empty() && real == record_; }

  // Before a migrations directory set aside whole (a reset, a forced run)
  // comes back from `backup`: what the user put at its place since (a
  // migration written after the crash) goes into the backup, to come back
  // with it; the run's own files there are left to go. A name both hold
  // fails, changing nothing more.
  Status KeepUsersEntries(const std::string& path, const std::string& backup) const {
    Result<FileInfo> info = Lstat(path);
    Result<FileInfo> kept = Lstat(backup);
    if (!info || !info->is_dir || !kept || !kept->is_dir || kept->is_symlink) return {};
    Result<std::string> real = RealPath(path);
    if (!real) return Fail(real.error());
    const RecoveryScope::Directory* dir = nullptr;
    if (KindOf(*real, &dir) != Kind::kDirectory || dir == nullptr || dir->outside) return {};
    Result<std::vector<DirEntry>> entries = ReadDir(path);
    if (!entries) return Fail(entries.error());
    for (const DirEntry& entry : *entries) {
      const std::string from = Join({path, entry.name});
      if (!ForeignEntry(from, Join({*real, entry.name}), entry, dir)) continue;
      const std::string to = Join({backup, entry.name});
      if (PathExists(to)) {
        return Fail(fmt::format("{} is not a file the run writes, and {} holds one of that name", from, backup),
                    ErrorKind::kInvalid);
      }
      if (Status moved = Rename(from, to); !moved) return moved;
    }
    return {};
  }

  // Removes what the run wrote at or below `path`, a tree the step says did
  // not exist before the run: the files the run writes there, unless
  // committed, then every directory of the run's left empty. What else came
  // there since (a migration the user wrote after the crash) stays, and so
  // do the directories that hold it.
  Status Prune(const std::string& path) const {
    Result<FileInfo> info = Lstat(path);
    if (!info) return info.error().Is(ErrorKind::kNotFound) ? Status() : Fail(info.error());
    Result<std::string> real = RealPath(path);
    if (!real) return Fail(real.error());
    const RecoveryScope::Directory* in = nullptr;
    (void)KindOf(Dir(*real), &in);
    bool gone = false;
    return PruneEntry(path, *real,
                      {.name = Base(path), .is_dir = info->is_dir, .is_symlink = info->is_symlink,
                       .is_regular = info->is_regular},
                      in, gone);
  }

 private:
  Status PruneEntry(const std::string& path, const std::string& real, const DirEntry& entry,
                    const RecoveryScope::Directory* in, bool& gone) const {
    gone = false;
    if (entry.is_symlink) return {};
    if (entry.is_regular) {
      if (Committed(real) || ForeignEntry(path, real, entry, in)) return {};
      if (Status removed = Remove(path); !removed) return removed;
      gone = true;
      return {};
    }
    if (!entry.is_dir) return {};
    const RecoveryScope::Directory* dir = nullptr;
    const Kind kind = KindOf(real, &dir);
    if (kind != Kind::kDirectory && kind != Kind::kVersions && kind != Kind::kOnTheWay) {
      const auto sibling = SiblingParts(entry.name);
      const Kind of = sibling ? KindOf(Join({Dir(real), sibling->first}), &dir) : Kind::kNone;
      if (of != Kind::kDirectory && of != Kind::kVersions) return {};
    }
    Result<std::vector<DirEntry>> entries = ReadDir(path);
    if (!entries) return Fail(entries.error());
    bool emptied = true;
    for (const DirEntry& child : *entries) {
      bool child_gone = false;
      if (Status pruned = PruneEntry(Join({path, child.name}), Join({real, child.name}), child, dir, child_gone);
          !pruned) {
        return pruned;
      }
      emptied = emptied && child_gone;
    }
    if (!emptied) return {};
    if (Status removed = Remove(path); !removed) return removed;
    gone = true;
    return {};
  }

  // `in`: the directory of the run's that `entry` lies in, if any.
  std::optional<std::string> ForeignEntry(const std::string& path, const std::string& real, const DirEntry& entry,
                                          const RecoveryScope::Directory* in) const {
    const auto refused = [&] { return fmt::format("{} is not a file or directory the run writes", path); };
    const RecoveryScope::Directory* dir = nullptr;
    const Kind kind = entry.is_symlink ? Kind::kNone : KindOf(real, &dir);
    if (entry.is_regular) {
      const bool written = kind == Kind::kLock || kind == Kind::kVersionCopy ||
                           (kind == Kind::kFile && CarriesItsMark(real, path)) ||
                           IsTemporary(entry.name) || (in != nullptr && Owns(*in, path));
      return written ? std::nullopt : std::optional(refused());
    }
    if (!entry.is_dir) return refused();
    if (kind != Kind::kDirectory && kind != Kind::kVersions && kind != Kind::kOnTheWay) {
      // A staging or backup of a directory of the run's holds what that
      // directory does.
      const auto sibling = SiblingParts(entry.name);
      const Kind of = sibling ? KindOf(Join({Dir(real), sibling->first}), &dir) : Kind::kNone;
      if (of != Kind::kDirectory && of != Kind::kVersions) return refused();
    }
    Result<std::vector<DirEntry>> entries = ReadDir(path);
    if (!entries) return entries.error().message();
    for (const DirEntry& child : *entries) {
      if (std::optional<std::string> why =
              ForeignEntry(Join({path, child.name}), Join({real, child.name}), child, dir)) {
        return why;
      }
    }
    return std::nullopt;
  }

  // Whether the file the run writes at the resolved path `real` carries
  // its header, when the run writes it with one.
  bool CarriesItsMark(const std::string& real, const std::string& path) const {
    auto mark = marks_.find(real);
    if (mark == marks_.end()) return true;
    constexpr std::size_t kHead = 1024;
    Result<std::string> head = ReadRegularFile(path, kHead, OverLimit::kFirstPart);
    return head && mark->second(*head);
  }

  std::string lock_;
  std::string record_;
  std::vector<std::string> files_;
  std::map<std::string, bool (*)(std::string_view head)> marks_;
  std::vector<RecoveryScope::Directory> dirs_;  // the numbered copies' first
  std::vector<std::pair<std::string, const KeptPath*>> inputs_;
  std::set<std::string> committed_;
};

// A filled directory's backups and a staging are directories the run makes
// beside their output, which settling empties into it or removes: a link
// there, or anything but a directory, would carry that elsewhere. Backups
// hold only names the step records as there before; a staging only what
// the run writes into its directory.
std::optional<std::string> WhyForeignSibling(const json::Value& step, const std::string& sibling, const RunPaths& run) {
  Result<FileInfo> info = Lstat(sibling);
  if (!info) return info.error().Is(ErrorKind::kNotFound) ? std::nullopt : std::optional(info.error().message());
  if (info->is_symlink || !info->is_dir) return fmt::format("{} is not a directory the run made", sibling);
  if (Text(step, "op") == "staged") return run.Foreign(sibling);
  std::set<std::string_view> before;
  if (const json::Value* names = step.as_object().Find("before"); names != nullptr && names->is_array()) {
    for (const json::Value& name : names->as_array()) before.insert(name.as_string());
  }
  Result<std::vector<DirEntry>> entries = ReadDir(sibling);
  if (!entries) return entries.error().message();
  for (const DirEntry& entry : *entries) {
    if (!before.contains(entry.name)) return fmt::format("{} holds {}, which the step does not record", sibling, entry.name);
    // A backup comes back over the file of its name, which must be the
    // run's as much as one settling removes.
    if (std::optional<std::string> why = run.Foreign(Join({Text(step, "path"), entry.name}))) return why;
  }
  return std::nullopt;
}

// Why the step cannot be settled; nothing when it can. Settling it may
// remove its path, its backup or staging, and files of a filled directory:
// each path must be one a run gives the step, each removal must pass
// RemoveAll's refusals, and a tree that goes whole must hold only what the
// run writes.
std::optional<std::string> WhyRefused(const json::Value& step, const RunPaths& run,
                                      std::span<const KeptPath> inputs) {
  using Kind = RunPaths::Kind;
  if (!step.is_object()) return "it is not a record";
  const std::string& op = Text(step, "op");
  const std::string& path = Text(step, "path");
  std::vector<std::string> removable;
  std::vector<std::string> whole;   // trees that settling may remove with all they hold
  std::vector<std::string> pruned;  // trees the run made, of which settling removes what it wrote
  std::string sibling;
  std::string_view tag = "old";
  if (op == "moved" || op == "replaced") {
    sibling = Text(step, "backup");
    if (sibling.empty()) return "it names no backup";
  } else if (op == "staged") {
    sibling = Text(step, "staging");
    tag = "new";
    if (sibling.empty()) return "it names no staging directory";
    const json::Value* fresh = step.as_object().Find("fresh");
    if (fresh != nullptr && fresh->is_bool() && fresh->as_bool()) pruned.push_back(path);
  } else if (op == "filled") {
    sibling = Text(step, "backups");
    removable.push_back(path);
    if (const json::Value* names = step.as_object().Find("before"); names != nullptr && names->is_array()) {
      for (const json::Value& name : names->as_array()) {
        if (!name.is_string() || !IsOneComponent(name.as_string())) return "its list of names is not one of names";
      }
    }
  } else if (op != "created") {
    return fmt::format("{} is no step a run records", Quote(op));
  }
  if (op == "moved") whole.push_back(path);
  if (op == "created") pruned.push_back(path);
  if (path.empty()) return "it names no path";
  Result<std::string> real = RealPath(path);
  if (!real) return real.error().message();
  for (const auto& [input, kept] : run.inputs()) {
    if (IsWithin(*real, input) || IsWithin(input, *real)) return fmt::format("it touches {} ({})", kept->what, kept->path);
  }
  const RecoveryScope::Directory* dir = nullptr;
  const Kind kind = run.KindOf(*real, &dir);
  if (kind == Kind::kNone) return "it is not an output of this configuration";
  const bool replaced_dir = kind == Kind::kDirectory && dir->replaced;
  bool given = false;
  if (op == "created") {
    given = kind != Kind::kLock && kind != Kind::kVersions;
  } else if (op == "moved") {
    given = kind == Kind::kLock || kind == Kind::kVersions || kind == Kind::kFile || kind == Kind::kDirFile ||
            replaced_dir;
  } else if (op == "replaced") {
    given = kind == Kind::kVersionCopy || kind == Kind::kFile || kind == Kind::kDirFile;
  } else if (op == "filled") {
    given = kind == Kind::kDirectory;
  } else {
    given = replaced_dir;
  }
  if (!given) return fmt::format("a run never records it as {}", Quote(op));
  if (!sibling.empty()) {
    if (!IsSiblingOf(path, sibling, tag)) return fmt::format("{} is not a name the run gives beside it", sibling);
    removable.push_back(sibling);
    // The backup comes back over the file in place, which must be the run's
    // as much as one settling removes (unless it is the backup itself: the
    // new content never took the name).
    if (op == "replaced" && PathExists(sibling) && !SameFile(sibling, path)) {
      if (std::optional<std::string> why = run.Foreign(path)) return why;
    }
    if (op == "filled" || op == "staged") {
      if (std::optional<std::string> why = WhyForeignSibling(step, sibling, run)) return why;
    }
  }
  removable.insert(removable.end(), whole.begin(), whole.end());
  removable.insert(removable.end(), pruned.begin(), pruned.end());
  for (const std::string& target : removable) {
    if (Status allowed = CheckRemovable(target, inputs); !allowed) return allowed.error().message();
  }
  // A migrations directory set aside whole comes back with what the user
  // put at its place since (see Undo); outside the project nothing else may
  // be there.
  const bool merged = op == "moved" && replaced_dir && !run.Outside(*real);
  for (const std::string& tree : whole) {
    if (merged) continue;
    if (std::optional<std::string> why = run.Foreign(tree)) return why;
  }
  // Outside the project a tree holding anything but the run's files is not
  // taken for one the run made.
  if (run.Outside(*real)) {
    for (const std::string& tree : pruned) {
      if (std::optional<std::string> why = run.Foreign(tree)) return why;
    }
  }
  return std::nullopt;
}

// With `judge`, a journal found on disk is settled: a tree goes whole only
// when it holds nothing but what the run writes.
Status RemoveJudged(const std::string& path, const RunPaths* judge) {
  if (judge != nullptr) {
    if (std::optional<std::string> why = judge->Foreign(path)) return Fail(*why, ErrorKind::kInvalid);
  }
  return RemoveTreeIfPresent(path);
}

// Puts the old content of a filled directory's files back from `backups`.
Status RestoreKept(const std::string& dir, const std::string& backups, const RunPaths* judge) {
  if (backups.empty()) return {};
  Result<std::vector<DirEntry>> kept = ReadDir(backups);
  if (!kept) return kept.error().Is(ErrorKind::kNotFound) ? Status() : Fail(kept.error());
  for (const DirEntry& entry : *kept) {
    const std::string path = Join({dir, entry.name});
    // A directory is not replaced by a rename; a file is, and a second link
    // to the same file goes with the backups below.
    if (Result<FileInfo> info = Lstat(path); info && info->is_dir) {
      if (Status removed = RemoveJudged(path, judge); !removed) return removed;
    }
    if (Status back = Rename(Join({backups, entry.name}), path); !back) return back;
  }
  return RemoveTreeIfPresent(backups);
}

// Far above any single file a run writes.
constexpr std::size_t kChangedLimit = std::size_t{1} << 30;

// Whether the file a step wrote has changed since (the user, or an editor,
// saved it after the run was killed): the step names the digest of what
// the run wrote, and the file in place holds something else. Such a file
// is the user's now, and no backup comes over it.
bool ChangedSinceWritten(const json::Value& step) {
  const std::string& wrote = Text(step, "wrote");
  const std::string& path = Text(step, "path");
  if (wrote.empty()) return false;
  const std::string& backup = Text(step, "backup");
  if (!backup.empty() && SameFile(backup, path)) return false;  // the new content never took the name
  Result<FileInfo> info = Lstat(path);
  if (!info || !info->is_regular) return false;
  Result<std::string> held = ReadRegularFile(path, kChangedLimit);
  return held && Md5Hex(*held) != wrote;
}

// A copy of the record that cannot be read (empty, damaged, planted) is
// never put over the record: the next run would stop on it, and what it
// fails to list is not known to be anyone's.
bool IsUnreadableRecordCopy(const json::Value& step, const RunPaths& judge) {
  Result<std::string> real = RealPath(Text(step, "path"));
  if (!real || !judge.IsRecord(*real)) return false;
  Result<std::optional<OutputRecordFile>> copy = ReadOutputRecord(Text(step, "backup"));
  return !copy || !*copy;
}

// Puts the project back as it was before the step. With `judge` (a journal
// found on disk) a filled directory loses only the new files the run
// writes there: whatever else came into it is not the run's.
Status Undo(const json::Value& step, const RunPaths* judge) {
  const std::string& op = Text(step, "op");
  const std::string& path = Text(step, "path");
  if (op == "moved" || op == "replaced") {
    const std::string& backup = Text(step, "backup");
    if (!PathExists(backup)) return {};  // never moved, or already back
    if (judge != nullptr && (ChangedSinceWritten(step) || IsUnreadableRecordCopy(step, *judge))) {
      return RemoveIfPresent(backup);
    }
    if (op == "moved") {
      if (judge != nullptr) {
        if (Status kept = judge->KeepUsersEntries(path, backup); !kept) return kept;
      }
      if (Status removed = RemoveJudged(path, judge); !removed) return removed;
    }
    // The new content never took the name: rename would leave both names
    // in place (it does nothing between two links to one file).
    if (op == "replaced" && SameFile(backup, path)) return Remove(backup);
    return Rename(backup, path);
  }
  if (op == "filled") {
    Result<std::vector<DirEntry>> entries = ReadDir(path);
    if (!entries) return entries.error().Is(ErrorKind::kNotFound) ? Status() : Fail(entries.error());
    std::set<std::string> before;
    if (const json::Value* names = step.as_object().Find("before"); names != nullptr && names->is_array()) {
      for (const json::Value& name : names->as_array()) {
        if (name.is_string()) before.insert(name.as_string());
      }
    }
    const RecoveryScope::Directory* dir = nullptr;
    if (judge != nullptr) {
      Result<std::string> real = RealPath(path);
      if (!real) return Fail(real.error());
      (void)judge->KindOf(*real, &dir);
    }
    std::optional<Error> first;
    for (const DirEntry& entry : *entries) {
      if (before.contains(entry.name)) continue;
      if (judge != nullptr &&
          (dir == nullptr || !entry.is_regular || !RunPaths::Owns(*dir, Join({path, entry.name})) ||
           judge->Committed(Join({dir->path, entry.name})))) {
        continue;
      }
      Keep(first, RemoveAll(Join({path, entry.name})));
    }
    if (first) return Fail(*first);
    return RestoreKept(path, Text(step, "backups"), judge);
  }
  if (op == "staged") {
    if (Status removed = RemoveTreeIfPresent(Text(step, "staging")); !removed) return removed;
    const json::Value* fresh = step.as_object().Find("fresh");
    if (fresh != nullptr && fresh->is_bool() && fresh->as_bool()) {
      return judge != nullptr ? judge->Prune(path) : RemoveTreeIfPresent(path);
    }
    return {};
  }
  if (op == "created") {
    if (judge != nullptr && ChangedSinceWritten(step)) return {};
    return judge != nullptr ? judge->Prune(path) : RemoveIfPresent(path);
  }
  return Fail(fmt::format("unknown journal step {}", op));
}

// Finishes a step of a committed run: what was set aside goes.
Status Finish(const json::Value& step) {
  const std::string& op = Text(step, "op");
  if (op == "moved") return RemoveTreeIfPresent(Text(step, "backup"));
  if (op == "replaced") return RemoveIfPresent(Text(step, "backup"));
  if (op == "staged") return RemoveTreeIfPresent(Text(step, "staging"));
  if (op == "filled") return RemoveTreeIfPresent(Text(step, "backups"));
  return {};
}

// Every step checked before any is settled.
Status CheckJournal(std::string_view journal_path, const json::Value& journal, const RunPaths& run,
                    std::span<const KeptPath> inputs) {
  const json::Array& steps = Steps(journal);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::optional<std::string> why = WhyRefused(steps[i], run, inputs);
    if (!why) continue;
    const bool named = steps[i].is_object();
    return Fail(fmt::format("{} step {} ({} {}): {}; nothing was changed. Check the outputs that the journal names, "
                            "then remove it and run again",
                            journal_path, i + 1, named ? Text(steps[i], "op") : "?",
                            Quote(named ? Text(steps[i], "path") : ""), *why),
                ErrorKind::kInvalid);
  }
  return {};
}

// Whether Settle looks for temporary output files: a run that commits has
// renamed or removed each of its own (AtomicFile), and looking means reading
// every directory it wrote into, the largest ones included.
enum class Temporaries { kRemove, kNone };

// Undoes (or, for a committed run, finishes) every step, then removes the
// temporaries and the journal. The journal stays when a step fails.
// `judge` is given for a journal found on disk (see Undo).
Status Settle(std::string_view journal_path, const json::Value& journal, bool committed, const RunPaths* judge,
              Temporaries temporaries = Temporaries::kRemove) {
  const json::Array& steps = Steps(journal);
  std::optional<Error> first;
  if (committed) {
    for (const json::Value& step : steps) {
      if (step.is_object()) Keep(first, Finish(step));
    }
  } else {
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
      if (it->is_object()) Keep(first, Undo(*it, judge));
    }
  }
  if (temporaries == Temporaries::kRemove) {
    for (const std::string& dir : TemporaryDirs(journal)) RemoveTemporaries(dir, kOutputTempPrefix);
  }
  if (first) return Fail(*first);
  return Remove(journal_path);
}

// True when the file at `path` is what writing `bytes` there would leave: a
// regular file (not a link) of `mode` holding exactly those bytes. With
// `flush` it is flushed to the device before it counts, as a written lock
// would be.
bool AlreadyHolds(const std::string& path, std::string_view bytes, mode_t mode = 0644, bool flush = true) {
  Result<FileInfo> info = Lstat(path);
  if (!info || !info->is_regular || (info->mode & 07777) != mode ||
      info->size != static_cast<std::int64_t>(bytes.size())) {
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::string chunk(std::size_t{1} << 20, '\0');
  std::size_t done = 0;
  bool same = true;
  while (same) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      same = got == 0 && done == bytes.size();
      break;
    }
    const auto count = static_cast<std::size_t>(got);
    same = count <= bytes.size() - done && std::memcmp(chunk.data(), bytes.data() + done, count) == 0;
    done += count;
  }
  same = same && (!flush || ::fsync(fd) == 0);
  ::close(fd);
  return same;
}

// The record as the last committed run left it: the copy the journal's run
// set aside or replaced it by, else the file in place; none when that run
// made it, or it cannot be read (it then keeps nothing). Of the outputs
// that copy does not know (a stale or shipped journal's copy may list
// nothing), the file in place says what was committed: `in_place` gets it
// then.
std::optional<OutputRecordFile> CommittedRecord(std::string_view lock_path, const json::Value& journal,
                                                std::optional<OutputRecordFile>* in_place) {
  std::string from = OutputRecordPath(lock_path);
  Result<std::string> record = RealPath(from);
  for (const json::Value& step : Steps(journal)) {
    if (!record || !step.is_object()) break;
    Result<std::string> path = RealPath(Text(step, "path"));
    if (!path || !IsWithin(*path, *record)) continue;
    const std::string& op = Text(step, "op");
    // Made by that run, or in a directory it made.
    if (op == "created") return std::nullopt;
    if (*path != *record) continue;
    if ((op == "moved" || op == "replaced") && PathExists(Text(step, "backup"))) from = Text(step, "backup");
    break;
  }
  if (from != OutputRecordPath(lock_path)) {
    if (Result<std::optional<OutputRecordFile>> read = ReadOutputRecord(OutputRecordPath(lock_path)); read) {
      *in_place = std::move(*read);
    }
  }
  Result<std::optional<OutputRecordFile>> read = ReadOutputRecord(from);
  if (read) return std::move(*read);
  // A copy that cannot be read lists nothing: the record in place says
  // what was committed.
  std::optional<OutputRecordFile> kept = std::move(*in_place);
  in_place->reset();
  return kept;
}

}  // namespace

std::string JournalPath(std::string_view lock_path) { return Join({Dir(lock_path), kJournalName}); }

std::string VersionCopyPath(std::string_view lock_path, std::int64_t version) {
  return Join({Dir(lock_path), "versions", fmt::format("v{}.json", version)});
}

Status RestoreVersionCopy(std::string_view lock_path, const LockFile& lock) {
  if (lock.version <= 0 || PathExists(VersionCopyPath(lock_path, lock.version))) return {};
  if (Status written = WriteVersion(lock_path, lock); !written) {
    return Fail(Error::Wrap("restoring version copy", written.error()));
  }
  return {};
}

Status RecoverOutputs(std::string_view lock_path, const RecoveryScope& scope, Settled* settled) {
  const std::string lock_dir = Dir(lock_path);
  RemoveTemporaries(lock_dir, ".lock-", ".json.tmp");
  RemoveTemporaries(Join({lock_dir, "versions"}), ".lock-", ".json.tmp");
  RemoveTemporaries(lock_dir, ".journal-", ".tmp");

  const std::string journal_path = JournalPath(lock_path);
  Result<std::string> text = ReadRegularFile(journal_path, kJournalLimit);
  if (!text && !text.error().Is(ErrorKind::kNotFound)) {
    return Fail(Error::Wrap("recovering an interrupted run", text.error()));
  }
  if (text) {
    Result<json::Value> journal = json::Decode(*text);
    if (!journal) {
      return Fail(Error::Wrap(fmt::format("recovering an interrupted run: reading {}", journal_path),
                              journal.error()));
    }
    Result<RunPaths> run = RunPaths::Of(lock_path, scope);
    if (!run) return Fail(Error::Wrap("recovering an interrupted run", run.error()));
    std::optional<OutputRecordFile> in_place;
    if (std::optional<OutputRecordFile> record = CommittedRecord(lock_path, *journal, &in_place)) {
      run->KeepCommitted(*record);
      if (in_place) run->KeepCommitted(*in_place, &*record);
    }
    if (Result<std::optional<LockFile>> lock = ReadWithoutSnapshots(lock_path); lock && *lock) {
      run->KeepNamedByLock(**lock);
    }
    if (Status trusted = CheckJournal(journal_path, *journal, *run, scope.inputs); !trusted) {
      return Fail(Error::Wrap("recovering an interrupted run", trusted.error()));
    }
    const std::string& lock_after = journal->is_object() ? Text(*journal, "lockAfter") : std::string();
    Result<std::string> lock_bytes = ReadRegularFile(lock_path, kLockFileLimit);
    const bool committed = !lock_after.empty() && lock_bytes && Md5Hex(*lock_bytes) == lock_after;
    if (Status done = Settle(journal_path, *journal, committed, &*run); !done) {
      return Fail(Error::Wrap("recovering an interrupted run", done.error()));
    }
    if (settled != nullptr) *settled = {.journal = true, .committed = committed};
  }
  return {};
}

OutputTransaction::OutputTransaction(std::string lock_path, Output* journal_output)
    : lock_path_(std::move(lock_path)), journal_path_(JournalPath(lock_path_)), journal_output_(journal_output) {
  if (journal_output_ == nullptr) {
    own_journal_output_ = std::make_unique<DiskOutput>(
        DiskOutput::Options{.sync = true, .temp_pattern = ".journal-*.tmp", .temp_name = "temp journal file"});
    journal_output_ = own_journal_output_.get();
  }
}

OutputTransaction::~OutputTransaction() { (void)Rollback(); }

void OutputTransaction::Open() {
  if (open_) return;
  json::Object journal = json::Object::Record();
  journal.Set("lockAfter", "");
  journal.Set("steps", json::Array());
  journal_ = json::Value(std::move(journal));
  open_ = true;
}

Status OutputTransaction::Record(json::Value step) {
  Open();
  journal_.as_object().Find("steps")->as_array().push_back(std::move(step));
  return WriteJournal(*journal_output_, journal_path_, journal_);
}

namespace {

json::Value Step(std::string_view op, std::string_view path) {
  json::Object step = json::Object::Record();
  step.Set("op", op);
  step.Set("path", path);
  return json::Value(std::move(step));
}

json::Value Step(std::string_view op, std::string_view path, std::string_view key, json::Value value) {
  json::Value step = Step(op, path);
  step.as_object().Set(std::string(key), std::move(value));
  return step;
}

bool AtOrBelow(std::string_view path, std::string_view dir) {
  return path == dir || (path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/');
}

}  // namespace

bool OutputTransaction::Covered(const std::string& dir) {
  if (covered_.contains(dir)) return true;
  const auto below = [&](const std::string& root) { return AtOrBelow(dir, root); };
  if (std::ranges::any_of(stagings_, below) || std::ranges::any_of(created_dirs_, below)) {
    covered_.insert(dir);
    return true;
  }
  return false;
}

Status OutputTransaction::KeepOld(Filled& filled, const std::string& path, bool move) {
  const std::string name = Base(path);
  if (!filled.before.contains(name) || filled.kept.contains(name) || !PathExists(path)) return {};
  if (filled.kept.empty()) {
    if (Status made = MkdirAll(filled.backups, 0755); !made) return made;
  }
  const std::string copy = Join({filled.backups, name});
  if (Status kept = move ? Rename(path, copy) : KeepCopy(path, copy); !kept) return kept;
  filled.kept.insert(name);
  return {};
}

Status OutputTransaction::RemoveLater(std::string_view spelled) {
  // "database/migrations/" and "database/migrations/." name the folder, but
  // only its clean form can be renamed.
  const std::string key = Clean(spelled);
  const std::string_view path = key;
  // A directory the run made and now takes away is made again when written to.
  std::erase_if(made_, [&](const std::string& made) { return AtOrBelow(made, key); });
  if (!PathExists(path)) return {};
  const std::string dir = Dir(key);
  if (auto filled = filled_.find(dir); filled != filled_.end()) {
    Filled& in = filled->second;
    const std::string name = Base(key);
    // What the directory held before goes to its backups; what this run
    // wrote, or whose old content is kept already, goes at once.
    if (in.before.contains(name) && !in.kept.contains(name)) return KeepOld(in, key, /*move=*/true);
    return RemoveAll(key);
  }
  if (Covered(dir)) return RemoveAll(key);
  std::string backup = FreeSiblingName(path, "old");
  if (Status recorded = Record(Step("moved", path, "backup", backup)); !recorded) return recorded;
  return Rename(path, backup);
}

Status OutputTransaction::MakeDirectory(std::string_view dir) {
  const std::string key = Clean(dir);
  if (filled_.contains(key)) return MkdirAll(key, 0755);
  if (Covered(key)) return MadeDirectory(key);
  Result<std::vector<DirEntry>> entries = ReadDir(key);
  if (!entries && !entries.error().Is(ErrorKind::kNotFound)) return Fail(entries.error());
  if (entries) {
    Filled filled{.before = {}, .backups = FreeSiblingName(key, "old"), .kept = {}};
    json::Array before;
    for (const DirEntry& entry : *entries) {
      before.push_back(entry.name);
      filled.before.insert(entry.name);
    }
    json::Value step = Step("filled", key, "before", std::move(before));
    step.as_object().Set("backups", filled.backups);
    if (Status recorded = Record(std::move(step)); !recorded) return recorded;
    filled_.emplace(key, std::move(filled));
    return {};
  }
  // The topmost directory missing on the way goes whole on a rollback, so
  // that no empty parent stays behind.
  std::string top = key;
  for (std::string up = Dir(top); up != top && !PathExists(up); up = Dir(up)) top = up;
  if (Status recorded = Record(Step("created", top)); !recorded) return recorded;
  created_dirs_.push_back(top);
  return MadeDirectory(key);
}

Status OutputTransaction::MadeDirectory(const std::string& dir) {
  if (made_.contains(dir)) return {};
  if (Status made = MkdirAll(dir, 0755); !made) return made;
  made_.insert(dir);
  return {};
}

Result<std::string> OutputTransaction::ReplaceDirectory(std::string_view spelled) {
  const std::string clean = Clean(spelled);
  const std::string_view dir = clean;
  for (std::size_t i = 0; i < staged_dirs_.size(); ++i) {
    if (staged_dirs_[i] == dir) return stagings_[i];
  }
  const bool fresh = !PathExists(dir);
  if (Status made = MkdirAll(Dir(dir), 0755); !made) return Fail(made.error());
  std::string staging = FreeSiblingName(dir, "new");
  json::Value step = Step("staged", dir, "staging", staging);
  step.as_object().Set("fresh", fresh);
  if (Status recorded = Record(std::move(step)); !recorded) return Fail(recorded.error());
  if (Status made = MadeDirectory(staging); !made) return Fail(made.error());
  staged_dirs_.emplace_back(dir);
  stagings_.push_back(staging);
  return staging;
}

Status OutputTransaction::WriteFile(const std::string& path, std::string_view bytes, const OutputFile& how) {
  const mode_t mode = how.mode;
  const std::string dir = Dir(path);
  // A directory this run made holds only what the run writes, and is there:
  // neither it nor the file needs a look (a staging takes a whole
  // migrations directory, a file each).
  if (!made_.contains(dir)) {
    // A file that would come out the same is left alone: no step, no
    // backup, no write (most outputs of a run that changes one schema).
    if (AlreadyHolds(path, bytes, mode, /*flush=*/false)) return {};
    if (Status recorded = RecordWrite(dir, path, bytes, how.digest); !recorded) return recorded;
  }
  return AtomicWriteFile(path, bytes,
                         {.mode = mode, .temp_pattern = ".plivex-tmp-*", .temp_name = "temp file",
                          // A killed process cannot tear a renamed file; flushing every
                          // output would cost more than the whole generation.
                          .sync = false});
}

Status OutputTransaction::RecordWrite(const std::string& dir, const std::string& path, std::string_view bytes,
                                      std::string_view digest) {
  if (auto filled = filled_.find(dir); filled != filled_.end()) {
    // The old content stays under the backups' name while the new file
    // takes the name.
    return KeepOld(filled->second, path, /*move=*/false);
  }
  if (!PathExists(dir)) return MakeDirectory(dir);
  if (Covered(dir)) return {};
  // What the step writes is named by its digest, so that recovery leaves a
  // file that changed after the run wrote it (see Undo). A digest the
  // writer took beside other work spares this thread a pass over the bytes.
  assert(digest.empty() || digest == Md5Hex(bytes));
  std::string wrote = digest.empty() ? Md5Hex(bytes) : std::string(digest);
  if (auto recorded = recorded_files_.find(path); recorded != recorded_files_.end()) {
    // Written again with other bytes: the step names the last.
    json::Value* steps = open_ ? journal_.as_object().Find("steps") : nullptr;
    if (steps == nullptr || recorded->second >= steps->as_array().size()) return {};
    json::Value& step = steps->as_array()[recorded->second];
    if (Text(step, "path") != path || Text(step, "wrote") == wrote) return {};
    step.as_object().Set("wrote", std::move(wrote));
    return WriteJournal(*journal_output_, journal_path_, journal_);
  }
  if (PathExists(path)) {
    std::string backup = FreeSiblingName(path, "old");
    json::Value step = Step("replaced", path, "backup", backup);
    step.as_object().Set("wrote", std::move(wrote));
    if (Status recorded = Record(std::move(step)); !recorded) return recorded;
    if (Status kept = KeepCopy(path, backup); !kept) return kept;
  } else {
    json::Value step = Step("created", path);
    step.as_object().Set("wrote", std::move(wrote));
    if (Status recorded = Record(std::move(step)); !recorded) return recorded;
  }
  recorded_files_.emplace(path, Steps(journal_).size() - 1);
  return {};
}

Status OutputTransaction::Commit(const LockFile& lock, bool with_version_copy) {
  // One encoding for the copy, the announced digest and the lock.
  return Commit(lock.version, Encode(lock), with_version_copy);
}

Status OutputTransaction::Commit(std::int64_t version, const Result<std::string>& bytes, bool with_version_copy,
                                 std::string_view digest) {
  for (std::size_t i = 0; i < staged_dirs_.size(); ++i) {
    if (Status aside = RemoveLater(staged_dirs_[i]); !aside) return aside;
    if (Status swapped = Rename(stagings_[i], staged_dirs_[i]); !swapped) return swapped;
  }
  // The stagings have taken their directories' names.
  made_.clear();
  // A lock that would come out the same is left as it is: the journal's
  // announcement of it is then the commit.
  const bool in_place = bytes && AlreadyHolds(lock_path_, *bytes);
  // The new lock's temporary file, when written beside the version copy.
  std::optional<Result<AtomicFile>> pending_lock;
  bool announced = false;
  const auto announce = [&] {
    Open();
    journal_.as_object().Set("lockAfter", digest.empty() ? Md5Hex(*bytes) : std::string(digest));
    announced = true;
  };
  if (with_version_copy) {
    const std::string copy = VersionCopyPath(lock_path_, version);
    const bool existed = PathExists(copy);
    std::string backup = existed ? FreeSiblingName(copy, "old") : std::string();
    json::Value step = existed ? Step("replaced", copy, "backup", backup) : Step("created", copy);
    // Until the new lock takes its name the lock in place is not the one
    // announced, and recovery undoes the copy with the rest: the copy's
    // step and the announcement can go to disk in one write.
    if (bytes && !in_place) announce();
    if (Status recorded = Record(std::move(step)); !recorded) return recorded;
    if (existed) {
      if (Status kept = KeepCopy(copy, backup); !kept) return kept;
    }
    // The new lock's bytes go to its temporary file while the copy is
    // written; it takes the lock's name only after the copy is in place.
    std::jthread lock_writer;
    if (bytes && !in_place) lock_writer = std::jthread([&] { pending_lock.emplace(StartWriteEncoded(lock_path_, bytes)); });
    if (Status written = WriteVersionEncoded(lock_path_, version, bytes); !written) {
      return Fail(Error::Wrap("writing version snapshot", written.error()));
    }
  }
  if (!bytes) return Fail(Error::Wrap("writing lock file", Error::Wrap("marshaling lock file", bytes.error())));
  if (!announced) {
    announce();
    if (Status written = WriteJournal(*journal_output_, journal_path_, journal_); !written) return written;
  }
  if (!in_place) {
    if (!pending_lock) pending_lock.emplace(StartWriteEncoded(lock_path_, bytes));
    Status written = *pending_lock ? (*pending_lock)->Commit() : Fail((*pending_lock).error());
    if (!written) return Fail(Error::Wrap("writing lock file", written.error()));
  }

  // Committed: from here on only cleaning up, which the next run redoes
  // when it is cut short.
  open_ = false;
  if (Status settled = Settle(journal_path_, journal_, /*committed=*/true, /*judge=*/nullptr, Temporaries::kNone);
      !settled) {
    return Fail(Error::Wrap("removing what the run replaced", settled.error()));
  }
  return {};
}

Status OutputTransaction::Rollback() {
  if (!open_) return {};
  open_ = false;
  return Settle(journal_path_, journal_, /*committed=*/false, /*judge=*/nullptr);
}

}  // namespace plivex::lock
