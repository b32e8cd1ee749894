#include "project/generate/sql_step.h"

#include <algorithm>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <type_traits>

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/md5.h"
#include "base/parallel.h"
#include "base/path.h"
#include "generator/sql/generate.h"
#include "project/generate/kept_parts.h"
#include "project/generate/out_of_step.h"
#include "project/generate/owned_files.h"

namespace plivex::project {
namespace {

using generator::sql::SqlFile;

// File names come from table names, and a removed table's name from the
// lock: each must stay one component of a path below the entry's directory.
Status CheckFileNames(const std::vector<SqlFile>& files) {
  for (const SqlFile& file : files) {
    const std::string& name = file.file_name;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
      return Fail(fmt::format("SQL file name {} is not one path component", Quote(name)));
    }
  }
  return {};
}

// One more than the highest number of the files already in `dir`, so that
// a later run's files sort after them; 1 for a directory that is missing or
// empty. A forced run replaces the program's files (`replaced`), and counts
// from those it leaves.
int FirstNumber(const std::vector<DirEntry>& listed, const std::set<std::string>* replaced) {
  std::vector<std::string> names;
  names.reserve(listed.size());
  for (const DirEntry& entry : listed) {
    if (replaced == nullptr || !replaced->contains(entry.name)) names.push_back(entry.name);
  }
  return generator::sql::HighestFileNumber(names) + 1;
}

// Whether a numbered file of `dir` creates `table` with no drop of it
// after: a table without a schema of its own ("files") is made once.
bool FolderCreates(const std::vector<DirEntry>& listed, std::string_view table) {
  int created = 0;
  int dropped = 0;
  for (const DirEntry& entry : listed) {
    std::optional<generator::sql::SqlFileNameParts> parts = generator::sql::ParseSqlFileName(entry.name);
    if (!entry.is_regular || !parts || parts->table != table) continue;
    int& last = parts->kind == schema::MigrationKind::kCreate ? created : dropped;
    last = std::max(last, parts->number);
  }
  return created > dropped;
}

}  // namespace

