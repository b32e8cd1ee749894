/*
 * Handles slash-separated paths, partly as plain text and partly by asking the file system. The
 * text side rests on Clean, whose one spelling per path lets Rel and IsWithin compare strings.
 * EvalSymlinks and RealPath instead follow links element by element, keeping the resolved part in
 * `dest` and the rest still to walk in `path`. The checks for staying inside a directory combine
 * both sides, since a path can be spelled inside and still lead out. LookPath searches the
 * directories of PATH for a program.
 */
#include "base/path.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "base/format.h"
#include "base/fs.h"

namespace plivex {

// Works on the text alone, so ".." removes the element before it even where that is a link:
// "a/./b//../c" gives "a/c". The result is never empty and ends in a slash only when it is "/".
std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  // `dotdot` marks where the kept ".." elements end: a ".." may only undo
  // elements after it.
  std::size_t r = 0;
  // For "../../a/.." it is 5 once "../.." is kept, so the last ".." removes "/a" and stops there.
  std::size_t dotdot = 0;
  if (rooted) {
    out += '/';
    r = dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      // A dot that ends the path was taken by the branch before, so path[r + 1] was there to read.
      r += 2;
      if (out.size() > dotdot) {
        std::size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        // Cuts the slash along with the element. In a rooted path `dotdot` is 1, which keeps the
        // leading slash, and a ".." at the root is dropped.
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if (out.size() != (rooted ? 1 : 0)) out += '/';
      for (; r < n && path[r] != '/'; ++r) out += path[r];
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string Join(std::span<const std::string_view> elements) {
  std::string joined;
  bool any = false;
  for (std::string_view element : elements) {
    // Skipped before the slash is added, so an empty first element does not make the result
    // absolute.
    if (element.empty()) continue;
    if (any) joined += '/';
    joined += element;
    any = true;
  }
  // Clean would turn nothing into ".", which names a directory.
  if (!any) return "";
  return Clean(joined);
}

std::string Join(std::initializer_list<std::string_view> elements) {
  return Join(std::span<const std::string_view>(elements.begin(), elements.size()));
}

// The first half keeps its slash, so the two views put together are `path` again.
std::pair<std::string_view, std::string_view> Split(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
  return {path.substr(0, cut), path.substr(cut)};
}

// A trailing slash counts as the end of the directory: "a/b/" gives "a/b", while Base gives "b"
// for it.
std::string Dir(std::string_view path) { return Clean(Split(path).first); }

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  return std::string(Split(path).second);
}

std::string Ext(std::string_view path) {
  // Stops at the last slash, so "a.b/c" has no extension; "a.tar.gz" gives ".gz".
  for (std::size_t i = path.size(); i > 0 && path[i - 1] != '/'; --i) {
    if (path[i - 1] == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

bool IsAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

Result<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  std::vector<char> buffer(4096);
  // ERANGE means the buffer was too small, so it is doubled until the directory fits.
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return Fail(PathError("getwd", ".", errno));
    buffer.resize(buffer.size() * 2);
  }
  return Join({buffer.data(), path});
}

// Compares text only and asks the file system nothing. From "a/b/c" to "a/d" the shared "a/" is
// skipped, "b/c" takes two steps up, and the result is "../../d".
Result<std::string> Rel(std::string_view base_path, std::string_view target_path) {
  std::string base = Clean(base_path);
  const std::string target = Clean(target_path);
  if (base == target) return std::string(".");
  // An empty base has no elements to climb out of, so the target comes back whole.
  if (base == ".") base.clear();
  const auto impossible = [&] {
    return Fail(fmt::format("Rel: can't make {} relative to {}", target_path, base_path));
  };
  const bool base_rooted = !base.empty() && base[0] == '/';
  const bool target_rooted = !target.empty() && target[0] == '/';
  if (base_rooted != target_rooted) return impossible();

  // Step over the leading elements the two share: base[b0, bi) and
  // target[t0, ti) end up at the first elements that differ.
  const std::size_t bl = base.size();
  const std::size_t tl = target.size();
  std::size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  while (true) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && target[ti] != '/') ++ti;
    // The loop is sure to end here: the cleaned paths are not equal, so some element differs or
    // one path runs out first.
    if (target.compare(t0, ti - t0, base, b0, bi - b0) != 0) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  // Climbing out of a ".." would need the name of a directory the text does not give, as from
  // "../a" to "b".
  if (std::string_view(base).substr(b0, bi - b0) == "..") return impossible();
  if (b0 == bl) return target.substr(t0);

  // Climb out of what is left of base, then down into the rest of target.
  std::string rel = "..";
  // The first ".." stands for one element left in base, and each slash for one more.
  for (std::size_t i = b0; i < bl; ++i) {
    if (base[i] == '/') rel += "/..";
  }
  if (t0 != tl) {
    rel += '/';
    rel += std::string_view(target).substr(t0);
  }
  return rel;
}

namespace {

// Bounds both walks below, so links that point at each other end in an error.
constexpr int kMaxLinksWalked = 255;

// Drops the last element of `dest`, never going before `keep`.
void DropLastElement(std::string& dest, std::size_t keep) {
  std::size_t r = dest.size();
  while (r > keep && dest[r - 1] != '/') --r;
  // The slash before the element goes too, but not the root's: with `keep` 1, "/a/b" becomes "/a"
  // and "/a" becomes "/".
  dest.resize(r > keep ? r - 1 : keep);
}

}  // namespace

// Every named element must exist, unlike in RealPath; the first failing Lstat ends the walk.
Result<std::string> EvalSymlinks(std::string_view input) {
  // Walks the path element by element, splicing each link's target into the
  // rest of the path, so that relative results stay relative.
  std::string path(input);
  std::size_t root_len = IsAbs(path) ? 1 : 0;
  std::string dest = path.substr(0, root_len);
  int links_walked = 0;
  std::size_t end = root_len;
  for (std::size_t start = end; start < path.size(); start = end) {
    while (start < path.size() && path[start] == '/') ++start;
    end = start;
    while (end < path.size() && path[end] != '/') ++end;
    const std::string_view element = std::string_view(path).substr(start, end - start);
    if (element.empty()) break;
    if (element == ".") continue;
    if (element == "..") {
      // Back up over the last element, unless there is none or it is a
      // ".." that had to be kept.
      std::size_t r = dest.size();
      while (r > root_len && dest[r - 1] != '/') --r;
      // With a single element there is no slash to cut at: "a" followed by ".." is held as "a/..",
      // which the closing Clean folds to ".". That is sound because `dest` holds no unresolved
      // link.
      const bool has_slash = r > root_len;
      if (!has_slash || std::string_view(dest).substr(r) == "..") {
        if (dest.size() > root_len) dest += '/';
        dest += "..";
      } else {
        dest.resize(r - 1);
      }
      continue;
    }
    if (dest.size() > root_len) dest += '/';
    dest += element;

    Result<FileInfo> info = Lstat(dest);
    if (!info) return Fail(info.error());
    if (!info->is_symlink) {
      // Even a bare trailing slash after a plain file is refused.
      if (!info->is_dir && end < path.size()) return Fail(ErrnoText(ENOTDIR));
      continue;
    }
    if (++links_walked > kMaxLinksWalked) return Fail("EvalSymlinks: too many links");
    Result<std::string> link = Readlink(dest);
    if (!link) return Fail(link.error());
    // What is left of the path is empty or starts with a slash, so it joins the target directly.
    // The part already walked is dropped, as `dest` holds it.
    path = *link + path.substr(end);
    if (IsAbs(*link)) {
      dest = "/";
      root_len = 1;
      end = 1;
    } else {
      // A relative target starts from the directory of the link, so the link's own name must leave
      // `dest`.
      DropLastElement(dest, root_len);
      end = 0;
    }
  }
  return Clean(dest);
}

namespace {

Result<std::string> WorkingDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return Fail(PathError("getwd", ".", errno));
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

}  // namespace

// The result is absolute, and the path need not exist: elements from the first missing one on are
// kept, so a file still to be created can be placed.
Result<std::string> RealPath(std::string_view input) {
  std::string path;
  if (IsAbs(input)) {
    path = input;
  } else {
    Result<std::string> cwd = WorkingDirectory();
    if (!cwd) return Fail(cwd.error());
    // The working directory is already physical: getcwd walks no links.
    path = *cwd + "/" + std::string(input);
  }
  std::string dest = "/";
  int links_walked = 0;
  bool missing = false;
  std::size_t end = 1;
  for (std::size_t start = end; start < path.size(); start = end) {
    while (start < path.size() && path[start] == '/') ++start;
    end = start;
    while (end < path.size() && path[end] != '/') ++end;
    const std::string_view element = std::string_view(path).substr(start, end - start);
    if (element.empty()) break;
    if (element == ".") continue;
    if (element == "..") {
      // After a link the parent is the link target's parent, which is why
      // ".." is only taken here, once the elements before it are resolved.
      DropLastElement(dest, 1);
      continue;
    }
    if (dest.size() > 1) dest += '/';
    dest += element;
    // Below a missing element nothing exists, so nothing more can be a link:
    // the rest is joined as written.
    if (missing) continue;
    Result<FileInfo> info = Lstat(dest);
    if (!info) {
      // Any other failure leaves open where the path leads, so it is passed on instead of guessed
      // at.
      if (!info.error().Is(ErrorKind::kNotFound)) return Fail(info.error());
      missing = true;
      continue;
    }
    if (!info->is_symlink) continue;
    if (++links_walked > kMaxLinksWalked) return Fail(PathError("lstat", input, ELOOP));
    Result<std::string> link = Readlink(dest);
    if (!link) return Fail(link.error());
    // A doubled slash does no harm here, since the walk skips runs of them.
    path = *link + "/" + path.substr(end);
    if (IsAbs(*link)) {
      dest = "/";
      end = 1;
    } else {
      DropLastElement(dest, 1);
      end = 0;
    }
  }
  return Clean(dest);
}

// Both paths must be cleaned and of the same kind. The slash test keeps "/a/bc" out of "/a/b".
bool IsWithin(std::string_view dir, std::string_view inner) {
  if (dir == "/" || dir == inner) return true;
  return inner.size() > dir.size() && inner.starts_with(dir) && inner[dir.size()] == '/';
}

// The root is resolved as well, so a link on the way to it does not make its own contents look
// outside.
Result<bool> LeadsInside(std::string_view root, std::string_view path) {
  Result<std::string> real_root = RealPath(root);
  if (!real_root) return Fail(real_root.error());
  Result<std::string> real = RealPath(path);
  if (!real) return Fail(real.error());
  return IsWithin(*real_root, *real);
}

bool LeavesBase(std::string_view relative) {
  if (IsAbs(relative)) return true;
  // Cleaning first brings a hidden climb to the front: "a/../../b" becomes "../b". A name such as
  // "..a" does not leave.
  const std::string cleaned = Clean(relative);
  return cleaned == ".." || cleaned.starts_with("../");
}

// Compares spellings without following links; when the working directory cannot be read the answer
// is false.
bool NamedInside(std::string_view root, std::string_view path) {
  Result<std::string> abs_root = Abs(root);
  Result<std::string> abs_path = Abs(path);
  return abs_root && abs_path && IsWithin(*abs_root, *abs_path);
}

// Refuses only a path spelled inside the root that resolves outside it; one openly named outside
// passes. For kFile the directory is what gets resolved, not the last element.
Status CheckStaysInside(std::string_view root, std::string_view named, std::string_view what, PathRole role) {
  const std::string way = role == PathRole::kFile ? Dir(named) : std::string(named);
  const std::string_view path = way;
  Result<std::string> real_root = RealPath(root);
  if (!real_root) return Fail(real_root.error());
  Result<std::string> real = RealPath(path);
  if (!real) return Fail(real.error());
  if (IsWithin(*real_root, *real)) return {};
  const auto named_inside = [&](std::string_view spelled) {
    // The root counts under its given and its resolved spelling, since the path may use either.
    return NamedInside(root, spelled) || NamedInside(*real_root, spelled);
  };
  if (!named_inside(path)) return {};
  // The first element that is a link leading out names the fault; a path
  // that climbs out by ".." after a link inside names itself.
  std::string link(path);
  std::string target = *real;
  for (std::size_t end = 0; end != std::string_view::npos;) {
    // Tries ever longer prefixes, "/p" then "/p/out" and so on; starting one past `end` skips a
    // leading slash, and the last round takes the whole path.
    end = path.find('/', end + 1);
    const std::string prefix(path.substr(0, end));
    Result<FileInfo> info = Lstat(prefix);
    if (!info) break;
    // Links above the project (an absolute spelling) are not the project's.
    if (!info->is_symlink || !named_inside(prefix)) continue;
    Result<std::string> leads = RealPath(prefix);
    // A link that stays inside is passed over, as a later one may be what leads out.
    if (leads && !IsWithin(*real_root, *leads)) {
      link = prefix;
      target = *leads;
      break;
    }
  }
  return Fail(fmt::format("{} {} leads outside the project through the link {} (to {})", what, Quote(named),
                          Quote(link), Quote(target)),
              ErrorKind::kInvalid);
}

namespace {

// Why `path` cannot be run, or nothing when it is an executable file.
std::optional<Error> NotExecutable(const std::string& path) {
  Result<FileInfo> info = Stat(path);
  if (!info) return info.error();
  // One execute bit of the three is enough, so mode 0744 passes and 0644 does not.
  if (info->is_dir || (info->mode & 0111) == 0) return Error(ErrnoText(EACCES));
  return std::nullopt;
}

Error ExecError(std::string_view name, std::string_view reason, ErrorKind kind = ErrorKind::kOther) {
  return Error(fmt::format("exec: \"{}\": {}", name, reason), kind);
}

}  // namespace

Result<std::string> LookPath(std::string_view name) {
  // A name with a slash is a path already: PATH is not searched, and it is returned as written.
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    std::optional<Error> why = NotExecutable(path);
    if (!why) return path;
    return Fail(ExecError(name, why->message(), why->kind()));
  }
  const char* search = std::getenv("PATH");
  std::string_view dirs = search == nullptr ? "" : search;
  // An empty PATH names no directory at all; an empty entry in a longer one
  // names the working directory.
  for (std::size_t begin = 0; !dirs.empty();) {
    // After a trailing colon `begin` equals the length, which gives one last empty entry.
    const std::size_t colon = dirs.find(':', begin);
    const std::string_view dir = dirs.substr(begin, colon == std::string_view::npos ? colon : colon - begin);
    std::string path = Join({dir.empty() ? std::string_view(".") : dir, name});
    if (!NotExecutable(path)) {
      // The search stops here with an error instead of trying later entries, so a program is not
      // picked up from the working directory unnoticed.
      if (!IsAbs(path)) {
        return Fail(ExecError(name, "cannot run executable found relative to current directory"));
      }
      return path;
    }
    if (colon == std::string_view::npos) break;
    begin = colon + 1;
  }
  return Fail(ExecError(name, "executable file not found in $PATH", ErrorKind::kNotFound));
}

}  // namespace plivex
