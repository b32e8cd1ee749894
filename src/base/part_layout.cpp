/*
 * Writes a PartsNote as lines of text, reads such text back, and cuts a joined text into its named
 * parts. Decoding takes the lines in the fixed order encoding wrote them, moving one cursor
 * through the text, and gives none at the first thing that does not fit. Cutting walks the same
 * head and lengths over the text itself; it checks lengths only, not the digest.
 */
#include "base/part_layout.h"

#include <charconv>

#include <fmt/format.h>

namespace plivex {
namespace {

constexpr std::string_view kFirstLine = "plivex-parts 1";

// The next line of `text` from `at`, without its newline; none at the end
// or for a last line without one.
std::optional<std::string_view> NextLine(std::string_view text, std::size_t& at) {
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = text.substr(at, end - at);
  at = end + 1;
  return line;
}

// Takes digits and nothing else: a sign, a space, trailing characters or a value too big for
// size_t all give none.
std::optional<std::size_t> Number(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The value of a "<word> <value>" line.
std::optional<std::string_view> Field(std::optional<std::string_view> line, std::string_view word) {
  if (!line || !line->starts_with(word) || line->size() <= word.size() || (*line)[word.size()] != ' ') {
    return std::nullopt;
  }
  return line->substr(word.size() + 1);
}

bool OneLine(std::string_view text) { return text.find('\n') == std::string_view::npos; }

}  // namespace

std::string EncodePartsNote(const PartsNote& note) {
  std::string text;
  text.reserve(64 + note.layout.parts.size() * 32);
  // A context of several lines is written empty, which decoding still accepts, so the lines after
  // it keep their places.
  fmt::format_to(std::back_inserter(text), "{}\ncontext {}\ndigest {}\nsize {}\nhead {}\n", kFirstLine,
                 OneLine(note.context) ? note.context : std::string(), note.digest, note.size, note.layout.head);
  for (const auto& [name, length] : note.layout.parts) {
    // A name that would not read back as one is noted as no name.
    if (name.empty() || !OneLine(name)) {
      fmt::format_to(std::back_inserter(text), "{}\n", length);
    } else {
      fmt::format_to(std::back_inserter(text), "{} {}\n", length, name);
    }
  }
  // Without this line a note cut short at a line break would pass for a whole one.
  text += "end\n";
  return text;
}

std::optional<PartsNote> DecodePartsNote(std::string_view text) {
  std::size_t at = 0;
  if (NextLine(text, at) != kFirstLine) return std::nullopt;
  PartsNote note;
  const std::optional<std::string_view> context = NextLine(text, at);
  if (!context || !context->starts_with("context ")) return std::nullopt;
  note.context = std::string(context->substr(8));
  const std::optional<std::string_view> digest = Field(NextLine(text, at), "digest");
  const std::optional<std::string_view> size = Field(NextLine(text, at), "size");
  const std::optional<std::string_view> head = Field(NextLine(text, at), "head");
  if (!digest || !size || !head) return std::nullopt;
  note.digest = std::string(*digest);
  const std::optional<std::size_t> total = Number(*size);
  const std::optional<std::size_t> first = Number(*head);
  if (!total || !first || *first > *total) return std::nullopt;
  note.size = *total;
  note.layout.head = *first;
  // `used` never passes note.size, so the subtraction below cannot wrap. With size 14, head 2 and
  // parts of 4 and 3 it is 9, and a next length above 5 is refused.
  std::size_t used = *first;
  while (true) {
    const std::optional<std::string_view> line = NextLine(text, at);
    if (!line) return std::nullopt;
    if (*line == "end") break;
    const std::size_t space = line->find(' ');
    // Only the first space splits the line, so a name may hold spaces; with no space substr takes
    // the whole line.
    const std::optional<std::size_t> length = Number(line->substr(0, space));
    if (!length || *length > note.size - used) return std::nullopt;
    used += *length;
    std::string name = space == std::string_view::npos ? std::string() : std::string(line->substr(space + 1));
    if (space != std::string_view::npos && name.empty()) return std::nullopt;
    note.layout.parts.emplace_back(std::move(name), *length);
  }
  if (at != text.size()) return std::nullopt;
  return note;
}

std::optional<std::unordered_map<std::string, std::string_view>> NamedParts(std::string_view text,
                                                                           const PartLayout& layout) {
  // The names are copied but the values point into `text`, whose bytes must outlive the map.
  std::unordered_map<std::string, std::string_view> named;
  named.reserve(layout.parts.size());
  if (layout.head > text.size()) return std::nullopt;
  std::size_t at = layout.head;
  for (const auto& [name, length] : layout.parts) {
    if (length > text.size() - at) return std::nullopt;
    // A name noted twice cannot tell which part is its own.
    if (!name.empty() && !named.emplace(name, text.substr(at, length)).second) return std::nullopt;
    // Parts without a name are stepped over too, or the next one would start too early.
    at += length;
  }
  return named;
}

}  // namespace plivex
