#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace plivex {

// Slash-separated paths, handled lexically unless a function says otherwise.
// The results are those of Go's path/filepath on Linux, which the project's
// outputs and messages were first defined against: Clean("") is ".",
// Base("a/") is "a", Ext(".hidden") is ".hidden", and so on.

// The shortest path naming the same file by lexical processing alone: repeated
// slashes, "." elements and "name/.." pairs go, ".." at the root goes, and a
// trailing slash goes; the empty path becomes ".".
std::string Clean(std::string_view path);

// The non-empty elements joined with slashes, then cleaned; "" when every
// element is empty.
std::string Join(std::span<const std::string_view> elements);
std::string Join(std::initializer_list<std::string_view> elements);

// All but the last element, cleaned: Dir("a/b") is "a", Dir("a") is ".".
std::string Dir(std::string_view path);

// The last element without trailing slashes: Base("a/b/") is "b"; "." for the
// empty path and "/" for a path of slashes only.
std::string Base(std::string_view path);

// The text from the last "." of the last element, or "" when it has none.
std::string Ext(std::string_view path);

bool IsAbs(std::string_view path);

// Splits after the last slash: Split("a/b") is {"a/", "b"}. The two parts
// concatenate to the path again. Views into `path`.
std::pair<std::string_view, std::string_view> Split(std::string_view path);

// The path against the working directory when relative, then cleaned.
// Symbolic links are not resolved.
Result<std::string> Abs(std::string_view path);

// A relative path that Join(base, result) turns into target, found lexically.
// Fails when there is none without knowing the working directory (one path
// absolute and the other not, or base climbing out with "..") with
// "Rel: can't make <target> relative to <base>".
Result<std::string> Rel(std::string_view base, std::string_view target);

// The path with every symbolic link on it resolved, then cleaned. A relative
// path stays relative unless a link leads to an absolute one. Fails when an
// element does not exist ("lstat <path>: no such file or directory").
Result<std::string> EvalSymlinks(std::string_view path);

// The absolute, physical form of the path: every symbolic link on it
// resolved and each ".." taken after the link before it, as the system
// takes it. From the first element that does not exist on, the rest is
// joined as written, so a path yet to be made has a real form too. Fails
// on a link loop or when an element cannot be examined.
Result<std::string> RealPath(std::string_view path);

// Whether `inner` is `dir` or lies below it, judged on the text of two
// clean absolute paths (RealPath's form): "/a/b" lies inside "/a", "/ab"
// does not, and every path lies inside "/".
bool IsWithin(std::string_view dir, std::string_view inner);

// Whether the real path of `path` (RealPath) is or lies below the real path
// of `root`: a link on the way that leads elsewhere takes it out, a part yet
// to be made counts as written. Fails when either cannot be resolved.
Result<bool> LeadsInside(std::string_view root, std::string_view path);

// Whether `relative`, joined to a base directory, names a place outside it,
// judged on its text alone: an absolute path does, and so does one whose
// clean form is ".." or starts with "../". The base itself ("", ".", "a/..")
// does not leave it; a caller wanting a place strictly below says so.
bool LeavesBase(std::string_view relative);

// Whether `path` as written lies at or below `root` as written: both made
// absolute against the working directory (Abs) and compared element by
// element, without looking at the disk (a relative path climbing out with
// "..", or an absolute path elsewhere, does not).
bool NamedInside(std::string_view root, std::string_view path);

// The rule for every path the program writes, removes or renames: a path
// named inside the project (the real path of `root`; lexically inside it,
// as written or made absolute) must stay there once its links are followed.
// A directory is judged on every element; a file on those of its directory,
// since a link at a file's own name is replaced by the rename that writes
// it, never written through. A path named outside the project is the
// caller's choice and passes. Fails, of kind kInvalid, naming the first
// link on the way that leads out (as `path` spells it) and where it leads:
//   <what> "<path>" leads outside the project through the link "<link>" (to "<real path>")
// or with RealPath's error when a path cannot be resolved.
enum class PathRole { kDirectory, kFile };
Status CheckStaysInside(std::string_view root, std::string_view path, std::string_view what,
                        PathRole role = PathRole::kDirectory);

// The program to run for `name`: `name` itself when it holds a slash (and is
// an executable file), otherwise the first executable file of that name in
// the directories of PATH. A find in a relative PATH entry (such as "." or
// an empty entry) is refused, as running it would depend on the working
// directory. Errors read `exec: "<name>": executable file not found in $PATH`
// (kind kNotFound) and the like.
Result<std::string> LookPath(std::string_view name);

}  // namespace plivex
