#include "project/service/service.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <list>
#include <mutex>
#include <ranges>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/md5.h"
#include "base/parallel.h"
#include "base/path.h"
#include "json/encode.h"
#include "generator/tables/model.h"
#include "project/list.h"
#include "project/service/dir_watch.h"
#include "project/load.h"
#include "project/service/validate_text.h"
#include "schema/loader.h"
#include "schema/rules.h"
#include "validation/validate.h"
#include "yaml/json_form.h"

namespace plivex::project {
namespace service_files {

// What tells a file apart from the one read before: a replaced file has
// another inode, an edited one another size or modification time, and
// always another change time, which no program can set back (an editor or
// a checkout may restore the modification time).
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

inline std::int64_t Nanos(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

inline std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{.device = info.st_dev,
                   .inode = info.st_ino,
                   .size = info.st_size,
                   .mtime_ns = Nanos(info.st_mtim),
                   .ctime_ns = Nanos(info.st_ctim)};
}

// The wall clock the file system stamps change times from.
inline std::int64_t WallNanos() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanos(now);
}

// A change time stands for one tick of the file system's clock (a few
// milliseconds, or a whole second or two on some file systems), so a file
// changed again within the tick its stamp was taken in keeps that stamp.
// Until its change time lies this far before the moment a stamp of it was
// taken, an unchanged stamp is not trusted and the file's bytes are
// compared instead.
constexpr std::int64_t kStampTickNanos = std::int64_t{3} * 1'000'000'000;

// Whether the stamp, taken at `stamped_ns`, still tells every later change.
inline bool Settled(const FileStamp& stamp, std::int64_t stamped_ns) {
  return stamp.ctime_ns + kStampTickNanos < stamped_ns;
}

// Looks up a text key by any text, without making a string of it.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Set when no holder of a handed-out state is left but the cache itself:
// only then may a load take the state's records over.
struct Released {
  std::mutex mutex;
  bool all = false;
};

// Hands a state out: its holders keep it alive, and the last of them to
// let go says so.
inline StatePtr HandOut(const std::shared_ptr<ProjectState>& made, const std::shared_ptr<Released>& released) {
  return StatePtr(made.get(), [keep = made, released](const ProjectState*) {
    std::lock_guard lock(released->mutex);
    released->all = true;
  });
}

}  // namespace service_files

using service_files::FileStamp;
using service_files::HandOut;
using service_files::Released;
using service_files::Settled;
using service_files::StampOf;
using service_files::TextHash;
using service_files::WallNanos;

namespace {

// An error of the service's own making kept as it reads, with the kind of
// a failure that is not the caller's: a project that does not load, a
// file that cannot be written.
Error Unexpected(const Error& error) { return Error::Internal(error); }

std::string Under(std::string_view root, std::string_view path) {
  if (root.empty() || path.empty() || IsAbs(path)) return std::string(path);
  return Join({root, path});
}

// One schema file read once: its decoding (errors as schema::LoadSchema's)
// and the digest of the bytes decoded.
struct SchemaRead {
  Result<schema::LoadedSchema> schema;
  std::string digest;
};

SchemaRead ReadSchema(std::string_view path, std::string_view root) {
  // Read only where the file really lies in the directory it was found
  // below: a link leading out is neither opened nor read.
  Result<std::string> text = schema::ReadSchemaText(path, root);
  if (!text) return {.schema = Fail(text.error()), .digest = {}};
  return {.schema = schema::LoadSchemaText(*text, path, root), .digest = Md5Hex(*text)};
}

bool SamePath(std::string_view a, std::string_view b) {
  Result<std::string> abs_a = Abs(a);
  Result<std::string> abs_b = Abs(b);
  return abs_a && abs_b && *abs_a == *abs_b;
}

// The longest file or directory name the file systems a project lies on
// take; a longer one fails only at the write, deep in the system call.
constexpr std::size_t kFileNameLimit = NAME_MAX;
constexpr std::string_view kSchemaFileSuffix = ".yaml";

// A name from a path or a body, before it names any file: one path element
// that follows the schema-name rules, short enough to be a file name.
bool UsableSchemaName(std::string_view name) { return validation::IsValidSchemaName(name); }

Status RequireUsableName(std::string_view name) {
  if (!UsableSchemaName(name)) return Fail(fmt::format("invalid schema name {}", Quote(name)), ErrorKind::kInvalid);
  if (const std::size_t length = name.size() + kSchemaFileSuffix.size(); length > kFileNameLimit) {
    return Fail(fmt::format("schema name is too long: its file name would be {} bytes, over the limit of {} bytes "
                            "a file name may have",
                            length, kFileNameLimit),
                ErrorKind::kInvalid);
  }
  return {};
}

// Every directory a group names must be one the file system can make.
Status RequireUsableGroup(std::string_view group) {
  for (const auto part : std::views::split(group, '/')) {
    const std::string_view element(part.begin(), part.end());
    if (element.size() <= kFileNameLimit) continue;
    return Fail(fmt::format("invalid group {}: a directory name of {} bytes is over the limit of {} bytes a file "
                            "name may have",
                            Quote(group), element.size(), kFileNameLimit),
                ErrorKind::kInvalid);
  }
  return {};
}

// The schemas directory's own path for a new file: the directory, the group
// and the name joined and cleaned; refused when it would leave the
// directory, as written or once links are followed (a group directory that
// is a link leading elsewhere).
Result<std::string> SchemaFilePath(std::string_view schemas_dir, std::string_view group, std::string_view name) {
  if (Status usable = RequireUsableGroup(group); !usable) return Fail(usable.error());
  const std::string path = Clean(Join({schemas_dir, group, fmt::format("{}.yaml", name)}));
  Result<std::string> relative = Rel(Clean(schemas_dir), path);
  const auto outside = [&] {
    return Fail(fmt::format("invalid group {}: the file must lie inside the schemas directory", Quote(group)),
                ErrorKind::kInvalid);
  };
  if (IsAbs(group) || group.find('\0') != std::string_view::npos || !relative || LeavesBase(*relative)) {
    return outside();
  }
  Result<bool> inside = LeadsInside(schemas_dir, Dir(path));
  if (!inside) return Fail(Unexpected(inside.error()));
  if (!*inside) return outside();
  return path;
}

// Writes a file so that readers see one whole text: a new one (`replace`
// false) only while nothing is at the path, so of two creators the second
// fails (kExists); a replaced one keeping its permission bits (0644 for a
// new one), the last of concurrent writers winning.
Status WriteWholeFile(std::string_view path, std::string_view text, bool replace) {
  mode_t mode = 0644;
  if (Result<FileInfo> info = Stat(path); info && replace) mode = info->mode & 07777;
  return AtomicWriteFile(path, text,
                         {.mode = mode,
                          .temp_pattern = ".plivex-gui-*.tmp",
                          .temp_name = "temp file",
                          .sync = true,
                          .replace = replace});
}

SchemaSummary Summarize(const schema::LoadedSchema& schema, const schema::SchemaCollection& schemas) {
  const std::string kind = schema.GetKind();
  std::string table = ListedTable(schema, schemas);
  const auto associations = std::ranges::count_if(
      schema.properties, [](const auto& entry) { return entry.second.Type() == schema::PropertyType::kAssociation; });
  return SchemaSummary{.name = schema.name,
                       .kind = kind,
                       .group = schema.group,
                       .table = std::move(table),
                       .property_count = schema.properties.size(),
                       .association_count = static_cast<std::size_t>(associations),
                       .value_count = schema.values.size(),
                       .package = schema.package,
                       .file_path = schema.relative_path};
}

// How a load comes by one file's decoding.
enum class Source : std::uint8_t {
  kParsed,  // read and decoded now: new, or changed since the last load
  kKept,    // unchanged: the cache's copy of it
  kState,   // unchanged: the last state holds it as read
};

// One file as this load takes it. Each is handed to the loader once, by
// one reading thread.
struct Plan {
  FileStamp stamp = {};
  std::int64_t stamped_ns = 0;
  std::string digest = {};  // of the bytes decoded
  std::string name = {};
  Source source = Source::kParsed;
  std::unique_ptr<Result<schema::LoadedSchema>> parsed = nullptr;
  // Kept for the next load; handed to this one as a copy.
  std::unique_ptr<schema::LoadedSchema> decoded = nullptr;
  // The last state's record, taken over.
  schema::SchemaCollection::node_type taken = {};
  bool used = false;  // handed to the loader
  bool reused = false;  // the last state's record handed over as it was
};

struct PlannedDir {
  std::string root;
  std::unordered_map<std::string, Plan, TextHash, std::equal_to<>> files;
};

// What the planned files tell before the loader runs: whom the partials
// extend (those schemas are merged into, so a state does not hold them as
// read), and whether this load is bound to fail.
struct Outlook {
  bool failing = false;
  std::unordered_set<std::string, TextHash, std::equal_to<>> targets;
};

// The last state as this load has it: taken over (its records in `pool`,
// its summaries in `summaries`), or held still in `base` to copy from.
struct TakenOver {
  std::shared_ptr<ProjectState> base;
  bool take = false;
  schema::SchemaCollection pool;
  std::vector<SchemaSummary> summaries;