Result<std::vector<std::string>> GenerateSqlEntry(std::string_view dir, std::string_view dialect,
                             const ConnectionGenerateOptions& options, Reporter& reporter) {
  // Only the program's files are replaced or removed; outside the project a
  // user's own all.sql stops the run instead.
  const lock::OutputKey key = MigrationKeyOf(schema::MigrationEntryType::kSql, options.connection_name, dir);
  // The folder as it stands before anything is written, listed once (it
  // holds a file a table); nothing when it is missing.
  Result<std::vector<DirEntry>> listing = ReadDir(dir);
  const std::vector<DirEntry> listed = listing ? std::move(*listing) : std::vector<DirEntry>();
  // The record keys the folder by its path as recorded; under another
  // spelling it is read as such.
  const bool same_path = key.path == dir;
  const Ownership ownership = options.force ? Ownership::kMarked : Ownership::kListed;
  const std::set<std::string> owned = same_path ? OwnedMigrationFiles(key, listed, options.record, ownership)
                                                : OwnedMigrationFiles(key, options.record, ownership);
  // Read before the folder is written; a forced run creates the tables anew.
  const generator::tables::OwnerKeysMade owner_keys_made =
      options.force || options.diff == nullptr ? generator::tables::OwnerKeysMade()
      : same_path                               ? OwnerKeysMadeIn(key, listed, dialect)
                                                : OwnerKeysMadeIn(key, dialect);
  // all.sql's parts of unchanged schemas come from the last run's file.
  const std::string parts_context = fmt::format("{}\t{}", dialect, options.user_pk_type);
  std::optional<KeptParts> kept_parts;
  if (!options.force && same_path && options.kept != nullptr && options.record != nullptr &&
      !options.parts_notes_dir.empty()) {
    // Only a file the record knows as the entry's.
    if (options.record->DigestOf(key, "all.sql") != nullptr) {
      kept_parts = KeptParts::Read(PartsNotePath(options.parts_notes_dir, key, "all.sql"), Join({dir, "all.sql"}),
                                   *options.kept, parts_context);
    }
  }
  generator::sql::KeptPart kept_part;
  if (kept_parts) kept_part = [&kept_parts](const schema::LoadedSchema& schema) { return kept_parts->Of(schema); };
  const std::vector<SqlFile> files =
      generator::sql::GenerateSQL(*options.schemas, dialect,
                                  {.registry = options.registry,
                                   .diff = options.diff,
                                   .force = options.force,
                                   .previous = options.prev_snapshots,
                                   .first_number = FirstNumber(listed, options.force ? &owned : nullptr),
                                   .audit_user_id_type = options.user_pk_type,
                                   .files_enabled = options.files_enabled,
                                   .files_table_made = FolderCreates(listed, "files"),
                                   .owner_keys_made = &owner_keys_made,
                                  .shared = options.sql_tables,
                                  .kept_part = std::move(kept_part)});
  kept_parts.reset();
  if (Status names = CheckFileNames(files); !names) return Fail(names.error());
  std::vector<PlannedCreate> planned;
  for (const SqlFile& file : files) {
    std::optional<generator::sql::SqlFileNameParts> parts = generator::sql::ParseSqlFileName(file.file_name);
    if (parts && parts->kind == schema::MigrationKind::kCreate) {
      planned.push_back({.file_name = file.file_name, .table = std::move(parts->table), .content = file.content});
    }
  }
  static const std::set<std::string> kNone;
  Result<HeldCreates> held = FindHeldCreates(key, planned, options.force ? owned : kNone);
  if (!held) return Fail(held.error());
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const SqlFile& file : files) {
    if (!held->skipped.contains(file.file_name)) names.push_back(file.file_name);
  }
  if (Status mine = CheckReplacesOnlyOwned(key, names, owned, options.force); !mine) return Fail(mine.error());
  if (options.force) NameUnlisted(key, owned, options.record, reporter);
  Result<std::string> write_dir =
      PrepareOutputDir(dir, options.force, *options.outputs, owned, options.kept_paths, names.size());
  if (!write_dir) return Fail(write_dir.error());
  // The digests the record keeps are taken beside the writes; all.sql's,
  // which alone runs to megabytes, apart, as the journal names the file it
  // replaces by the same digest.
  const SqlFile* all = !files.empty() && files.back().file_name == "all.sql" ? &files.back() : nullptr;
  const auto digest = [&] {
    std::map<std::string, std::string> digests;
    for (const SqlFile& file : files) {
      if (&file != all && !held->skipped.contains(file.file_name)) {
        digests.emplace(file.file_name, Md5Hex(file.content));
      }
    }
    return digests;
  };
  std::shared_future<std::string> all_digest =
      Beside([all] { return all != nullptr ? Md5Hex(all->content) : std::string(); }).share();
  std::future<std::map<std::string, std::string>> digests = Beside(digest);
  std::vector<std::string> paths;
  for (const SqlFile& file : files) {
    if (held->skipped.contains(file.file_name)) continue;
    // all.sql is written on every run; when it comes out as it stands it is
    // no file the run wrote, and the entry's count says so.
    const bool unchanged = !options.force && file.file_name == "all.sql" && HoldsBytes(Join({dir, file.file_name}),
                                                                                         file.content);
    if (unchanged) {
      // Still written whole: an output of the caller's gets the complete set.
      const OutputFile uncounted{.mode = 0644, .counted = false};
      if (Status same = options.outputs->Write(Join({*write_dir, file.file_name}), file.content, uncounted); !same) {
        return Fail(same.error());
      }
      continue;
    }
    if (&file == all && options.outputs->NamesDigests()) {
      const OutputFile named{.digest = all_digest.get()};
      if (Status written = options.outputs->Write(Join({*write_dir, file.file_name}), file.content, named); !written) {
        return Fail(written.error());
      }
      paths.push_back(Join({dir, file.file_name}));
      if (options.verbose) reporter.Progress("  Written: " + paths.back());
      continue;
    }
    Result<std::string> path = WriteEntryFile(dir, *write_dir, file.file_name, file.content, options, reporter);
    if (!path) return Fail(path.error());
    paths.push_back(std::move(*path));
  }
  if (!options.parts_notes_dir.empty() && all != nullptr && !all->parts.parts.empty()) {
    if (Status noted = NoteParts(*options.outputs, options.parts_notes_dir, key, all->file_name, all->content,
                                 all->parts, parts_context);
        !noted) {
      return Fail(noted.error());
    }
  }
  std::map<std::string, std::string> written = digests.get();
  if (all != nullptr && !held->skipped.contains(all->file_name)) written.emplace(all->file_name, all_digest.get());
  NoteEntry(options, key, owned, written, *held);
  // No SQL statement can make a user's own index or trigger again, so the
  // rebuild says what it drops.
  for (const SqlFile& file : files) {
    if (file.rebuilt_table.empty() || held->skipped.contains(file.file_name)) continue;
    reporter.Warning(options.scope.Line(fmt::format(
        "⚠ {} rebuilds table {} (SQLite alters no column in place): indexes and triggers on {} that the model does "
        "not make are dropped with it. Make yours again after it runs.",
        Join({dir, file.file_name}), file.rebuilt_table, file.rebuilt_table)));
  }
  return paths;
}

}  // namespace plivex::project
