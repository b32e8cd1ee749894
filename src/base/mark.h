#pragma once

// The one reader of the header that marks a file as the program's. Every
// writer, remover and recovery step asks it, through the marks of their
// outputs (project/generate/owned_files.h names them), so that a file
// counts as generated or not the same way everywhere.
//
// The header is read only at the top of a file, and whatever its line ends:
// a clone with CRLF line ends, or a file saved with a byte order mark,
// still carries it.

#include <string>
#include <string_view>

namespace plivex {

// How a kind of file carries the header: it begins with `top`; when `line`
// is set, the comment that opens the file holds that whole line (without
// its line end) after `top`, every line between being one `comment` accepts
// (none when `comment` is null: `line` is then the line after the one
// `top` begins).
struct Mark {
  std::string_view top;
  std::string_view line = {};
  bool (*comment)(std::string_view line) = nullptr;
};

// A file's text as written with LF line ends and without a byte order mark,
// whatever a checkout gave it (a lone CR stays).
std::string AsWritten(std::string_view text);

// Whether the first bytes of a file, `head`, carry `mark`.
bool CarriesMark(std::string_view head, const Mark& mark);

}  // namespace plivex
