#pragma once

// Writing a Go target's files under its root directory.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "generator/golang/options.h"

namespace plivex::generator::golang {

struct WriteOptions {
  bool verbose = false;
  // Receives the verbose lines, without their line break. None: not printed.
  std::function<void(std::string_view)> progress = {};
  // Replaces one file whole; a generate run passes its transaction's writer.
  // Its error is returned as it stands, so it names the path itself. None:
  // an atomic replace through a temporary file in the same directory,
  // failing with "writing %s: %w".
  std::function<Status(std::string_view path, std::string_view bytes)> write = {};
  // Removes a stale file of a numbered directory; a failure keeps the file.
  // None: removed at once.
  std::function<Status(std::string_view path)> remove = {};
};

// Writes each file at the root joined with its path, in order: directories
// made as needed (0755), files 0644, ".go" files brought into the canonical
// Go layout first (a file the formatter rejects is written as produced, with
// "  WARN: gofmt failed on %s: %v (writing raw)" when verbose). A file whose
// `overwrite` is false and that exists is skipped. After the last file, each
// directory that received a `sequenced` file loses every other ".sql" file.
//
// Every path is checked before anything is written: it must stay below the
// root, also when the directories on the way are symbolic links; a file
// itself that is a link is replaced, never written through.
//
// Returns the number of files written. Errors: "creating dir for %s: %w",
// "writing %s: %w", "%s: outside the target root %s"; files written before
// an error stay, and no clean-up happens then.
Result<int> WriteFiles(std::string_view root, const std::vector<GeneratedFile>& files,
                       const WriteOptions& options = {});

}  // namespace plivex::generator::golang