  const schema::SchemaCollection& Held() const { return base != nullptr ? base->schemas() : pool; }
  // The record the last state holds for a planned file, as read from it.
  const schema::LoadedSchema* HeldAsRead(std::string_view path, const Plan& plan) const {
    const schema::SchemaCollection& held = Held();
    const auto found = held.find(plan.name);
    if (found == held.end() || found->second.file_path != path) return nullptr;
    return &found->second;
  }
};

}  // namespace

// The files of the last load and the state they made. A state holds most
// files' decodings as they were read (a schema that is no partial and that
// no partial extends is not changed by merging), so the next load takes
// those over from it instead of keeping a second copy of the project; the
// cache keeps its own copy only of what merging changes or drops.
class ProjectService::Cache {
 public:
  struct File {
    FileStamp stamp;
    std::int64_t stamped_ns = 0;  // when the stamp was last found to hold
    std::string digest;           // of the bytes decoded
    std::string name;  // the schema name the file's base name gives
    // The file's decoding, where the state made does not hold it as read:
    // a partial (merged away), a partial's target (merged into), any file
    // read by a load that failed.
    std::unique_ptr<schema::LoadedSchema> decoded;
  };
  struct Dir {
    std::string root;  // the absolute directory the files lie below
    std::unordered_map<std::string, File, TextHash, std::equal_to<>> files;
  };
  // Who looks at the disk (Load), and what the last look answered; the
  // fields below are touched only by the one call looking.
  std::mutex mutex;
  std::condition_variable idle;
  bool looking = false;
  std::uint64_t calls = 0;     // calls to Load so far
  std::uint64_t answered = 0;  // the calls the last look answers
  Result<StatePtr> answer = StatePtr();

  // The directories read, in order, and their files as of the last load.
  std::vector<std::string> dirs;
  std::vector<Dir> read;
  // The last state made, which holds the decodings of the files without
  // their own, and whether any holder of it is left; `state` is the
  // cache's handle on it, and only while it answers the files as stamped
  // (none after a load that failed).
  std::shared_ptr<ProjectState> made;
  std::shared_ptr<Released> released;
  StatePtr state;
  // The kernel's word on the folders the last look read.
  DirWatch watch;
  std::atomic<std::uint64_t> walks{0};

  // A file as the walk met it, stamped before any file is read.
  struct Seen {
    std::string path;
    std::optional<FileStamp> stamp;
    File* held;  // the last load's entry, when unchanged
  };
  struct Stamped {
    std::vector<std::string> roots;  // "" for a directory that cannot be walked
    std::vector<std::vector<Seen>> seen;
    std::int64_t stamped_ns = 0;
    bool walked = true;
    bool changed = false;  // since the last load
    std::vector<std::string> dirs;  // every folder the walk read
  };

  // The steps of one look at the disk (ProjectService::Refresh).
  Stamped Stamp(const std::vector<std::string>& wanted);
  static std::vector<PlannedDir> PlanFrom(Stamped& stamped);
  TakenOver TakeOver(bool failing);
  void Remember(std::vector<std::string> wanted, std::vector<PlannedDir>& planned,
                const Result<schema::LoadedSchemas>& loaded,
                const std::unordered_set<std::string, TextHash, std::equal_to<>>& extended, const TakenOver& taken);
  Result<StatePtr> Make(Result<schema::LoadedSchemas> loaded, TakenOver taken,
                        std::unordered_map<std::string, SchemaSummary> earlier_summaries,
                        std::map<std::string, ProjectState::FileRead, std::less<>> files);

 private:
  std::vector<std::pair<Seen*, Dir*>> Walk(const std::vector<std::string>& wanted, Stamped& stamped);
  static bool AnyChanged(const std::vector<std::pair<Seen*, Dir*>>& files, std::int64_t stamped_ns);
};

