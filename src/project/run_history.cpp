/*
 * Decides which lock state a run starts from and stores the record a run leaves behind. Settling
 * compares the lock with the run records beside it: an agreeing lock is used as it is, otherwise
 * the state is rebuilt from the records. Writing fills in the file list, encodes the record and
 * hands it to the run's output.
 */
#include "project/run_history.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/md5.h"
#include "base/path.h"
#include "lock/merge_conflict.h"

namespace plivex::project {
namespace {

// Far above any migration the program writes.
constexpr std::size_t kLargestMigration = std::size_t{1} << 30;

// What a lock in a merge conflict leaves the user to do when there are no
// records to read it from (both branches ran a version that kept none).
Error ConflictedLock(std::string_view lock_path) {
  return Error(fmt::format("reading lock file: {} holds the markers of a merge conflict, and there are no run records "
                           "beside it to settle it: take either side (`git checkout --theirs {}`, or --ours) with "
                           "both branches' migrations and run `plivex generate` again; before writing a create it "
                           "looks in the migrations folder, so either side is safe",
                           lock_path, lock_path),
               ErrorKind::kInvalid);
}

bool LockHoldsConflict(std::string_view lock_path) {
  Result<std::string> text = ReadRegularFile(lock_path, lock::kLockFileLimit);
  return text && lock::HasConflictMarkers(*text);
}

}  // namespace

Result<RunBase> SettleRunBase(std::string_view lock_path, Result<std::optional<lock::LockFile>> read,
                              std::vector<std::string>& unchanged) {
  // Markers are looked for only when the lock failed to read. A read failure without them is
  // returned at once, so past the next line a failed read means a conflict.
  const bool conflicted = !read && LockHoldsConflict(lock_path);
  if (!read && !conflicted) return Fail(Error::Wrap("reading lock file", read.error()));
  // Only the heads are read at first, which is enough when they agree with the lock; the whole
  // history is read only when they do not.
  Result<lock::RunHistory> heads = lock::ReadRunHistory(lock_path, /*whole=*/false);
  if (!heads) return Fail(heads.error());
  RunBase base;
  if (heads->empty()) {
    if (conflicted) return Fail(ConflictedLock(lock_path));
    base.lock = std::move(*read);
    base.start = base.lock.has_value();
    return base;
  }
  if (read && *read && heads->AgreesWith(**read)) {
    base.lock = std::move(*read);
    base.from = heads->heads;
    return base;
  }
  // The records win: rebuilt whole, the start records read too.
  Result<lock::RunHistory> history = lock::ReadRunHistory(lock_path, /*whole=*/true);
  if (!history) return Fail(history.error());
  const std::string dir = lock::RunRecordsDir(lock_path);
  Result<lock::RebuiltState> state = lock::Rebuild(*history, dir);
  if (!state) return Fail(state.error());
  base.from = history->heads;
  Result<std::vector<lock::ReplacedFile>> replaced =
      lock::ReplacedFiles(*history, dir, [](const std::string& path) -> std::optional<std::string> {
        Result<FileInfo> info = Lstat(path);
        // A link or directory at the path yields no hash, just as a missing file does.
        if (!info || !info->is_regular) return std::nullopt;
        Result<std::string> bytes = ReadRegularFile(path, kLargestMigration);
        if (!bytes) return std::nullopt;
        return Md5Hex(*bytes);
      });
  if (!replaced) return Fail(replaced.error());
  base.replaced = std::move(*replaced);
  if (read && *read && history->AgreesWith(**read)) {
    // A start record is the lock's own.
    base.lock = std::move(*read);
    return base;
  }
  std::string why;
  lock::LockFile lock;
  if (conflicted) {
    why = "holds the markers of a merge conflict";
  } else if (!*read) {
    why = "is missing";
  } else {
    // Starting from the readable lock keeps its values wherever the records supply none; a missing
    // or conflicted lock starts empty.
    lock = std::move(**read);
    why = "is not the state its run records come to (one side of a merge taken, or an older lock)";
  }
  // Happens only on a rebuild; the earlier returns leave the caller's list as it was.
  unchanged.clear();
  lock.snapshot = std::move(state->snapshot);
  // The version never goes back: a lock at 7 with records at 5 stays at 7.
  lock.version = std::max(lock.version, state->version);
  if (lock.timestamp.empty()) lock.timestamp = state->timestamp;
  for (auto& [table, date] : state->migration_timestamps) {
    std::string& kept = lock.migration_timestamps[table];
    // For names starting with "__" the later date wins, compared as text; for other tables the
    // records' date replaces the lock's. A table new to the lock has an empty date here, so it
    // takes the records' one.
    if (table.starts_with("__") && date < kept) continue;
    kept = std::move(date);
  }
  if (!state->compound_types.empty()) lock.compound_types = std::move(state->compound_types);
  if (state->audit_log) lock.audit_log = std::move(state->audit_log);
  base.lock = std::move(lock);
  base.rebuilt = true;
  base.notice = fmt::format("{} {}: the run records in {} win, and the lock is rewritten from them.", lock_path, why, dir);
  return base;
}

// The name is derived from the encoded bytes as well as the record, so encoding must come first.
Result<RunRecordFile> EncodeRunRecordFile(std::string_view lock_path, const lock::RunRecord& record) {
  Result<std::string> bytes = lock::EncodeRunRecord(record);
  if (!bytes) return Fail(Error::Wrap("writing run record", bytes.error()));
  const std::string name = lock::RunRecordName(record, *bytes);
  return RunRecordFile{.path = Join({lock::RunRecordsDir(lock_path), name + ".json"}), .bytes = std::move(*bytes)};
}

// Replaces record.files in the caller's record. Sorting before removing duplicates makes the list
// independent of write order: b, a, b becomes a, b.
Status WriteRunRecord(Output& out, std::string_view lock_path, lock::RunRecord& record,
                      const std::vector<std::string>& written) {
  record.files = written;
  std::ranges::sort(record.files);
  record.files.erase(std::ranges::unique(record.files).begin(), record.files.end());
  Result<RunRecordFile> file = EncodeRunRecordFile(lock_path, record);
  if (!file) return Fail(file.error());
  const OutputFile uncounted{.mode = 0644, .counted = false};
  if (Status done = out.Write(file->path, file->bytes, uncounted); !done) {
    return Fail(Error::Wrap("writing run record", done.error()));
  }
  return {};
}

}  // namespace plivex::project
