#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// Read-only file trees built into the executable. A tree is made by the build
// (cmake/Embed.cmake) from a directory: every regular file below it, with its
// bytes as they were at build time; the generated header
// "embedded/<name>.h" declares `const plivex::embed::Tree& plivex::embedded::<name>()`.
// A single embedded text is declared there as
// `std::string_view plivex::embedded::<name>()`.

namespace plivex::embed {

// One embedded file: its path below the tree's root ("guide/intro.md", "/"
// between the parts) and its bytes, which live as long as the program.
struct File {
  std::string_view path;
  std::string_view data;
};

// A directory entry, or what Stat says of a path.
struct Entry {
  std::string name;  // the last part of the path; "." for the root
  bool is_dir = false;
  std::size_t size = 0;  // bytes of a file; 0 for a directory

  friend bool operator==(const Entry&, const Entry&) = default;
};

// Paths name a file or directory below the root with "/" between the parts;
// "." is the root itself. A path with an empty part, a "." or ".." part, or a
// leading or trailing "/" names nothing. Directories exist only as the
// parents of files. Immutable; safe to share between threads.
class Tree {
 public:
  // The files in any order; each path valid and given once.
  explicit Tree(std::vector<File> files);

  // The bytes of a file. Errors (kind kNotFound for a missing path):
  // "open <path>: file does not exist", "read <path>: is a directory".
  Result<std::string_view> ReadFile(std::string_view path) const;

  // The entries of a directory, sorted by name in byte order. Errors:
  // "open <path>: file does not exist", "read <path>: not a directory".
  Result<std::vector<Entry>> ReadDir(std::string_view path) const;

  // The entry of a file or directory; "open <path>: file does not exist".
  Result<Entry> Stat(std::string_view path) const;

  // All files, sorted by path in byte order.
  std::span<const File> files() const { return files_; }

 private:
  bool IsDir(std::string_view path) const;

  std::vector<File> files_;
};

// Whether a path is well-formed in the sense above.
bool ValidPath(std::string_view path);

}  // namespace plivex::embed