// One numbered copy's version, time and changes as read.
using ReadVersion = std::shared_ptr<const VersionChanges>;

// What was read of each numbered copy, kept while the server runs: a copy
// never changes once written (the generator writes a new file and renames
// it into place), so what its changes are is read once. An entry answers
// only for the very file it was read from, told by its stamp (a reset
// that writes v1.json again writes another file: another inode, size or
// change time), and only once that stamp is settled, as a schema file's
// is. The entries are bounded by their size, the least recently used
// going first.
class ProjectService::VersionCache {
 public:
  // The copies of the lock directory, ascending by number, each read once
  // the copies before it have been (a copy that vanishes meanwhile is
  // skipped); the first copy that cannot be read fails the whole call.
  Result<std::vector<ReadVersion>> All(std::string_view lock_dir) {
    Result<std::vector<lock::VersionFile>> files = lock::ListVersionFilesIn(lock_dir);
    if (!files) return Fail(files.error());
    struct Slot {
      std::optional<FileStamp> stamp;
      ReadVersion read;
      Result<std::optional<lock::LockFile>> fresh = std::optional<lock::LockFile>();
    };
    std::vector<Slot> slots(files->size());
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i].stamp = StampOf((*files)[i].path);
    const std::int64_t stamped_ns = WallNanos();
    std::vector<std::size_t> missing;
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].stamp) continue;  // gone since the listing
        const auto held = entries_.find((*files)[i].path);
        if (held != entries_.end() && held->second.stamp == *slots[i].stamp &&
            Settled(held->second.stamp, held->second.stamped_ns)) {
          used_.splice(used_.begin(), used_, held->second.use);
          slots[i].read = held->second.read;
          continue;
        }
        missing.push_back(i);
      }
    }
    // The copies not read yet are read a few at a time: each is held whole
    // while it is read.
    for (std::size_t first = 0; first < missing.size(); first += kReadersAtOnce) {
      const std::size_t count = std::min(kReadersAtOnce, missing.size() - first);
      ParallelFor(count, [&](std::size_t n) {
        const std::size_t i = missing[first + n];
        slots[i].fresh = lock::ReadWithoutSnapshots((*files)[i].path);
        reads_.fetch_add(1, std::memory_order_relaxed);
      });
      for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = missing[first + n];
        if (!slots[i].fresh) {
          return Fail(Error::Wrap(fmt::format("reading {}", (*files)[i].path), slots[i].fresh.error()));
        }
      }
    }
    std::vector<ReadVersion> versions;
    versions.reserve(slots.size());
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      Slot& slot = slots[i];
      if (!slot.read && slot.fresh && *slot.fresh) {
        lock::LockFile& copy = **slot.fresh;
        slot.read = std::make_shared<const VersionChanges>(VersionChanges{
            .version = copy.version, .timestamp = std::move(copy.timestamp), .changes = std::move(copy.changes)});
        Keep((*files)[i].path, *slot.stamp, stamped_ns, slot.read);
      }
      if (slot.read) versions.push_back(std::move(slot.read));
    }
    return versions;
  }

  std::uint64_t reads() const { return reads_.load(); }

 private:
  // At most this much is kept of all copies together (their changes' JSON
  // text, the form they are answered in); a copy larger than a quarter of it
  // is read each time instead.
  static constexpr std::size_t kKeptBytes = std::size_t{32} << 20;
  static constexpr std::size_t kReadersAtOnce = 4;

  struct Entry {
    FileStamp stamp;
    std::int64_t stamped_ns = 0;
    ReadVersion read;
    std::size_t bytes = 0;
    std::list<std::string>::iterator use;
  };

  static std::size_t SizeOf(const VersionChanges& version) {
    Result<json::Value> changes = yaml::EncodeJson(version.changes);
    Result<std::string> text = changes ? json::Encode(*changes) : Fail(changes.error());
    return version.timestamp.size() + (text ? text->size() : kKeptBytes);
  }

  void Keep(const std::string& path, const FileStamp& stamp, std::int64_t stamped_ns, const ReadVersion& read) {
    const std::size_t bytes = SizeOf(*read);
    if (const auto held = entries_.find(path); held != entries_.end()) Forget(held);
    if (bytes > kKeptBytes / 4) return;
    while (kept_bytes_ + bytes > kKeptBytes && !used_.empty()) Forget(entries_.find(used_.back()));
    used_.push_front(path);
    entries_.emplace(path, Entry{.stamp = stamp, .stamped_ns = stamped_ns, .read = read, .bytes = bytes,
                                 .use = used_.begin()});
    kept_bytes_ += bytes;
  }

  void Forget(std::unordered_map<std::string, Entry>::iterator entry) {
    kept_bytes_ -= entry->second.bytes;
    used_.erase(entry->second.use);
    entries_.erase(entry);
  }

  std::atomic<std::uint64_t> reads_{0};
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> used_;  // paths, the most recently used first
  std::size_t kept_bytes_ = 0;
};

ProjectService::ProjectService(ServiceOptions options)
    : config_(std::move(options.config)),
      config_path_(std::move(options.config_path)),
      root_(std::move(options.root)),
      registry_(NewRegistry(config_)),
      cache_(std::make_unique<Cache>()),
      versions_(std::make_unique<VersionCache>()) {
  if (!root_.empty()) {
    config_.schemas_dir = Under(root_, config_.schemas_dir);
    config_.lock_file_path = Under(root_, config_.lock_file_path);
  }
}

ProjectService::~ProjectService() = default;

std::uint64_t ProjectService::Walks() const { return cache_->walks.load(); }

std::uint64_t ProjectService::VersionReads() const { return versions_->reads(); }

Result<StatePtr> ProjectService::Load() {
  Result<std::vector<config::ResolvedPackage>> packages = config_.ResolvePackages(root_);
  if (!packages) return Fail(Unexpected(Error::Wrap("resolving packages", packages.error())));
  const std::vector<schema::PackageSource> sources = PackageSources(*packages);
  std::vector<std::string> dirs{config_.schemas_dir};
  for (const schema::PackageSource& source : sources) dirs.push_back(source.schemas_dir);

  // One look at the disk at a time, and it answers every call that came
  // before it started: such a call sees every change made before it came.
  // A call that comes while a look is under way waits for the next one.
  Cache& cache = *cache_;
  std::unique_lock lock(cache.mutex);
  const std::uint64_t ticket = ++cache.calls;
  cache.idle.wait(lock, [&] { return !cache.looking; });
  if (cache.answered >= ticket) return cache.answer;
  cache.looking = true;
  // The look may take the last state over: the cache's handles on it go.
  cache.answer = StatePtr();
  const std::uint64_t covers = cache.calls;
  lock.unlock();
  Result<StatePtr> answer = Refresh(std::move(dirs), sources);
  lock.lock();
  cache.looking = false;
  cache.answered = covers;
  cache.answer = answer;
  cache.idle.notify_all();
  return answer;
}

