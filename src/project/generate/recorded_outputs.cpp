#include "project/generate/recorded_outputs.h"

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"

namespace plivex::project {
namespace {

// Judged by its directory: a link at the file's own name is replaced.
bool OutsideProject(std::string_view path) {
  Result<std::string> project = RealPath(".");
  Result<std::string> dir = RealPath(Dir(path));
  return !project || !dir || !IsWithin(*project, *dir);
}

}  // namespace

const std::set<std::string>& RecordedFiles(const lock::OutputRecord& record, const lock::OutputKey& key) {
  static const std::set<std::string> kNone;
  const auto found = record.outputs.find(key);
  return found == record.outputs.end() ? kNone : found->second;
}

Status CheckReplacesOnlyRecorded(const StageContext& context, const lock::OutputKey& key, std::string_view what) {
  if (context.record == nullptr || !OutsideProject(key.path)) return {};
  if (!Lstat(key.path)) return {};  // nothing there, or the write fails on it
  if (RecordedFiles(*context.record, key).contains(key.path)) return {};
  return Fail(fmt::format("{} {} is a file outside the project that plivex did not write; it is not replaced: move it "
                          "away or name another path",
                          what, Quote(key.path)),
              ErrorKind::kInvalid);
}

void RecordFile(const StageContext& context, const lock::OutputKey& key) {
  if (context.next_record != nullptr) context.next_record->outputs[key] = {key.path};
}

void CarryOverRecord(const StageContext& context, lock::OutputKind kind, const std::set<lock::OutputKey>& rewritten) {
  if (context.record == nullptr || context.next_record == nullptr) return;
  for (const auto& [key, files] : context.record->outputs) {
    if (key.kind == kind && !rewritten.contains(key)) context.next_record->outputs.try_emplace(key, files);
  }
}

}  // namespace plivex::project
