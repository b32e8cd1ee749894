#include "generator/golang/write.h"

#include <fmt/format.h>

#include <set>

#include "base/fs.h"
#include "base/path.h"
#include "generator/golang/format/format.h"

namespace plivex::generator::golang {
namespace {

// The lexical and the physical check: the path names a place below the
// root, and the real form of its directory (links resolved) lies below the
// root's real form.
Status CheckInsideRoot(std::string_view root, const GeneratedFile& file) {
  const std::string full = Join({root, file.path});
  if (LeavesBase(file.path) || Clean(file.path) == ".") {
    return Fail(fmt::format("{}: outside the target root {}", full, root));
  }
  // A path that cannot be examined (a file where a directory must go) is
  // left to the write, which fails on it with its own message.
  Result<std::string> real_root = RealPath(root.empty() ? "." : root);
  Result<std::string> real_dir = RealPath(Dir(full));
  if (!real_root || !real_dir) return {};
  if (!IsWithin(*real_root, *real_dir)) return Fail(fmt::format("{}: outside the target root {}", full, root));
  return {};
}

void Report(const WriteOptions& options, std::string_view line) {
  if (options.verbose && options.progress) options.progress(line);
}

// Fails when a directory a file needs cannot be made because a file stands
// where it must go, before anything is written.
Status CheckDirectoriesCanBeMade(std::string_view full) {
  for (std::string dir = Dir(full); !dir.empty() && dir != "." && dir != "/"; dir = Dir(dir)) {
    Result<FileInfo> info = Stat(dir);
    if (!info) continue;
    if (info->is_dir) return {};
    return Fail(fmt::format("creating dir for {}: {} is not a directory", full, dir));
  }
  return {};
}

// Only the directories of numbered files are cleaned, and a file written in
// this run is never removed, whichever series it belongs to.
void RemoveOrphans(const std::set<std::string>& sequenced_dirs, const std::set<std::string>& written,
                   Output& output, const WriteOptions& options) {
  for (const std::string& dir : sequenced_dirs) {
    Result<std::vector<DirEntry>> entries = ReadDir(dir);
    if (!entries) continue;
    for (const DirEntry& entry : *entries) {
      if (entry.is_dir || !entry.name.ends_with(".sql")) continue;
      const std::string path = Join({dir, entry.name});
      if (written.contains(path)) continue;
      if (output.RemoveLater(path)) Report(options, fmt::format("  Removed orphan: {}", path));
    }
  }
}

}  // namespace

Result<int> WriteFiles(std::string_view root, const std::vector<GeneratedFile>& files, const WriteOptions& options) {
  for (const GeneratedFile& file : files) {
    if (Status inside = CheckInsideRoot(root, file); !inside) return Fail(inside.error());
    if (Status dirs = CheckDirectoriesCanBeMade(Join({root, file.path})); !dirs) return Fail(dirs.error());
  }
  DiskOutput disk({.sync = false});
  Output& output = options.output != nullptr ? *options.output : disk;
  int count = 0;
  std::set<std::string> sequenced;
  std::set<std::string> written;
  std::set<std::string> ready;
  for (const GeneratedFile& file : files) {
    const std::string full = Join({root, file.path});
    if (!file.overwrite && Exists(full)) continue;
    if (const std::string dir = Dir(full); ready.insert(dir).second) {
      if (Status made = output.MakeDirectory(dir); !made) {
        return Fail(Error::Wrap(fmt::format("creating dir for {}", full), made.error()));
      }
    }
    std::string bytes = file.content;
    if (file.path.ends_with(".go")) {
      Result<std::string> formatted = format::Format(bytes);
      if (formatted) {
        bytes = std::move(*formatted);
      } else {
        Report(options, fmt::format("  WARN: gofmt failed on {}: {} (writing raw)", full, formatted.error().message()));
      }
    }
    if (Status saved = output.Write(full, bytes); !saved) return Fail(saved.error());
    Report(options, fmt::format("  Written: {}", full));
    if (file.sequenced) sequenced.insert(Dir(full));
    written.insert(full);
    ++count;
  }
  RemoveOrphans(sequenced, written, output, options);
  return count;
}

}  // namespace plivex::generator::golang