// Every file as it is now, stamped before any is read: a change made while
// this load reads shows at the next one.
ProjectService::Cache::Stamped ProjectService::Cache::Stamp(const std::vector<std::string>& wanted) {
  Stamped stamped{.roots = std::vector<std::string>(wanted.size()),
                  .seen = std::vector<std::vector<Seen>>(wanted.size()),
                  .stamped_ns = 0,
                  .walked = true,
                  .changed = !state || dirs != wanted,
                  .dirs = {}};
  const std::vector<std::pair<Seen*, Dir*>> all = Walk(wanted, stamped);
  stamped.stamped_ns = WallNanos();
  if (AnyChanged(all, stamped.stamped_ns)) stamped.changed = true;
  return stamped;
}

// Lists each directory's files, each beside the last load's view of its
// directory. A directory that cannot be walked is left to the loader,
// which meets and reports the same.
std::vector<std::pair<ProjectService::Cache::Seen*, ProjectService::Cache::Dir*>> ProjectService::Cache::Walk(
    const std::vector<std::string>& wanted, Stamped& stamped) {
  const bool same_dirs = dirs == wanted;
  std::vector<std::pair<Seen*, Dir*>> all;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    Result<schema::SchemaFileList> files = schema::ListSchemaFiles(wanted[i]);
    if (!files) {
      stamped.walked = false;
      stamped.changed = true;
      continue;
    }
    stamped.roots[i] = std::move(files->root);
    std::ranges::move(files->dirs, std::back_inserter(stamped.dirs));
    Dir* before = same_dirs && i < read.size() && read[i].root == stamped.roots[i] ? &read[i] : nullptr;
    if (before == nullptr || before->files.size() != files->paths.size()) stamped.changed = true;
    std::vector<Seen>& seen = stamped.seen[i];
    seen.reserve(files->paths.size());
    for (std::string& path : files->paths) seen.push_back({.path = std::move(path), .stamp = {}, .held = nullptr});
    for (Seen& file : seen) all.emplace_back(&file, before);
  }
  return all;
}

// Stamps the files, on several threads: a project has thousands of files,
// and each stat is a call into the kernel. A file whose stamp is too young
// to tell a change within its clock tick is compared by its bytes. Whether
// any file is new or changed.
bool ProjectService::Cache::AnyChanged(const std::vector<std::pair<Seen*, Dir*>>& files, std::int64_t stamped_ns) {
  std::atomic<bool> differs{false};
  ParallelFor(files.size(), [&](std::size_t n) {
    auto [file, before] = files[n];
    file->stamp = StampOf(file->path);
    if (before != nullptr && file->stamp) {
      const auto found = before->files.find(file->path);
      if (found != before->files.end() && found->second.stamp == *file->stamp) {
        File& held = found->second;
        if (!Settled(held.stamp, held.stamped_ns)) {
          Result<std::string> text = schema::ReadSchemaText(file->path, before->root);
          if (!text || Md5Hex(*text) != held.digest) {
            differs.store(true, std::memory_order_relaxed);
            return;
          }
          held.stamped_ns = stamped_ns;
        }
        file->held = &held;
        return;
      }
    }
    differs.store(true, std::memory_order_relaxed);
  });
  return differs.load(std::memory_order_relaxed);
}

// How this load comes by each file stamped: an unchanged one's decoding
// and digest leave the last load's view for the plan.
std::vector<PlannedDir> ProjectService::Cache::PlanFrom(Stamped& stamped) {
  std::vector<PlannedDir> planned(stamped.seen.size());
  for (std::size_t i = 0; i < planned.size(); ++i) {
    PlannedDir& dir = planned[i];
    dir.root = std::move(stamped.roots[i]);
    dir.files.reserve(stamped.seen[i].size());
    for (Seen& file : stamped.seen[i]) {
      // Gone since the walk, or not to be looked at: the loader meets it
      // as it is then.
      if (!file.stamp) continue;
      Plan plan{.stamp = *file.stamp, .stamped_ns = stamped.stamped_ns};
      if (file.held != nullptr) {
        plan.stamped_ns = file.held->stamped_ns;
        plan.digest = std::move(file.held->digest);
        plan.name = file.held->name;
        plan.source = file.held->decoded ? Source::kKept : Source::kState;
        plan.decoded = std::move(file.held->decoded);
      }
      dir.files.insert_or_assign(std::move(file.path), std::move(plan));
    }
  }
  return planned;
}

namespace {

// New and changed files are decoded here, on several threads.
void ParseChanged(std::vector<PlannedDir>& planned) {
  struct Parse {
    const std::string* root;
    const std::string* path;
    Plan* plan;
  };
  std::vector<Parse> to_parse;
  for (PlannedDir& dir : planned) {
    for (auto& [path, plan] : dir.files) {
      if (plan.source == Source::kParsed) to_parse.push_back({.root = &dir.root, .path = &path, .plan = &plan});
    }
  }
  ParallelFor(to_parse.size(), [&](std::size_t i) {
    Plan& plan = *to_parse[i].plan;
    SchemaRead read = ReadSchema(*to_parse[i].path, *to_parse[i].root);
    plan.parsed = std::make_unique<Result<schema::LoadedSchema>>(std::move(read.schema));
    plan.digest = std::move(read.digest);
    if (*plan.parsed) plan.name = (*plan.parsed)->name;
  });
}

// Whom the partials extend, and whether this load is bound to fail: a
// directory that cannot be walked, a file that does not decode, or a name
// that two files hold where the loader allows it only beside a partial.
Outlook Foresee(const std::vector<PlannedDir>& planned, bool walked) {
  Outlook outlook{.failing = !walked, .targets = {}};
  std::unordered_map<std::string_view, int> holders;  // files that are no partial, by name
  for (const PlannedDir& dir : planned) {
    std::unordered_set<std::string_view> names;
    names.reserve(dir.files.size());
    for (const auto& [path, plan] : dir.files) {
      const schema::LoadedSchema* decoded = nullptr;
      if (plan.source == Source::kParsed) {
        if (!*plan.parsed) {
          outlook.failing = true;
          continue;
        }
        decoded = &**plan.parsed;
      } else if (plan.source == Source::kKept) {
        decoded = &*plan.decoded;
      }
      if (!names.insert(plan.name).second) outlook.failing = true;
      if (decoded != nullptr && schema::IsPartial(*decoded)) {
        outlook.targets.insert(decoded->target);
      } else if (++holders[plan.name] > 1) {
        outlook.failing = true;
      }
    }
  }
  return outlook;
}

}  // namespace

