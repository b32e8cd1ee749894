#include "project/generate/recorded_outputs.h"

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "project/generate/owned_files.h"

namespace plivex::project {

const std::set<std::string>& RecordedFiles(const lock::OutputRecord& record, const lock::OutputKey& key) {
  static const std::set<std::string> kNone;
  const std::set<std::string>* files = record.FilesOf(key);
  return files != nullptr ? *files : kNone;
}

Status CheckReplacesOnlyRecorded(const StageContext& context, const lock::OutputKey& key, std::string_view what,
                                 bool (*recognises)(std::string_view head)) {
  if (context.record == nullptr) return {};
  // Judged by its directory: a link at the file's own name is replaced.
  const bool outside = OutsideProject(Dir(key.path));
  Result<FileInfo> info = Lstat(key.path);
  if (!info || (!outside && !info->is_regular)) return {};  // nothing there, or the write fails on it
  // Outside the project the record must list it; its first bytes alone
  // would let any file that looks generated be replaced there.
  if (OwnedSingleFile(key.path, context.record, outside ? nullptr : recognises)) return {};
  return Fail(fmt::format("{} {} is a file {}that plivex did not write; it is not replaced: move it away or name "
                          "another path",
                          what, Quote(key.path), outside ? "outside the project " : ""),
              ErrorKind::kInvalid);
}

const std::set<std::string>* KeptRecordedFiles(const StageContext& context, const lock::OutputKey& key) {
  if (context.kept == nullptr || context.record == nullptr || context.record->behind.contains(key)) return nullptr;
  return context.record->FilesOf(key);
}

void RecordFile(const StageContext& context, const lock::OutputKey& key) {
  if (context.next_record != nullptr) context.next_record->outputs[key] = {key.path};
}

void CarryOverRecord(const StageContext& context, lock::OutputKind kind, const std::set<lock::OutputKey>& rewritten) {
  if (context.record == nullptr || context.next_record == nullptr) return;
  // A run that changes the model and skips the output leaves it describing
  // the older one; a disabled target is not asked to follow.
  const bool falls_behind =
      context.options.migrations_only && (context.diff.HasChanges() || context.options.force);
  for (const auto& [key, files] : context.record->outputs) {
    if (key.kind != kind || rewritten.contains(key)) continue;
    if (!context.next_record->outputs.try_emplace(key, files).second) continue;
    if (falls_behind || context.record->behind.contains(key)) context.next_record->behind.insert(key);
  }
}

}  // namespace plivex::project
