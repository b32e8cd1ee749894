/*
 * Carries out file writes, removals and directory changes on disk or in memory. Output::Write
 * hands the bytes to the subclass's WriteFile, wraps a failure with the path, and counts the path
 * after success. The disk side acts at once through the file helpers; the memory side keys its map
 * and sets by cleaned path and drops replaced or removed files through Forget.
 */
#include "base/output.h"

#include <iterator>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/path.h"

namespace plivex {

Status Output::Write(std::string_view path, std::string_view bytes, const OutputFile& how) {
  const std::string name(path);
  if (Status written = WriteFile(name, bytes, how); !written) {
    return Fail(Error::Wrap(fmt::format("writing {}", path), written.error()));
  }
  if (how.counted) written_.insert(name);
  return {};
}

Status DiskOutput::WriteFile(const std::string& path, std::string_view bytes, const OutputFile& how) {
  if (Status made = MkdirAll(Dir(path), 0755); !made) return made;
  return AtomicWriteFile(path, bytes,
                         {.mode = how.mode,
                          .temp_pattern = options_.temp_pattern,
                          .temp_name = options_.temp_name,
                          .sync = options_.sync});
}

Status DiskOutput::RemoveLater(std::string_view path) {
  if (!Lstat(path)) return {};
  return RemoveAll(path);
}

bool AnnouncesDirectory(std::string_view dir, std::size_t writes) {
  constexpr std::size_t kManyWrites = 16;
  // With 16 writes the answer is true without a Stat; with 15 the state of `dir` decides, and a
  // failed Stat counts as no directory.
  if (writes >= kManyWrites) return true;
  Result<FileInfo> info = Stat(dir);
  return !info || !info->is_dir;
}

Status DiskOutput::MakeDirectory(std::string_view dir) { return MkdirAll(dir, 0755); }

Result<std::string> DiskOutput::ReplaceDirectory(std::string_view dir) {
  if (Status removed = RemoveAll(dir); !removed) return Fail(removed.error());
  // The old content is already gone if this step fails.
  if (Status made = MkdirAll(dir, 0755); !made) return Fail(made.error());
  return std::string(dir);
}

namespace {

bool AtOrBelow(std::string_view path, std::string_view dir) {
  // "a/b" does not begin with "./", so the prefix test below would miss it.
  if (dir == ".") return !IsAbs(path);
  // The slash keeps siblings apart: "set/new.txt" is below "set", "settings.txt" is not.
  return path == dir || (path.starts_with(dir) && path.size() > dir.size() && path[dir.size()] == '/');
}

}  // namespace

void MemoryOutput::Forget(std::string_view path) {
  for (auto it = files_.begin(); it != files_.end();) {
    it = AtOrBelow(it->first, path) ? files_.erase(it) : std::next(it);
  }
}

Status MemoryOutput::WriteFile(const std::string& path, std::string_view bytes, const OutputFile& how) {
  const std::string key = Clean(path);
  files_[key] = File{.bytes = std::string(bytes), .mode = how.mode};
  // Takes off this exact key: a file written into a replaced directory leaves the directory's own
  // entry.
  removed_.erase(key);
  directories_.insert(Dir(key));
  return {};
}

Status MemoryOutput::RemoveLater(std::string_view path) {
  const std::string key = Clean(path);
  Forget(key);
  // Recorded even when no file was held there.
  removed_.insert(key);
  return {};
}

Status MemoryOutput::MakeDirectory(std::string_view dir) {
  directories_.insert(Clean(dir));
  return {};
}

Result<std::string> MemoryOutput::ReplaceDirectory(std::string_view dir) {
  const std::string key = Clean(dir);
  Forget(key);
  removed_.insert(key);
  directories_.insert(key);
  return key;
}

}  // namespace plivex