// The last state's records are taken over when nobody else holds it any
// more and this load is not bound to fail (a load that fails keeps the
// state, to take from the next time); else they are copied.
TakenOver ProjectService::Cache::TakeOver(bool failing) {
  TakenOver taken{.base = std::move(made), .take = false, .pool = {}, .summaries = {}};
  state.reset();
  if (taken.base != nullptr && !failing) {
    std::lock_guard lock(released->mutex);
    taken.take = released->all;
  }
  if (taken.take) {
    taken.pool = std::move(taken.base->schemas_);
    taken.summaries = std::move(taken.base->summaries_);
    taken.base.reset();
  }
  return taken;
}

namespace {

// What this load keeps for the next: a decoding the new state will not
// hold as read, and, while this load is bound to fail, every new one.
void KeepForNext(std::vector<PlannedDir>& planned, const Outlook& outlook, const TakenOver& taken) {
  for (PlannedDir& dir : planned) {
    for (auto& [path, plan] : dir.files) {
      if (plan.source == Source::kParsed) {
        if (*plan.parsed &&
            (outlook.failing || schema::IsPartial(**plan.parsed) || outlook.targets.contains(plan.name))) {
          plan.decoded = std::make_unique<schema::LoadedSchema>(**plan.parsed);
        }
      } else if (plan.source == Source::kState && outlook.targets.contains(plan.name)) {
        if (const schema::LoadedSchema* as_read = taken.HeldAsRead(path, plan)) {
          plan.decoded = std::make_unique<schema::LoadedSchema>(*as_read);
          plan.source = Source::kKept;
        }
      }
    }
  }
}

// The records taken over leave the pool here, on one thread.
void ExtractTaken(std::vector<PlannedDir>& planned, schema::SchemaCollection& pool) {
  for (PlannedDir& dir : planned) {
    for (auto& [path, plan] : dir.files) {
      if (plan.source != Source::kState) continue;
      const auto found = pool.find(plan.name);
      if (found != pool.end() && found->second.file_path == path) plan.taken = pool.extract(found);
    }
  }
}

// A directory named twice (a package over the project's own) meets its
// files twice; such a load reads every file again.
bool RootsDiffer(const std::vector<PlannedDir>& planned) {
  for (std::size_t i = 0; i < planned.size(); ++i) {
    for (std::size_t j = i + 1; j < planned.size(); ++j) {
      if (planned[i].root == planned[j].root) return false;
    }
  }
  return true;
}

// Hands the loader each file's decoding as planned, on the loader's
// reading threads, and notes what it met.
class PlannedReader {
 public:
  PlannedReader(std::vector<PlannedDir>& planned, const TakenOver& taken)
      : planned_(planned), taken_(taken), roots_differ_(RootsDiffer(planned)) {}

  Result<schema::LoadedSchema> Read(std::string_view path, std::string_view root) {
    Result<schema::LoadedSchema> loaded = Decoding(path, root);
    if (loaded && schema::IsPartial(*loaded)) {
      std::lock_guard lock(extended_mutex_);
      extended_.insert(loaded->target);
    }
    return loaded;
  }

  // Read once the loader is done.
  std::unordered_set<std::string, TextHash, std::equal_to<>>& extended() { return extended_; }
  std::map<std::string, ProjectState::FileRead, std::less<>>& unplanned() { return unplanned_; }

 private:
  Result<schema::LoadedSchema> Decoding(std::string_view path, std::string_view root) {
    Plan* plan = Find(path, root);
    if (plan == nullptr) return ReadNow(path, root, nullptr);
    plan->used = true;
    switch (plan->source) {
      case Source::kParsed:
        return std::move(*plan->parsed);
      case Source::kKept:
        return *plan->decoded;
      case Source::kState:
        // A package's schema comes back with its package's name, which
        // the loader sets again.
        if (!plan->taken.empty()) {
          plan->reused = true;
          return std::move(plan->taken.mapped());
        }
        if (const schema::LoadedSchema* as_read = taken_.base != nullptr ? taken_.HeldAsRead(path, *plan) : nullptr) {
          return *as_read;
        }
        break;
    }
    return ReadNow(path, root, plan);
  }

  Plan* Find(std::string_view path, std::string_view root) {
    for (PlannedDir& dir : planned_) {
      if (dir.root != root) continue;
      if (const auto found = dir.files.find(path); roots_differ_ && found != dir.files.end()) return &found->second;
      break;
    }
    return nullptr;
  }

  Result<schema::LoadedSchema> ReadNow(std::string_view path, std::string_view root, Plan* plan) {
    SchemaRead read = ReadSchema(path, root);
    if (plan != nullptr) {
      plan->digest = std::move(read.digest);
    } else {
      std::lock_guard lock(unplanned_mutex_);
      unplanned_.insert_or_assign(std::string(path),
                                  ProjectState::FileRead{.root = std::make_shared<const std::string>(root),
                                                         .digest = std::move(read.digest)});
    }
    return std::move(read.schema);
  }

