#include "generator/golang/write.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "base/format.h"
#include "base/fs.h"
#include "base/mark.h"
#include "base/md5.h"
#include "base/parallel.h"
#include "base/path.h"
#include "generator/golang/format/format.h"

namespace plivex::generator::golang {
namespace {

// A file's path joined to the root, its directory, and its form in the
// record (relative to the root, clean: "./0001_a.sql" is "0001_a.sql").
struct FilePaths {
  std::string full;
  std::string dir;
  std::string relative;
  bool leaves = false;  // the path leaves the root lexically (LeavesBase)
};

// The lexical and the physical check: the path names a place below the
// root, and the real form of its directory (links resolved) lies below the
// root's real form. Real paths are resolved once per directory: a target
// puts thousands of files into a handful of them.
class InsideRoot {
 public:
  explicit InsideRoot(std::string_view root) : root_(root), real_root_(RealPath(root.empty() ? "." : root)) {}

  Status operator()(const FilePaths& paths) {
    if (paths.leaves || paths.relative == "." || Outside(paths.dir)) {
      return Fail(fmt::format("{}: outside the target root {}", paths.full, root_));
    }
    return {};
  }

 private:
  // A path that cannot be examined (a file where a directory must go) is
  // left to the write, which fails on it with its own message.
  bool Outside(const std::string& dir) {
    auto [at, fresh] = dirs_.try_emplace(dir, false);
    if (!fresh) return at->second;
    Result<std::string> real_dir = RealPath(dir);
    at->second = real_root_ && real_dir && !IsWithin(*real_root_, *real_dir);
    return at->second;
  }

  std::string root_;
  Result<std::string> real_root_;
  std::map<std::string, bool> dirs_;
};

void Report(const WriteOptions& options, std::string_view line) {
  if (options.verbose && options.progress) options.progress(line);
}

// Fails when a directory a file needs cannot be made because a file stands
// where it must go, before anything is written. A directory found sound is
// not asked again.
Status CheckDirectoriesCanBeMade(const FilePaths& paths, std::set<std::string>& sound) {
  const std::string& full = paths.full;
  const std::string& parent = paths.dir;
  if (sound.contains(parent)) return {};
  for (std::string dir = parent; !dir.empty() && dir != "." && dir != "/"; dir = Dir(dir)) {
    Result<FileInfo> info = Stat(dir);
    if (!info) continue;
    if (info->is_dir) break;
    return Fail(fmt::format("creating dir for {}: {} is not a directory", full, dir));
  }
  sound.insert(parent);
  return {};
}

// A file's path relative to the root, as the record keeps it.
std::string Relative(std::string_view path) { return Clean(path); }

// What stands at a file's path, looked at once: its status (an error when
// nothing is there), whether it is a regular file (a link is no output)
// that carries the generated header of its kind, read as every mark is
// (base/mark.h), and whether it holds exactly the bytes expected there.
struct Found {
  Result<FileInfo> info;
  bool has_header = false;
  bool holds = false;
};

Found Look(const std::string& full, std::string_view expected) {
  constexpr std::size_t kHead = 256;
  // Read without mapping: unmapping in a process with threads costs each
  // processor a flush, and a run looks at thousands of files.
  LookedFile looked = LookAndCompare(full, expected, kHead);
  Found found{.info = std::move(looked.info)};
  if (!looked.compared || !*looked.compared) return found;
  const FileComparison& compared = **looked.compared;
  const std::string_view header = GeneratedHeaderOf(Base(full));
  found.has_header = !header.empty() && CarriesMark(compared.head, {.top = header});
  found.holds = compared.same;
  return found;
}

// Whether an existing file is the program's. Never one without its header,
// whatever the caller knows (a user takes a generated file over by
// removing it); else what the caller knows, or, for a stale file, its
// numbered name.
bool Owned(const WriteOptions& options, std::string_view relative, const std::string& full, const Found& found,
           bool stale) {
  // A link carries no header of its own: only the caller's knowledge makes
  // it the program's (it is then replaced or removed, never followed).
  if (found.info && found.info->is_symlink) return options.owned && options.owned(relative);
  if (!found.has_header) return false;
  if (options.owned) return options.owned(relative);
  return !stale || IsNumberedMigrationName(Base(full));
}

// Whether the directories of files lie outside the project, judged once per
// directory on real paths. A project or directory that cannot be resolved
// counts as outside.
class OutsideProject {
 public:
  explicit OutsideProject(std::string_view project) : project_(RealPath(project.empty() ? "." : project)) {}

