#include "project/generate/go_step.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/fs.h"
#include "base/path.h"
#include "generator/golang/target.h"
#include "generator/golang/write.h"
#include "project/generate/kept_parts.h"
#include "project/generate/out_of_step.h"
#include "project/generate/owned_files.h"
#include "project/generate/recorded_outputs.h"

namespace plivex::project {
namespace {

using lock::OutputKey;
using lock::OutputKind;

OutputKey GoKey(const config::CodegenGoTarget& target) {
  // Without a root the target writes into the project's own folder, which
  // the record spells ".".
  return lock::KeyOf(OutputKind::kGo, {}, target.root_path);
}

// The directories of a target's recorded files, each opened once, so that
// a file is looked at by its name in its directory rather than by a walk
// of its whole path: a run looks at tens of thousands of kept files, and
// the walk of their paths was most of what that cost.
class RecordedDirs {
 public:
  RecordedDirs(std::string root, const std::set<std::string>& recorded) : root_(std::move(root)) {
    // A target writes into a handful of directories; a record of more is
    // looked at by whole paths beyond these.
    constexpr std::size_t kMostOpen = 64;
    std::string_view last;
    for (const std::string& file : recorded) {
      const std::string_view dir = DirOf(file);
      if (dir == last) continue;  // the record is in order: a directory's files come together
      last = dir;
      if (fds_.size() >= kMostOpen || fds_.contains(dir)) continue;
      const std::string path = Join({root_, dir});
      fds_.emplace(std::string(dir), ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
  }
  RecordedDirs(const RecordedDirs&) = delete;
  RecordedDirs& operator=(const RecordedDirs&) = delete;
  ~RecordedDirs() {
    for (const auto& [dir, fd] : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }

  // OlderThan of the file at `relative` (clean) below the root, looked at
  // as Lstat would: its last element not followed.
  bool OlderThan(const std::string& relative, const Time& time) const {
    const std::string_view dir = DirOf(relative);
    auto it = fds_.find(dir);
    if (it == fds_.end()) return project::OlderThan(Join({root_, relative}), time);
    if (it->second < 0) return false;  // not there, or no directory: nothing to keep
    const std::string name(dir.empty() ? std::string_view(relative) : std::string_view(relative).substr(dir.size() + 1));
    struct stat st;
    if (::fstatat(it->second, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    return st.st_mtim.tv_sec < time.unix_seconds ||
           (st.st_mtim.tv_sec == time.unix_seconds && st.st_mtim.tv_nsec < time.nanos);
  }

 private:
  // What stands before the last slash of a clean relative path; "" for
  // a file at the root.
  static std::string_view DirOf(std::string_view relative) {
    const std::size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  }

  std::string root_;
  std::map<std::string, int, std::less<>> fds_;
};

// For a numbered migration file ("007_posts.sql"), its directory and what
// follows its number ("migrations", "posts.sql"), joined by a NUL.
std::optional<std::string> NumberedTable(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  if (!generator::golang::IsNumberedMigrationName(name)) return std::nullopt;
  const std::string_view dir = slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
  std::string key(dir);
  key += '\0';
  key += name.substr(name.find('_') + 1);
  return key;
}

// The target's recorded files, when any may be taken as the last run left
// them (KeptRecordedFiles) and no go.mod was written since, which may give
// the imports another module path.
const std::set<std::string>* KeptTargetFiles(const StageContext& context, const config::CodegenGoTarget& target,
                                             const OutputKey& key) {
  const std::set<std::string>* recorded = KeptRecordedFiles(context, key);
  if (recorded == nullptr) return nullptr;
  const std::string module = Join({target.root_path, "go.mod"});
  if (Lstat(module) && !OlderThan(module, context.kept->written_at)) return nullptr;
  return recorded;
}

// A schema's file of its own is taken as it stands when the schema is not
// made again (KeptSinceRecord), the record lists the file as the target's
// (KeptTargetFiles), and the file is there and older than the record: the
// run that wrote the record rendered it from what the model still is, and
// nobody changed it since.
generator::golang::KeptFile KeptFilesOf(const StageContext& context, const config::CodegenGoTarget& target,
                                        const OutputKey& key) {
  const KeptSinceRecord* kept = context.kept;
  const std::set<std::string>* recorded = KeptTargetFiles(context, target, key);
  if (recorded == nullptr) return {};
  auto dirs = std::make_shared<const RecordedDirs>(key.path, *recorded);
  // A numbered table file (SQLite's) tells whose it is by the table after
  // its number alone, the number being a place in the whole order: it is
  // taken only when the record holds no other file of its table there.
  auto numbered = std::make_shared<std::map<std::string, int, std::less<>>>();
  for (const std::string& file : *recorded) {
    if (std::optional<std::string> table = NumberedTable(file)) ++(*numbered)[*table];
  }
  return [kept, recorded, dirs, numbered](const schema::LoadedSchema& schema, std::string_view path) {
    if (kept->remade.contains(schema.name)) return false;
    const std::string relative = Clean(path);
    if (!recorded->contains(relative)) return false;
    if (std::optional<std::string> table = NumberedTable(relative)) {
      auto it = numbered->find(*table);
      if (it == numbered->end() || it->second != 1) return false;
    }
    return dirs->OlderThan(relative, kept->written_at);
  };
}

// What a target's parts are made under besides its configuration, which a
// kept part needs unchanged anyway.
std::string GoPartsContext(const config::CodegenGoTarget& target) { return "go\t" + target.database; }

// The parts of a target's files joined from one part per schema
// (migrations.go) that may be copied from the last run's file, on the terms
// of KeptFilesOf; each file's note is read when a part of it is first
// asked for.
generator::golang::KeptPart KeptPartsOf(const StageContext& context, const config::CodegenGoTarget& target,
                                        const OutputKey& key) {
  const KeptSinceRecord* kept = context.kept;
  const std::set<std::string>* recorded = KeptTargetFiles(context, target, key);
  if (recorded == nullptr || context.parts_notes_dir.empty()) return {};
  struct Read {
    std::mutex mutex;
    std::map<std::string, std::optional<KeptParts>, std::less<>> files;
  };
  auto read = std::make_shared<Read>();
  return [kept, recorded, read, key, root = target.root_path, notes = context.parts_notes_dir,
          what = GoPartsContext(target)](const schema::LoadedSchema& schema,
                                         std::string_view path) -> std::optional<std::string_view> {
    const std::string relative = Clean(path);
    if (!recorded->contains(relative)) return std::nullopt;
    const KeptParts* parts = nullptr;
    {
      const std::lock_guard held(read->mutex);
      auto it = read->files.find(relative);
      if (it == read->files.end()) {
        it = read->files
                 .emplace(relative, KeptParts::Read(PartsNotePath(notes, key, relative), Join({root, relative}),
                                                    *kept, what))
                 .first;
      }
      if (it->second) parts = &*it->second;
    }
    return parts != nullptr ? parts->Of(schema) : std::nullopt;
  };
}

// What a target may take as the last run left it (KeptFilesOf,
// KeptPartsOf), fitted to the options it is made with.
void FitKept(const StageContext& context, const config::CodegenGoTarget& target,
             generator::golang::WriteOptions& options) {
  const OutputKey key = GoKey(target);
  options.kept = KeptFilesOf(context, target, key);
  options.kept_part = KeptPartsOf(context, target, key);
}

}  // namespace

Status CheckGoStep(const GenerateOptions& options, const config::PlivexConfig& config,
                   const schema::SchemaCollection& schemas) {
  if (options.migrations_only) return {};
  return generator::golang::CheckGoTargets(config, schemas);
}


std::vector<generator::golang::MadeTarget> MakeGoFiles(const StageContext& context) {
  if (context.options.migrations_only || context.kept == nullptr || !context.config.codegen) return {};
  // A target that keeps nothing makes all its files again: that whole
  // render is left to the step, which holds one target's files at a time.
  for (const config::CodegenGoTarget& target : context.config.codegen->go) {
    if (target.IsEnabled() && KeptTargetFiles(context, target, GoKey(target)) == nullptr) return {};
  }
  return generator::golang::MakeGoTargets(
      context.config, context.schemas,
      [&context](const config::CodegenGoTarget& target, generator::golang::WriteOptions& options) {
        FitKept(context, target, options);
      });
}

Status GoStep(const StageContext& context) {
  if (context.options.migrations_only) {
    CarryOverRecord(context, OutputKind::kGo, {});
    return {};
  }
  const generator::golang::WriteOptions write{
      .verbose = context.verbose,
      .progress = [&context](std::string_view line) { context.reporter.Progress(context.scope.Line(line)); },
      .output = &context.outputs,
  };
  std::vector<generator::golang::MadeTarget> made;
  if (context.ahead != nullptr && context.ahead->go.valid()) made = context.ahead->go.get();
  const bool made_ahead = !made.empty();
  // What each target wrote, by its key (two targets may share a root).
  std::deque<std::pair<OutputKey, generator::golang::WrittenFiles>> targets;
  const auto per_target = [&](const config::CodegenGoTarget& target, generator::golang::WriteOptions& options) {
    const OutputKey key = GoKey(target);
    // The writer knows the program's files by their generated header, which
    // a file the record lists may have lost (the user took it over) and one
    // it does not list may carry (a renamed root, a merge): the record only
    // says which target wrote what.
    options.files = &targets.emplace_back(key, generator::golang::WrittenFiles{}).second;
    if (!made_ahead) FitKept(context, target, options);
    if (!context.parts_notes_dir.empty()) {
      options.note_parts = [&context, key, what = GoPartsContext(target)](std::string_view relative,
                                                                        std::string_view content,
                                                                        const PartLayout& parts) {
        return NoteParts(context.outputs, context.parts_notes_dir, key, relative, content, parts, what);
      };
    }
  };
  // CheckGoStep ran the targets' checks before the run's first write.
  Result<int> written = generator::golang::RunGoTargets(context.config, context.schemas, write, per_target,
                                                        generator::golang::Checked::kBefore, std::move(made));
  if (!written && context.scope.InWorkspace()) return Fail(context.scope.InProject(" Go codegen", written.error()));
  if (!written) return Fail(written.error());
  if (context.next_record == nullptr) return {};
  // A target's files are those it wrote now and those an earlier run wrote
  // that are still there and that it still makes (a file skipped because it
  // exists), or that the user took over by removing the header.
  std::map<OutputKey, std::set<std::string>> next;
  std::map<OutputKey, std::set<std::string>> dropped;
  // What the targets of a root make now (written or skipped), gathered
  // only for a root that several share: a target alone in its root is
  // asked of what it skipped, `own` holding all it wrote.
  std::map<OutputKey, std::size_t> targets_of;
  for (const auto& [key, files] : targets) ++targets_of[key];
  std::map<OutputKey, std::set<std::string>> shared;
  for (const auto& [key, files] : targets) {
    if (targets_of[key] < 2) continue;
    std::set<std::string>& made = shared[key];
    made.insert(files.written.begin(), files.written.end());
    made.insert(files.skipped.begin(), files.skipped.end());
  }
  // A target's set is taken over whole where it is the only one of its
  // root: merged, each of thousands of paths would be looked up and
  // linked in again.
  for (auto& [key, files] : targets) {
    std::set<std::string>& own = next[key];
    if (own.empty()) {
      own = std::move(files.written);
    } else {
      own.merge(files.written);
    }
    if (context.record == nullptr) continue;
    auto in_shared = shared.find(key);
    const std::set<std::string>& made = in_shared != shared.end() ? in_shared->second : files.skipped;
    std::set<std::string>& gone = dropped[key];
    // Both lists are in order: the record's files are matched against the
    // target's own by walking them side by side.
    auto mine = own.begin();
    for (const std::string& file : RecordedFiles(*context.record, key)) {
      while (mine != own.end() && *mine < file) ++mine;
      if (files.removed.contains(file) || (mine != own.end() && *mine == file) || gone.contains(file)) continue;
      const std::string path = Join({key.path, file});
      if (!Lstat(path)) continue;
      // A file the target no longer makes (a removed schema's struct,
      // repository or queries) goes while it carries the generated header;
      // one the user took over stays theirs.
      if (!made.contains(file) && OwnedSingleFile(path, nullptr, &IsGeneratedGoTargetFile)) {
        if (Status removed = context.outputs.RemoveLater(path); !removed) return removed;
        if (context.verbose) context.reporter.Progress(context.scope.Line("  Removed: " + path));
        gone.insert(file);
        continue;
      }
      own.insert(mine, file);
    }
  }
  std::set<OutputKey> rewritten;
  for (auto& [key, files] : next) {
    rewritten.insert(key);
    context.next_record->outputs[key] = std::move(files);
  }
  CarryOverRecord(context, OutputKind::kGo, rewritten);
  return {};
}

}  // namespace plivex::project