  std::vector<PlannedDir>& planned_;
  const TakenOver& taken_;
  const bool roots_differ_;
  std::mutex extended_mutex_;
  std::unordered_set<std::string, TextHash, std::equal_to<>> extended_;  // the targets of the partials handed over
  // Files the loader met that this load had not planned: their digests.
  std::mutex unplanned_mutex_;
  std::map<std::string, ProjectState::FileRead, std::less<>> unplanned_;
};

// The summaries of the records handed over as they were, and left as they
// were by merging, stay what they were.
std::unordered_map<std::string, SchemaSummary> EarlierSummaries(
    const std::vector<PlannedDir>& planned, bool loaded,
    const std::unordered_set<std::string, TextHash, std::equal_to<>>& extended,
    std::vector<SchemaSummary>& summaries) {
  std::unordered_set<std::string_view> reused;
  if (loaded && !summaries.empty()) {
    for (const PlannedDir& dir : planned) {
      for (const auto& [path, plan] : dir.files) {
        if (plan.reused && !extended.contains(plan.name)) reused.insert(plan.name);
      }
    }
  }
  std::unordered_map<std::string, SchemaSummary> earlier_summaries;
  for (SchemaSummary& summary : summaries) {
    if (reused.contains(summary.name)) earlier_summaries.emplace(summary.name, std::move(summary));
  }
  return earlier_summaries;
}

// Which bytes the new state's records were decoded from.
std::map<std::string, ProjectState::FileRead, std::less<>> FilesRead(
    const std::vector<PlannedDir>& planned, std::map<std::string, ProjectState::FileRead, std::less<>>& unplanned) {
  std::map<std::string, ProjectState::FileRead, std::less<>> files = std::move(unplanned);
  for (const PlannedDir& dir : planned) {
    const auto root = std::make_shared<const std::string>(dir.root);
    for (const auto& [path, plan] : dir.files) {
      if (plan.used) files.insert_or_assign(path, ProjectState::FileRead{.root = root, .digest = plan.digest});
    }
  }
  return files;
}

}  // namespace

// The next load's view of the files: each with its own decoding, or held
// as read by the state the cache keeps (the new one, or after a failure
// the last one when it was not taken over).
void ProjectService::Cache::Remember(std::vector<std::string> wanted, std::vector<PlannedDir>& planned,
                                     const Result<schema::LoadedSchemas>& loaded,
                                     const std::unordered_set<std::string, TextHash, std::equal_to<>>& extended,
                                     const TakenOver& taken) {
  const schema::SchemaCollection* holder =
      loaded ? &loaded->schemas : taken.base != nullptr ? &taken.base->schemas() : nullptr;
  std::vector<Dir> next(planned.size());
  for (std::size_t i = 0; i < planned.size(); ++i) {
    next[i].root = std::move(planned[i].root);
    next[i].files.reserve(planned[i].files.size());
    while (!planned[i].files.empty()) {
      auto node = planned[i].files.extract(planned[i].files.begin());
      Plan& plan = node.mapped();
      if (loaded) {
        if (!plan.used) continue;  // gone before the loader came to it
        if (plan.decoded && !schema::IsPartial(*plan.decoded) && !extended.contains(plan.name)) plan.decoded.reset();
      }
      if (!plan.decoded) {
        const bool as_read = loaded ? !extended.contains(plan.name) : plan.source == Source::kState;
        if (!as_read || holder == nullptr) continue;
        const auto found = holder->find(plan.name);
        if (found == holder->end() || found->second.file_path != node.key()) continue;
      }
      next[i].files.emplace(std::move(node.key()), File{.stamp = plan.stamp,
                                                         .stamped_ns = plan.stamped_ns,
                                                         .digest = std::move(plan.digest),
                                                         .name = std::move(plan.name),
                                                         .decoded = std::move(plan.decoded)});
    }
  }
  read = std::move(next);
  dirs = std::move(wanted);
}

// The state the load made, handed out; after a failure the last state is
// kept to take from the next time.
Result<StatePtr> ProjectService::Cache::Make(Result<schema::LoadedSchemas> loaded, TakenOver taken,
                                             std::unordered_map<std::string, SchemaSummary> earlier_summaries,
                                             std::map<std::string, ProjectState::FileRead, std::less<>> files) {
  if (!loaded) {
    made = std::move(taken.base);
    return Fail(Unexpected(loaded.error()));
  }
  made = std::make_shared<ProjectState>(std::move(loaded->schemas));
  made->earlier_summaries_ = std::move(earlier_summaries);
  made->files_ = std::move(files);
  released = std::make_shared<Released>();
  state = HandOut(made, released);
  return state;
}

Result<StatePtr> ProjectService::Refresh(std::vector<std::string> dirs, std::span<const schema::PackageSource> sources) {
  Cache& cache = *cache_;
  // Nothing reported below folders watched since before the last look:
  // the files are as that look found them.
  if (cache.watch.Quiet() && cache.state != nullptr && cache.dirs == dirs) return cache.state;
  ++cache.walks;
  Cache::Stamped stamped = cache.Stamp(dirs);
  if (stamped.walked) {
    cache.watch.Arm(stamped.roots, stamped.dirs);
  } else {
    cache.watch.Distrust();
  }
  if (!stamped.changed) return cache.state;

  std::vector<PlannedDir> planned = Cache::PlanFrom(stamped);
  ParseChanged(planned);
  const Outlook outlook = Foresee(planned, stamped.walked);
  TakenOver taken = cache.TakeOver(outlook.failing);
  KeepForNext(planned, outlook, taken);
  if (taken.take) ExtractTaken(planned, taken.pool);

  PlannedReader reader(planned, taken);
  const schema::SchemaFileReader read = [&](std::string_view path, std::string_view root) {
    return reader.Read(path, root);
  };
  Result<schema::LoadedSchemas> loaded =
      schema::LoadAllSchemas(config_.schemas_dir, sources, {}, schema::PropertyDetail::kAll, read);

  std::unordered_map<std::string, SchemaSummary> earlier_summaries =
      EarlierSummaries(planned, loaded.has_value(), reader.extended(), taken.summaries);
  std::map<std::string, ProjectState::FileRead, std::less<>> files;
  if (loaded) files = FilesRead(planned, reader.unplanned());
  cache.Remember(std::move(dirs), planned, loaded, reader.extended(), taken);
  return cache.Make(std::move(loaded), std::move(taken), std::move(earlier_summaries), std::move(files));
}

const std::vector<SchemaSummary>& ProjectState::Summaries() const {
  std::call_once(summaries_once_, [this] {
    summaries_.reserve(schemas_.size());
    for (const auto& [name, schema] : schemas_) {
      const auto earlier = earlier_summaries_.find(name);
      if (earlier != earlier_summaries_.end() && schema.Kind() != schema::SchemaKind::kPivot) {
        summaries_.push_back(std::move(earlier->second));
      } else {
        summaries_.push_back(Summarize(schema, schemas_));
      }
    }
    earlier_summaries_.clear();
    std::ranges::stable_sort(summaries_,
                             [](const SchemaSummary& a, const SchemaSummary& b) { return a.group < b.group; });
  });
  return summaries_;
}

const ERData& ProjectState::ER() const {
  std::call_once(er_once_, [this] { er_ = BuildERData(schemas_); });
  return er_;
}