  bool operator()(const std::string& dir) {
    auto [at, fresh] = dirs_.try_emplace(dir, true);
    if (!fresh) return at->second;
    Result<std::string> real = RealPath(dir);
    at->second = !project_ || !real || !IsWithin(*project_, *real);
    return at->second;
  }

 private:
  Result<std::string> project_;
  std::map<std::string, bool> dirs_;
};

// An existing file is replaced only when it is the program's, inside the
// project as outside it; a file yet to be made is written as ever, and so,
// inside, is a link at the file's own name (replaced, never written
// through).
Status CheckReplaced(const GeneratedFile& file, const FilePaths& paths, const Found& found, const WriteOptions& options,
                     OutsideProject& outside) {
  if (!file.overwrite) return {};  // skipped when it exists, never replaced
  if (!found.info || found.info->is_dir) return {};  // nothing there, or the write fails on it
  const std::string& full = paths.full;
  const bool out = outside(paths.dir);
  if (!out && !found.info->is_regular) return {};
  if (Owned(options, paths.relative, full, found, /*stale=*/false)) return {};
  return Fail(fmt::format("{} is a file {}that plivex did not write; it is not replaced: move it away or name another "
                          "path",
                          Quote(full), out ? "outside the project " : ""),
              ErrorKind::kInvalid);
}

// Whether the file at `full` already holds exactly `bytes`: a regular file
// (a link is replaced, never kept) of the same size and content. Such a
// file is left as it stands, so that an edit rewrites only what it changes.
bool AlreadyHolds(const std::string& full, std::string_view bytes) { return Look(full, bytes).holds; }

// A directory that received numbered files, as found on disk and as the
// root names it.
struct SequencedDir {
  std::string full;
  std::string relative;
  friend auto operator<=>(const SequencedDir&, const SequencedDir&) = default;
};

// Only the directories of numbered files are cleaned, only of what the
// program wrote there (a user's seed or dump beside the series stays), and
// a file written in this run is never removed, whichever series it belongs
// to.
void RemoveOrphans(const std::set<SequencedDir>& sequenced_dirs, const std::set<std::string>& written,
                   Output& output, const WriteOptions& options) {
  for (const SequencedDir& dir : sequenced_dirs) {
    Result<std::vector<DirEntry>> entries = ReadDir(dir.full);
    if (!entries) continue;
    for (const DirEntry& entry : *entries) {
      if (entry.is_dir || !entry.name.ends_with(".sql")) continue;
      const std::string path = Join({dir.full, entry.name});
      if (written.contains(path)) continue;
      const std::string relative = Relative(Join({dir.relative, entry.name}));
      if (!Owned(options, relative, path, Look(path, {}), /*stale=*/true)) continue;
      if (!output.RemoveLater(path)) continue;
      Report(options, fmt::format("  Removed orphan: {}", path));
      if (options.files != nullptr) options.files->removed.insert(relative);
    }
  }
}

// The parts of a file are noted only when it holds the bytes produced: the
// formatter may have moved them.
Status NoteParts(const WriteOptions& options, const GeneratedFile& file, std::string_view relative,
                 std::string_view bytes) {
  if (!options.note_parts || file.parts.parts.empty()) return {};
  if (bytes.data() != file.content.data() && bytes != file.content) return {};
  return options.note_parts(relative, file.content, file.parts);
}

// What the call's files need before their write, found beside the look at
// them (see WriteFiles).
enum class Layout : unsigned char { kUnknown, kKept, kFormatted };
struct Ahead {
  Layout layout = Layout::kUnknown;  // of a ".go" file: whether KeepsLayout
  std::string digest;                // Md5Hex of the text as produced; empty: not taken
};

// A file from this size on has its digest taken ahead: below it the
// digest costs less than handing it over.
constexpr std::size_t kLargeFile = std::size_t{256} << 10;

// The record's form of every path of the list.
std::set<std::string> ListedPaths(const std::vector<FilePaths>& paths) {
  std::set<std::string> listed;
  for (const FilePaths& file : paths) listed.insert(listed.end(), file.relative);
  return listed;
}

// Moves the paths of the skipped files from `listed` to `out`, but for one
// the call also wrote or kept (a path listed twice).
void TakeOutSkipped(std::set<std::string>& listed, const std::vector<std::size_t>& skipped,
                    const std::vector<std::size_t>& ours, const std::vector<FilePaths>& paths,
                    std::set<std::string>& out) {
  if (skipped.empty()) return;
  std::set<std::string_view> mine;
  for (std::size_t i : ours) mine.insert(paths[i].relative);
  for (std::size_t i : skipped) {
    const std::string& relative = paths[i].relative;
    if (mine.contains(relative)) continue;
    listed.erase(relative);
    out.insert(relative);
  }
}

}  // namespace

std::string_view GeneratedHeaderOf(std::string_view name) {
  if (name.ends_with(".go")) return "// Code generated by plivex. DO NOT EDIT.\n";
  if (name.ends_with(".sql")) return "-- Code generated by plivex. DO NOT EDIT.\n";
  return {};
}

bool IsNumberedMigrationName(std::string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits < 3 || digits >= name.size() || name[digits] != '_') return false;
  const std::string_view rest = name.substr(digits + 1);
  return rest.size() > 4 && rest.ends_with(".sql");
}

