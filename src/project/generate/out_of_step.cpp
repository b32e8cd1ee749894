#include "project/generate/out_of_step.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/md5.h"
#include "base/parallel.h"
#include "base/path.h"
#include "project/generate/go_step.h"
#include "project/generate/migration_output.h"
#include "project/generate/owned_files.h"
#include "project/generate/prisma_step.h"
#include "project/generate/schemas_json_step.h"
#include "project/load.h"
#include "schema/loader.h"

namespace plivex::project {
namespace {

// Far above any file the program writes.
constexpr std::size_t kLargestFile = std::size_t{1} << 30;

bool Before(const Time& a, const Time& b) {
  return a.unix_seconds < b.unix_seconds || (a.unix_seconds == b.unix_seconds && a.nanos < b.nanos);
}

class Unheard final : public Reporter {
 public:
  void Progress(std::string_view) override {}
  void Warning(std::string_view) override {}
};

}  // namespace

bool HoldsBytes(const std::string& path, std::string_view bytes) {
  Result<FileInfo> info = Lstat(path);
  if (!info || !info->is_regular || info->size != static_cast<std::int64_t>(bytes.size())) return false;
  Result<std::string> held = ReadRegularFile(path, bytes.size() + 1);
  return held && *held == bytes;
}

bool OlderThan(const std::string& path, const Time& time) {
  Result<FileInfo> info = Lstat(path);
  return info && info->is_regular && Before(info->mtime, time);
}

bool ProgramOlderThan(const Time& time) {
  Result<FileInfo> info = Stat("/proc/self/exe");  // the program through its link
  return info && Before(info->mtime, time) && Before(info->ctime, time);
}

std::optional<Time> RecordWrittenAt(std::string_view lock_path) {
  Result<FileInfo> info = Lstat(lock::OutputRecordPath(lock_path));
  if (!info || !info->is_regular) return std::nullopt;
  return info->mtime;
}

std::vector<RecordedFileOutOfStep> RecordedFilesOutOfStep(const config::PlivexConfig& config,
                                                          const lock::OutputRecord* record,
                                                          const std::vector<std::string>& connections,
                                                          std::optional<Time> unchanged_before) {
  std::vector<RecordedFileOutOfStep> found;
  if (record == nullptr) return found;
  std::set<lock::OutputKey> seen;
  std::vector<RecordedFileOutOfStep> present;  // with a digest, to be compared
  for (const std::string& name : connections) {
    auto connection = config.connections.find(name);
    if (connection == config.connections.end()) continue;
    for (const config::MigrationConfig& entry : connection->second.migrations) {
      if (!MigrationDirOf(entry)) continue;
      const lock::OutputKey key = MigrationKeyOf(entry.Type(), name, entry.path);
      const std::set<std::string>* files = record->FilesOf(key);
      if (files == nullptr || files->empty() || !seen.insert(key).second) continue;
      // One listing of the folder tells which files are gone.
      std::set<std::string> there;
      if (Result<std::vector<DirEntry>> entries = ReadDir(key.path); entries) {
        for (const DirEntry& held : *entries) {
          if (held.is_regular) there.insert(held.name);
        }
      }
      
      // An entry that holds none of them any more was pruned or squashed
      // (`schema:dump --prune`): its tables are in the dump, and it goes on
      // with alters. One that lost some lost them by mistake (a forgotten
      // `git add`).
      const bool pruned = std::ranges::none_of(*files, [&](const std::string& file) { return there.contains(file); });
      for (const std::string& file : *files) {
        if (pruned) break;
        RecordedFileOutOfStep out{.key = key,
                                  .file = file,
                                  .path = Join({key.path, file}),
                                  .derived = key.kind == lock::OutputKind::kSql && file == "all.sql"};
        if (!there.contains(file)) {
          out.missing = true;
          found.push_back(std::move(out));
        } else if (record->DigestOf(key, file) != nullptr) {
          present.push_back(std::move(out));
        }
      }
    }
  }
  // Thousands of migrations in a large project: looked at on several
  // threads, and read only when changed since the record was written.
  std::vector<char> changed(present.size(), 0);
  ParallelFor(present.size(), [&](std::size_t i) {
    RecordedFileOutOfStep& out = present[i];
    if (unchanged_before && OlderThan(out.path, *unchanged_before)) return;
    Result<std::string> bytes = ReadRegularFile(out.path, kLargestFile);
    if (!bytes) return;
    out.digest = Md5Hex(*bytes);
    // A file that lost its generated header is the user's own now.
    changed[i] = out.digest != *record->DigestOf(out.key, out.file) && CarriesMigrationHeader(out.key, out.path);
  });
  for (std::size_t i = 0; i < present.size(); ++i) {
    if (changed[i] != 0) found.push_back(std::move(present[i]));
  }
  return found;
}

std::vector<DerivedFileOutOfStep> DerivedFilesOutOfStep(const StageContext& context,
                                                        const std::set<std::string>* only) {
  std::vector<DerivedFileOutOfStep> found;
  const std::pair<Status (*)(const StageContext&), std::string_view> steps[] = {
      {SchemasJsonStep, "schemas.json"}, {GoStep, "Go"}, {PrismaStep, "Prisma"}};
  for (const auto& [step, output] : steps) {
    if (only != nullptr && !only->contains(std::string(output))) continue;
    MemoryOutput memory;
    Unheard quiet;
    GenerateResult result;
    lock::OutputRecord next;
    const StageContext into_memory{.options = context.options,
                                   .config = context.config,
                                   .schemas = context.schemas,
                                   .packages = context.packages,
                                   .registry = context.registry,
                                   .diff = context.diff,
                                   .verbose = false,
                                   .reporter = quiet,
                                   .result = result,
                                   .outputs = memory,
                                   .record = context.record,
                                   .next_record = &next,
                                   .scope = context.scope};
    if (!step(into_memory)) continue;
    std::vector<std::pair<const std::string*, const MemoryOutput::File*>> files;
    for (const auto& [path, file] : memory.files()) files.emplace_back(&path, &file);
    std::vector<char> differs(files.size(), 0);
    ParallelFor(files.size(),
                [&](std::size_t i) { differs[i] = !HoldsBytes(*files[i].first, files[i].second->bytes); });
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (differs[i] == 0) continue;
      found.push_back({.path = *files[i].first, .output = std::string(output), .missing = !Lstat(*files[i].first)});
    }
    // A file the step would remove (a removed schema's struct) is there still.
    for (const std::string& path : memory.removed()) {
      if (Lstat(path)) found.push_back({.path = path, .output = std::string(output)});
    }
  }
  return found;
}

