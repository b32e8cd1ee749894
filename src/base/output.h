#pragma once

// Where a generator or an output step puts its files. Every writer of the
// program's outputs (the migration entries, schemas.json, the Prisma and Go
// targets, the editor and rules files) takes an Output and knows nothing of
// what stands behind it:
// - the generate run's transaction (lock::OutputTransaction), which takes
//   every change back when the run fails or is killed;
// - DiskOutput, plain disk, for commands that write outside a generate run;
// - MemoryOutput, which keeps the files, for tests and previews.
//
// Paths are those the configuration gives: relative to the project
// directory (the working directory of a run) or absolute. An Output is used
// by one thread at a time.

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plivex {

// How one file is written.
struct OutputFile {
  mode_t mode = 0644;   // the permission bits of the file in place
  bool counted = true;  // whether files_written() counts it
  // Md5Hex of the bytes, when the writer took it already: an output that
  // names what it writes by its digest (NamesDigests) takes this one rather
  // than read megabytes again on the writer's thread. Empty: none given.
  std::string_view digest = {};
};

class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  virtual ~Output() = default;

  // Puts `bytes` at `path` whole (no reader ever sees a part of them),
  // making missing directories (0755). Whatever is at `path`, a symbolic
  // link included, is replaced, never written through. Errors: "writing
  // <path>: %w".
  Status Write(std::string_view path, std::string_view bytes, const OutputFile& how = {});

  // The file or directory at `path` goes: at once on disk, at the commit in
  // a transaction (and back after a rollback). A path that does not exist
  // is nothing to do.
  virtual Status RemoveLater(std::string_view path) = 0;

  // A directory that receives files; made when missing.
  virtual Status MakeDirectory(std::string_view dir) = 0;

  // A complete new content for `dir`: returns the directory to write it
  // into. What `dir` held before is gone once the new content is in place
  // (at once on disk and in memory, at the commit in a transaction). The
  // caller has checked that `dir` may be emptied (CheckRemovable). The same
  // `dir` gives the same directory within one Output.
  virtual Result<std::string> ReplaceDirectory(std::string_view dir) = 0;

  // The distinct counted paths written, however often each was written.
  std::size_t files_written() const { return written_.size(); }

  // Whether a file written here is named by the MD5 of its bytes (a run's
  // transaction journals it so), which a writer of large files may then take
  // beforehand, beside other work, and give with it (OutputFile::digest).
  virtual bool NamesDigests() const { return false; }

 protected:
  // Write without the bookkeeping; the error is wrapped by Write.
  virtual Status WriteFile(const std::string& path, std::string_view bytes, const OutputFile& how) = 0;

 private:
  std::set<std::string> written_;
};

// Whether a writer announces `dir` (Output::MakeDirectory) before it writes
// `writes` files into it: when they are many (a run's journal then takes
// one step for the directory, which lists what it held: thousands of names
// in a large project's folders), or when `dir` is no directory yet. A few
// files into a directory that is there, as an edit writes, go each under a
// step of their own, which costs far less.
bool AnnouncesDirectory(std::string_view dir, std::size_t writes);

// Plain disk: each file replaced through a temporary file in its directory,
// renamed into place; removals happen at once (RemoveAll, with its
// refusals).
class DiskOutput final : public Output {
 public:
  // How the temporary files are named (and named in messages), and whether
  // each file is flushed to the device before it takes its name (see
  // AtomicWriteOptions).
  struct Options {
    bool sync = true;
    std::string_view temp_pattern = ".plivex-tmp-*";
    std::string_view temp_name = "temp file";
  };
  DiskOutput() : DiskOutput(Options()) {}
  explicit DiskOutput(const Options& options) : options_(options) {}

  Status RemoveLater(std::string_view path) override;
  Status MakeDirectory(std::string_view dir) override;
  Result<std::string> ReplaceDirectory(std::string_view dir) override;

 protected:
  Status WriteFile(const std::string& path, std::string_view bytes, const OutputFile& how) override;

 private:
  Options options_;
};

// The files in memory, by path as written; the disk is never touched.
class MemoryOutput final : public Output {
 public:
  struct File {
    std::string bytes;
    mode_t mode = 0644;
    bool operator==(const File&) const = default;
  };

  Status RemoveLater(std::string_view path) override;
  Status MakeDirectory(std::string_view dir) override;
  Result<std::string> ReplaceDirectory(std::string_view dir) override;

  const std::map<std::string, File>& files() const { return files_; }
  // Paths removed, and directories whose content was replaced, in order of
  // their names; a path written again after its removal is not among them.
  const std::set<std::string>& removed() const { return removed_; }
  const std::set<std::string>& directories() const { return directories_; }

 protected:
  Status WriteFile(const std::string& path, std::string_view bytes, const OutputFile& how) override;

 private:
  // Forgets the files at and below `path`.
  void Forget(std::string_view path);

  std::map<std::string, File> files_;
  std::set<std::string> removed_;
  std::set<std::string> directories_;
};

}  // namespace plivex
