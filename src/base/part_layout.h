#pragma once

// Where the parts of a text joined from one part per schema lie (all.sql:
// a table each), noted beside the text so that a later run can copy the
// part of a schema that did not change instead of making it again.
//
// The note is a small text file, one line each:
//   plivex-parts 1
//   context <text the parts were made under, one line>
//   digest <a digest of the whole text>
//   size <bytes of the whole text>
//   head <bytes before the first part>
//   <bytes> <name>      a part kept by name
//   <bytes>             a part that may not be copied
//   ...
//   end
// What follows the last part runs to `size`.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plivex {

struct PartLayout {
  std::size_t head = 0;
  // Each part in order: the name it is kept by ("" when it may not be
  // copied into a later text) and its length.
  std::vector<std::pair<std::string, std::size_t>> parts = {};

  friend bool operator==(const PartLayout&, const PartLayout&) = default;
};

struct PartsNote {
  std::string context = {};
  std::string digest = {};
  std::size_t size = 0;
  PartLayout layout = {};
};

std::string EncodePartsNote(const PartsNote& note);
// None for a text that is not such a note, or whose parts run past `size`.
std::optional<PartsNote> DecodePartsNote(std::string_view text);

// The named parts of `text` (which `layout` describes; none when it does
// not fit), as views into it.
std::optional<std::unordered_map<std::string, std::string_view>> NamedParts(std::string_view text,
                                                                           const PartLayout& layout);

}  // namespace plivex
