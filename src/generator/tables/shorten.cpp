/*
 * Builds the short form of names that are too long: ShortNameIfTooLong decides and hashes,
 * ShortenedName fits the table's prefix into the bytes left.
 */
#include "generator/tables/shorten.h"

#include <fmt/format.h>

#include "base/md5.h"

namespace plivex::generator::tables {
namespace {

// The first `size` bytes of a name, moved back so that no UTF-8 sequence is
// cut in two.
std::string_view CutAtRune(std::string_view text, std::size_t size) {
  // Also keeps text[size] in the loop below inside the view.
  if (size >= text.size()) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

}  // namespace

std::string ShortenedName(std::string_view table, std::string_view hash, std::string_view suffix) {
  const std::size_t used = hash.size() + suffix.size();
  // The 2 stands for the two underscores. An 8-byte hash and "index" use 13, leaving 62 - 13 = 49
  // bytes. The comparison comes first because the unsigned subtraction would wrap.
  const std::size_t room = used >= kMaxIdentifierBytes - 2 ? 0 : kMaxIdentifierBytes - 2 - used;
  std::string_view prefix = CutAtRune(table, room);
  while (!prefix.empty() && prefix.back() == '_') prefix.remove_suffix(1);
  return fmt::format("{}_{}_{}", prefix, hash, suffix);
}

std::string ShortNameIfTooLong(std::string_view table, std::string_view full_name, std::string_view suffix) {
  if (full_name.size() <= kMaxIdentifierBytes) return "";
  return ShortenedName(table, Md5Hex(full_name).substr(0, 8), suffix);
}

}  // namespace plivex::generator::tables