Result<ProjectState::Text> ProjectState::Keep(std::string_view key,
                                             const std::function<Result<std::string>()>& make) const {
  std::lock_guard lock(kept_mutex_);
  if (const auto held = kept_.find(key); held != kept_.end()) return held->second;
  Result<std::string> made = make();
  if (!made) return Fail(made.error());
  Text text = std::make_shared<const std::string>(std::move(*made));
  kept_.emplace(std::string(key), text);
  return text;
}

Result<std::vector<SchemaSummary>> ProjectService::List() {
  Result<StatePtr> state = Load();
  if (!state) return Fail(state.error());
  return (*state)->Summaries();
}

Result<SchemaView> ProjectService::Get(std::string_view name) {
  // The text answered is the very text the record was decoded from: when
  // the file holds other bytes by now, the project is loaded again. A
  // file rewritten faster than that can follow gives up after a few tries.
  constexpr int kTries = 5;
  for (int tries = 1;; ++tries) {
    Result<StatePtr> state = Load();
    if (!state) return Fail(state.error());
    const ProjectState& loaded = **state;
    const schema::SchemaCollection& schemas = loaded.schemas();
    const auto it = schemas.find(std::string(name));
    if (it == schemas.end()) return Fail(fmt::format("schema {} not found", Quote(name)), ErrorKind::kNotFound);
    SchemaView view{.state = *state, .schema = &it->second, .summary = Summarize(it->second, schemas), .text = {}};
    const std::string& path = it->second.file_path;
    if (path.empty()) return view;
    const auto file = loaded.files_.find(path);
    Result<std::string> text = file != loaded.files_.end() ? schema::ReadSchemaText(path, *file->second.root)
                                                           : Fail(Error("no digest of " + path));
    if (text && Md5Hex(*text) == file->second.digest) {
      view.text = std::move(*text);
      return view;
    }
    if (tries == kTries) {
      // A file that cannot be read at all is answered without its text.
      if (!text) return view;
      return Fail(fmt::format("schema {} changed while it was read; try again", Quote(name)), ErrorKind::kConflict);
    }
  }
}

Result<TextValidation> ProjectService::ValidateText(const ProjectState& state, std::string_view text,
                                                    std::string_view name) const {
  return ValidateSchemaText(state.schemas(), config_, registry_, text, name);
}

Result<SavedSchema> ProjectService::Create(std::string_view name, std::string_view group, std::string_view text) {
  if (Status usable = RequireUsableName(name); !usable) return Fail(usable.error());
  Result<std::string> path = SchemaFilePath(config_.schemas_dir, group, name);
  if (!path) return Fail(path.error());
  const auto exists = [&] { return Fail(fmt::format("schema {} already exists", Quote(name)), ErrorKind::kExists); };
  std::lock_guard writing(writes_);
  if (Lstat(*path)) return exists();
  // The new text is checked against the other schemas, which must load
  // first: a file that does not is the user's to mend, and the error names
  // it.
  Result<StatePtr> state = Load();
  if (!state) return Fail(Error::Wrap("loading schemas", state.error(), ErrorKind::kConflict));
  if (Status checked = CheckSchemaText(text, name, *path, (*state)->schemas()); !checked) {
    return Fail(checked.error());
  }
  if (Status made = MkdirAll(Dir(*path)); !made) return Fail(Unexpected(made.error()));
  // Something other than this service may have made it since the look
  // above.
  if (Status written = WriteWholeFile(*path, text, false); !written) {
    if (written.error().kind() == ErrorKind::kExists) return exists();
    return Fail(Unexpected(written.error()));
  }
  return SavedSchema{.name = std::string(name), .file_path = std::move(*path)};
}

namespace {

Error NotFound(std::string_view name) {
  return Error(fmt::format("schema {} not found", Quote(name)), ErrorKind::kNotFound);
}

// The file of a loaded schema that a write may change: one of the
// project's own, lying in its schemas directory as create would have put
// it there. kNotFound when the schema is not loaded (or the project does
// not load); kInvalid for a package's schema, which is the package's to
// change, and for a file found elsewhere.
Result<std::string> WritableFilePath(const Result<StatePtr>& state, std::string_view name,
                                     std::string_view schemas_dir) {
  if (!state) return Fail(Error::Wrap("loading schemas", state.error(), ErrorKind::kNotFound));
  const schema::SchemaCollection& schemas = (*state)->schemas();
  const auto it = schemas.find(std::string(name));
  if (it == schemas.end()) return Fail(NotFound(name));
  const schema::LoadedSchema& schema = it->second;
  if (!schema.package.empty()) {
    return Fail(fmt::format("schema {} comes from package {} and is read-only here", Quote(name),
                            Quote(schema.package)),
                ErrorKind::kInvalid);
  }
  const std::string& path = schema.file_path;
  if (path.empty()) return Fail(fmt::format("schema {} has no file path", Quote(name)), ErrorKind::kNotFound);
  const auto outside = [&] {
    return Fail(fmt::format("schema {}: its file {} does not lie inside the schemas directory", Quote(name), path),
                ErrorKind::kInvalid);
  };
  if (!NamedInside(schemas_dir, path)) return outside();
  Result<bool> inside = LeadsInside(schemas_dir, Dir(path));
  if (!inside) return Fail(Unexpected(inside.error()));
  if (!*inside) return outside();
  return path;
}

}  // namespace

// The writes of one service take turns, each from its look at the files to
// its write: a replace and a delete of one schema then act in one order or
// the other, and a replace never brings back a file a delete took away.
Result<SavedSchema> ProjectService::Replace(std::string_view name, std::string_view text) {
  if (Status usable = RequireUsableName(name); !usable) return Fail(usable.error());
  std::lock_guard writing(writes_);
  Result<StatePtr> state = Load();
  Result<std::string> path = WritableFilePath(state, name, config_.schemas_dir);
  if (!path) return Fail(path.error());
  if (Status checked = CheckSchemaText(text, name, *path, (*state)->schemas()); !checked) {
    return Fail(checked.error());
  }
  // Removed by another program since the load: the schema is gone.
  if (!Lstat(*path)) return Fail(NotFound(name));
  if (Status written = WriteWholeFile(*path, text, true); !written) return Fail(Unexpected(written.error()));
  return SavedSchema{.name = std::string(name), .file_path = std::move(*path)};
}

Status ProjectService::Delete(std::string_view name) {
  if (Status usable = RequireUsableName(name); !usable) return usable;
  std::lock_guard writing(writes_);
  Result<std::string> path = WritableFilePath(Load(), name, config_.schemas_dir);
  if (!path) return Fail(path.error());
  if (Status removed = Remove(*path); !removed) {
    // Removed by another program since the load.
    if (!Lstat(*path)) return Fail(NotFound(name));
    return Fail(Unexpected(removed.error()));
  }
  return {};
}