std::set<std::string> DerivedOutputsToCompare(const StageContext& context, std::string_view config_path,
                                              std::optional<Time> written_at) {
  std::set<std::string> every = {"schemas.json", "Go", "Prisma"};
  if (!written_at || context.record == nullptr) return every;
  // What the outputs are made from, each older than the record.
  // The program itself too: another version may write them otherwise. (The
  // lock is written after the record, and changes only with the schemas.)
  if (!ProgramOlderThan(*written_at)) return every;
  std::vector<std::string> inputs = {std::string(config_path)};
  std::vector<std::string> dirs = {context.config.schemas_dir};
  for (const schema::PackageSource& package : PackageSources(context.packages)) dirs.push_back(package.schemas_dir);
  for (const std::string& dir : dirs) {
    Result<schema::SchemaFileList> files = schema::ListSchemaFiles(dir);
    if (!files) return every;
    inputs.insert(inputs.end(), std::make_move_iterator(files->paths.begin()),
                  std::make_move_iterator(files->paths.end()));
    // A file removed shows only in its directory's time.
    inputs.insert(inputs.end(), files->dirs.begin(), files->dirs.end());
  }
  std::vector<char> newer(inputs.size(), 0);
  ParallelFor(inputs.size(), [&](std::size_t i) {
    Result<FileInfo> info = Stat(inputs[i]);
    newer[i] = !info || !Before(info->mtime, *written_at);
  });
  if (std::ranges::any_of(newer, [](char n) { return n != 0; })) return every;
  // The model is as the last run that wrote outputs left it: only an
  // output whose files changed since, or that the record does not know, is
  // made again to be compared.
  std::set<std::string> compare;
  const auto files_of = [&](lock::OutputKind kind, std::string_view output) {
    bool known = false;
    for (const auto& [key, files] : context.record->outputs) {
      if (key.kind != kind) continue;
      known = true;
      for (const std::string& file : files) {
        const std::string path = kind == lock::OutputKind::kGo ? Join({key.path, file}) : file;
        if (!OlderThan(path, *written_at)) {
          compare.insert(std::string(output));
          return;
        }
      }
    }
    if (!known) compare.insert(std::string(output));
  };
  files_of(lock::OutputKind::kSchemasJson, "schemas.json");
  files_of(lock::OutputKind::kGo, "Go");
  files_of(lock::OutputKind::kPrisma, "Prisma");
  return compare;
}

std::string NameOf(const RecordedFileOutOfStep& file) {
  return fmt::format("{} ({} {})", file.path, lock::OutputKindName(file.key.kind), file.key.path);
}

std::string NameOf(const DerivedFileOutOfStep& file) { return fmt::format("{} ({})", file.path, file.output); }

std::string JoinNames(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 10;
  if (names.size() <= kShown) return fmt::format("{}", fmt::join(names, ", "));
  return fmt::format("{}, and {} more", fmt::join(names.begin(), names.begin() + kShown, ", "), names.size() - kShown);
}

}  // namespace plivex::project
