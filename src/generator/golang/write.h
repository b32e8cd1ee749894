#pragma once

// Writing a Go target's files under its root directory.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/output.h"
#include "generator/golang/options.h"

namespace plivex::generator::golang {

struct WriteOptions {
  bool verbose = false;
  // Receives the verbose lines, without their line break. None: not printed.
  std::function<void(std::string_view)> progress = {};
  // Where the files go (a generate run passes its transaction): each
  // directory of a file is made ready once (Output::MakeDirectory), then
  // its files are written and stale ones removed through it. None: plain
  // disk.
  Output* output = nullptr;
};

// Writes each file at the root joined with its path, in order: directories
// made as needed (0755), files 0644 (each replaced whole), ".go" files brought into the canonical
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