Result<int> WriteFiles(std::string_view root, const std::vector<GeneratedFile>& files, const WriteOptions& options) {
  OutsideProject outside(options.project);
  InsideRoot inside(root);
  // Each file's path below the root and its form in the record, worked
  // out once and side by side: a target has thousands of files.
  std::vector<FilePaths> paths(files.size());
  ParallelFor(files.size(), [&](std::size_t i) {
    paths[i].full = Join({root, files[i].path});
    paths[i].dir = Dir(paths[i].full);
    paths[i].relative = Relative(files[i].path);
    paths[i].leaves = LeavesBase(files[i].path);
  });
  // The record's list of the call's files is the list's paths but those
  // skipped (below): it is gathered on a thread of its own while the files
  // are judged and written, tens of thousands of them in a large target.
  std::set<std::string> listed;
  std::jthread lister;
  if (options.files != nullptr && WorkerCount() > 1) {
    try {
      lister = std::jthread([&] { listed = ListedPaths(paths); });
    } catch (const std::system_error&) {
      // Gathered below, after the writes.
    }
  }
  std::set<std::string> sound_dirs;
  // The paths are checked in order; the files that pass are looked at
  // together (a look costs a few system calls, and a target has thousands
  // of files), then judged in order, so that the first fault in the list is
  // the one reported.
  std::size_t placed = 0;
  Status misplaced;
  for (; placed < files.size(); ++placed) {
    misplaced = inside(paths[placed]);
    if (misplaced) misplaced = CheckDirectoriesCanBeMade(paths[placed], sound_dirs);
    if (!misplaced) break;
  }
  DiskOutput disk({.sync = false});
  Output& output = options.output != nullptr ? *options.output : disk;
  // What a file that does not hold its text yet needs before its write is
  // found beside the looks too: whether its Go text keeps its layout, and
  // for a large one the digest an output that names files by it takes
  // (megabytes of migrations, which this thread would otherwise read
  // through twice). The largest files go first, so that none of them is
  // left for the end of the batch.
  std::vector<Found> found(placed);
  std::vector<Ahead> ahead(placed);
  const bool digests = output.NamesDigests();
  std::vector<std::size_t> order;
  order.reserve(placed);
  for (std::size_t i = 0; i < placed; ++i) {
    if (files[i].content.size() >= kLargeFile) order.push_back(i);
  }
  const std::size_t large = order.size();
  for (std::size_t i = 0; i < placed; ++i) {
    if (files[i].content.size() < kLargeFile) order.push_back(i);
  }
  ParallelFor(placed, [&](std::size_t at) {
    const std::size_t i = order[at];
    const GeneratedFile& file = files[i];
    if (!file.overwrite || file.kept) return;
    found[i] = Look(paths[i].full, file.content);
    if (found[i].holds) return;
    if (file.path.ends_with(".go")) {
      ahead[i].layout = format::KeepsLayout(file.content) ? Layout::kKept : Layout::kFormatted;
    }
    if (digests && at < large && ahead[i].layout != Layout::kFormatted) ahead[i].digest = Md5Hex(file.content);
  });
  // Which files already hold their text as produced, so that a file an
  // edit leaves alone costs no second look.
  std::vector<bool> held(files.size(), false);
  for (std::size_t i = 0; i < placed; ++i) {
    if (files[i].kept) {
      held[i] = true;
      continue;
    }
    if (Status mine = CheckReplaced(files[i], paths[i], found[i], options, outside); !mine) {
      return Fail(mine.error());
    }
    held[i] = files[i].overwrite && found[i].holds;
  }
  if (!misplaced) return Fail(misplaced.error());
  found.clear();
  int count = 0;
  std::set<SequencedDir> sequenced;
  // The files each directory takes, for AnnouncesDirectory.
  std::map<std::string_view, std::size_t> to_write;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!held[i]) ++to_write[paths[i].dir];
  }
  std::set<std::string> ready;
  // A file written or kept is the call's: its series keeps it, the record
  // lists it. The others are skipped.
  std::vector<std::size_t> ours;
  std::vector<std::size_t> skipped;
  const auto keep = [&](std::size_t i) {
    if (files[i].sequenced) sequenced.insert({paths[i].dir, Dir(paths[i].relative)});
    ours.push_back(i);
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    const GeneratedFile& file = files[i];
    const std::string& full = paths[i].full;
    if (!file.overwrite && !file.kept && Exists(full)) {
      skipped.push_back(i);
      continue;
    }
    // The formatter gives its own output back unchanged, so a file that
    // already holds the text as produced held its formatted form already:
    // it is kept without formatting (the costly part of a run that changes
    // one schema). Any other file is formatted and compared as below.
    if (held[i]) {
      keep(i);
      if (Status noted = NoteParts(options, file, paths[i].relative, file.content); !noted) return Fail(noted.error());
      continue;
    }
    // A long list of statements is told to be in its layout without
    // formatting it whole (KeepsLayout): the file an edit changes always.
    std::string formatted;
    std::string_view bytes = file.content;
    const Layout layout = i < ahead.size() ? ahead[i].layout : Layout::kUnknown;
    if (file.path.ends_with(".go") &&
        (layout == Layout::kFormatted || (layout == Layout::kUnknown && !format::KeepsLayout(file.content)))) {
      if (Result<std::string> done = format::Format(file.content)) {
        formatted = std::move(*done);
        bytes = formatted;
      } else {
        // Text the formatter cannot parse would not compile either: the
        // run fails rather than leave a target that does not build.
        return Fail(Error::Wrap(fmt::format("formatting {}", full), done.error()));
      }
    }
    // A file that already holds these bytes is the run's as much as one
    // written now (its series keeps it, the record lists it), but it is not
    // written again nor counted. The text as produced was compared above.
    const bool kept = bytes != std::string_view(file.content) && AlreadyHolds(full, bytes);
    if (!kept) {
      if (const std::string& dir = paths[i].dir; ready.insert(dir).second && AnnouncesDirectory(dir, to_write[dir])) {
        if (Status made = output.MakeDirectory(dir); !made) {
          return Fail(Error::Wrap(fmt::format("creating dir for {}", full), made.error()));
        }
      }
      // A digest taken ahead is of the text as produced.
      const std::string_view digest =
          i < ahead.size() && bytes.data() == file.content.data() ? std::string_view(ahead[i].digest) : std::string_view();
      if (Status saved = output.Write(full, bytes, {.digest = digest}); !saved) return Fail(saved.error());
      Report(options, fmt::format("  Written: {}", full));
      ++count;
    }
    keep(i);
    if (Status noted = NoteParts(options, file, paths[i].relative, bytes); !noted) return Fail(noted.error());
  }
  // Only the directories of series are cleaned, so the call's own paths
  // are gathered only there.
  std::set<std::string> written;
  if (!sequenced.empty()) {
    std::set<std::string_view> series;
    for (const SequencedDir& dir : sequenced) series.insert(dir.full);
    for (std::size_t i : ours) {
      if (series.contains(paths[i].dir)) written.insert(paths[i].full);
    }
  }
  if (options.files != nullptr) {
    if (lister.joinable()) {
      lister.join();
    } else {
      listed = ListedPaths(paths);
    }
    TakeOutSkipped(listed, skipped, ours, paths, options.files->skipped);
    if (options.files->written.empty()) {
      options.files->written = std::move(listed);
    } else {
      options.files->written.merge(listed);
    }
  }
  RemoveOrphans(sequenced, written, output, options);
  return count;
}

}  // namespace plivex::generator::golang
