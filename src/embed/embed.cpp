/*
 * Serves reads, listings and lookups from a list of files held in memory. The constructor sorts
 * the files by path, and the lookups rely on that order for their binary searches. Directories are
 * not stored: one exists when some file's path continues below it. Paths are validated before a
 * lookup, and an invalid one is reported like a missing one.
 */
#include "embed/embed.h"

#include <algorithm>

namespace plivex::embed {
namespace {

std::unexpected<Error> NotFound(std::string_view path) {
  return Fail("open " + std::string(path) + ": file does not exist", ErrorKind::kNotFound);
}

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The first file whose path is not below `prefix` in byte order.
std::vector<File>::const_iterator LowerBound(const std::vector<File>& files, std::string_view prefix) {
  return std::lower_bound(files.begin(), files.end(), prefix,
                          [](const File& file, std::string_view p) { return file.path < p; });
}

}  // namespace

// Accepts "." or names joined by single slashes. A leading, doubled or final slash yields an empty
// part and is refused: for "a/" the second round starts at 2, the end of the text, and finds
// nothing.
bool ValidPath(std::string_view path) {
  if (path == ".") return true;
  if (path.empty()) return false;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Tree::Tree(std::vector<File> files) : files_(std::move(files)) {
  std::sort(files_.begin(), files_.end(), [](const File& a, const File& b) { return a.path < b.path; });
}

bool Tree::IsDir(std::string_view path) const {
  if (path == ".") return true;
  // The slash keeps a mere common beginning from counting: "ab/x" makes "ab" a directory, but not
  // "a".
  const std::string prefix = std::string(path) + "/";
  auto it = LowerBound(files_, prefix);
  return it != files_.end() && it->path.starts_with(prefix);
}

Result<std::string_view> Tree::ReadFile(std::string_view path) const {
  if (!ValidPath(path)) return NotFound(path);
  auto it = LowerBound(files_, path);
  if (it != files_.end() && it->path == path) return it->data;
  if (IsDir(path)) return Fail("read " + std::string(path) + ": is a directory");
  return NotFound(path);
}

Result<std::vector<Entry>> Tree::ReadDir(std::string_view path) const {
  if (!ValidPath(path)) return NotFound(path);
  if (!IsDir(path)) {
    auto it = LowerBound(files_, path);
    if (it != files_.end() && it->path == path) return Fail("read " + std::string(path) + ": not a directory");
    return NotFound(path);
  }
  // Stored paths have no leading "./", so the root is listed with an empty prefix, which matches
  // every file.
  const std::string prefix = path == "." ? std::string() : std::string(path) + "/";
  std::vector<Entry> entries;
  for (auto it = LowerBound(files_, prefix); it != files_.end() && it->path.starts_with(prefix); ++it) {
    const std::string_view rest = it->path.substr(prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      entries.push_back(Entry{std::string(rest), false, it->data.size()});
      continue;
    }
    // The files below one subdirectory are neighbours in path order.
    const std::string_view dir = rest.substr(0, slash);
    const bool seen = !entries.empty() && entries.back().is_dir && entries.back().name == dir;
    if (!seen) entries.push_back(Entry{std::string(dir), true, 0});
  }
  // Path order is not name order: "a.txt" sorts before "a/b" because "." precedes "/", yet the
  // name "a" belongs before "a.txt".
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

Result<Entry> Tree::Stat(std::string_view path) const {
  if (!ValidPath(path)) return NotFound(path);
  // The root comes back under the name ".", and directories report size 0.
  if (IsDir(path)) return Entry{std::string(BaseName(path)), true, 0};
  auto it = LowerBound(files_, path);
  if (it != files_.end() && it->path == path) return Entry{std::string(BaseName(path)), false, it->data.size()};
  return NotFound(path);
}

}  // namespace plivex::embed
