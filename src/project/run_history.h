#pragma once

// The run's side of the run records (lock/run_records.h): which state a
// run diffs against, the lock or the records, and the record it leaves.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/output.h"
#include "lock/lock_file.h"
#include "lock/run_records.h"

namespace plivex::project {

struct RunBase {
  // The lock the run goes on from: the one read, or, when the records won,
  // one rebuilt from them (the lock read supplies what they do not hold).
  std::optional<lock::LockFile> lock;
  // The records won: the run writes the lock anew even with nothing to do.
  bool rebuilt = false;
  // The one line that says so.
  std::string notice;
  // The records the run's own starts from.
  std::vector<std::string> from;
  // No records yet: the run starts them with a start record of the lock
  // (encoded once the lock's snapshot is whole).
  bool start = false;
  // When the records won: the migrations of one line that the folder holds
  // as another line wrote them under the same name (lock::ReplacedFiles).
  std::vector<lock::ReplacedFile> replaced{};
};

// Settles what the run diffs against. `read` is the lock as the run read
// it (an error included), with `unchanged` the schemas whose records it
// left out as the current ones; when the records win, `unchanged` is
// emptied, since the rebuilt snapshot is whole. A lock holding the markers
// of a merge conflict is read from the records; without records the error
// says what to do.
Result<RunBase> SettleRunBase(std::string_view lock_path, Result<std::optional<lock::LockFile>> read,
                              std::vector<std::string>& unchanged);

// A record ready to be written: its path and bytes.
struct RunRecordFile {
  std::string path;
  std::string bytes;
};
Result<RunRecordFile> EncodeRunRecordFile(std::string_view lock_path, const lock::RunRecord& record);

// Writes the run's record through `out`, uncounted, listing `written` (the
// files the run wrote) in name order and once each: the order the steps
// finished in is the threads', and a record must not depend on it.
Status WriteRunRecord(Output& out, std::string_view lock_path, lock::RunRecord& record,
                      const std::vector<std::string>& written);

}  // namespace plivex::project