Result<ERData> ProjectService::ER() {
  Result<StatePtr> state = Load();
  if (!state) return Fail(state.error());
  return (*state)->ER();
}

Result<std::optional<lock::LockFile>> ProjectService::LockSnapshot() const {
  Result<std::optional<lock::LockFile>> lock = lock::Read(config_.lock_file_path);
  if (!lock) return Fail(Unexpected(lock.error()));
  return lock;
}

Result<std::vector<VersionChanges>> ProjectService::History() const {
  Result<std::vector<ReadVersion>> versions = versions_->All(Dir(config_.lock_file_path));
  if (!versions) return Fail(Unexpected(versions.error()));
  std::vector<VersionChanges> entries;
  entries.reserve(versions->size());
  for (const ReadVersion& version : *versions) entries.push_back(*version);
  return entries;
}

Result<lock::LockFile> ProjectService::HistoryVersion(std::int64_t version) const {
  Result<std::optional<lock::LockFile>> copy = lock::ReadVersionFrom(Dir(config_.lock_file_path), version);
  if (!copy) return Fail(Unexpected(copy.error()));
  if (!*copy) return Fail(fmt::format("lock version {} not found", version), ErrorKind::kNotFound);
  return std::move(**copy);
}

Result<std::vector<VersionChanges>> ProjectService::SchemaHistory(std::string_view name) const {
  Result<std::vector<ReadVersion>> versions = versions_->All(Dir(config_.lock_file_path));
  if (!versions) return Fail(Unexpected(versions.error()));
  std::vector<VersionChanges> entries;
  for (const ReadVersion& version : *versions) {
    VersionChanges entry{.version = version->version, .timestamp = version->timestamp};
    for (const lock::SchemaChange& change : version->changes) {
      if (change.schema == name) entry.changes.push_back(change);
    }
    if (!entry.changes.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

Status CheckSchemaText(std::string_view text, std::string_view name, std::string_view path,
                       const schema::SchemaCollection& schemas) {
  Result<schema::SchemaDefinition> definition = schema::DecodeSchema(text);
  if (!definition) return Fail(Error::Wrap("parsing YAML", definition.error(), ErrorKind::kInvalid));
  const bool partial = definition->Kind() == schema::SchemaKind::kPartial;
  if (partial && definition->target.empty()) {
    return Fail(fmt::format("partial/extend schema {} has no target", Quote(name)), ErrorKind::kInvalid);
  }
  auto existing = schemas.find(std::string(name));
  if (!partial && existing != schemas.end() && !SamePath(existing->second.file_path, path)) {
    return Fail(fmt::format("duplicate schema name {}: {} and {}", Quote(name), existing->second.file_path, path),
                ErrorKind::kInvalid);
  }
  return {};
}

std::string RelationLabel(std::string_view relation) {
  switch (schema::RelationOf(relation)) {
    case schema::Relation::kOneToOne:
      return "1:1";
    case schema::Relation::kOneToMany:
      return "1:N";
    case schema::Relation::kManyToOne:
      return "N:1";
    case schema::Relation::kManyToMany:
      return "N:N";
    case schema::Relation::kMorphTo:
      return "morph";
    case schema::Relation::kMorphOne:
      return "morph 1";
    case schema::Relation::kMorphMany:
      return "morph N";
    case schema::Relation::kMorphToMany:
      return "morph N:N";
    case schema::Relation::kMorphedByMany:
      return "morphed N:N";
    case schema::Relation::kOther:
      break;
  }
  return std::string(relation);
}

ERData BuildERData(const schema::SchemaCollection& schemas) {
  ERData data;
  int counter = 0;
  const auto add_edge = [&](std::string source, std::string target, std::string relation, std::string label) {
    data.edges.push_back({.id = fmt::format("e{}", ++counter),
                          .source = std::move(source),
                          .target = std::move(target),
                          .relation = std::move(relation),
                          .label = std::move(label)});
  };
  for (const auto& [name, schema] : schemas) {
    const std::string kind = schema.GetKind();
    if (schema::SchemaKindOf(kind) == schema::SchemaKind::kPartial) continue;
    ERNode node{.id = name, .kind = kind, .group = schema.group, .table_name = "", .properties = {}};
    // The table the migrations create, as the schema list shows it.
    if (schema::HasTable(schema)) {
      node.table_name = generator::tables::ModelTableName(schema, schemas);
    }
    for (const std::string& property_name : schema.OrderedProperties()) {
      auto it = schema.properties.find(property_name);
      if (it == schema.properties.end() || it->second.Type() == schema::PropertyType::kAssociation) continue;
      const schema::PropertyDefinition& property = it->second;
      node.properties.push_back({.name = property_name,
                                 .type = property.type,
                                 .nullable = property.nullable.value_or(false),
                                 .primary = property.primary.value_or(false),
                                 .unique = property.unique.value_or(false)});
    }
    data.nodes.push_back(std::move(node));

    for (const auto& [property_name, property] : schema.properties) {
      if (property.Type() != schema::PropertyType::kAssociation) continue;
      std::vector<std::string> targets;
      if (!property.target.empty()) {
        targets.push_back(property.target.str());
      } else {
        targets.assign(property.targets.begin(), property.targets.end());
      }
      for (const std::string& target : targets) {
        if (!schemas.contains(target)) continue;
        add_edge(name, target, property.relation.str(),
                 fmt::format("{} ({})", property_name, RelationLabel(property.relation)));
      }
    }
    if (schema::SchemaKindOf(kind) == schema::SchemaKind::kPivot) {
      for (const std::string& side : schema.pivot_for) {
        if (!schemas.contains(side)) continue;
        add_edge(name, side, "ManyToOne", generator::tables::PivotKeyColumn(side) + " (pivot)");
      }
    }
  }
  return data;
}

ERData FilterERForSchema(const ERData& data, std::string_view name) {
  ERData out;
  std::set<std::string, std::less<>> names{std::string(name)};
  for (const EREdge& edge : data.edges) {
    if (edge.source != name && edge.target != name) continue;
    out.edges.push_back(edge);
    names.insert(edge.source);
    names.insert(edge.target);
  }
  for (const ERNode& node : data.nodes) {
    if (names.contains(node.id)) out.nodes.push_back(node);
  }
  return out;
}

}  // namespace plivex::project
