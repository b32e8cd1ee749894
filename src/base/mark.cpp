/*
 * Normalises the opening bytes of a file, then walks them line by line: CarriesMark matches `top`
 * on the text AsWritten returns and passes accepted comment lines until the marked line turns up.
 */
#include "base/mark.h"

#include <string>

namespace plivex {

std::string AsWritten(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops the CR of a CRLF pair alone: "a\r\nb\rc" becomes "a\nb\rc".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain.push_back(text[i]);
  }
  return plain;
}

bool CarriesMark(std::string_view head, const Mark& mark) {
  // No header holds a lone CR, so one that stays never matches.
  const std::string text = AsWritten(head);
  std::string_view rest = text;
  if (!rest.starts_with(mark.top)) return false;
  if (mark.line.empty()) return true;
  rest.remove_prefix(mark.top.size());
  // The rest of the line `top` begins belongs to it.
  if (!mark.top.empty() && !mark.top.ends_with('\n')) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
  // A line is compared once its LF is found, so a head cut off inside the marked line does not
  // match.
  for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    const std::string_view line = rest.substr(0, end);
    if (line == mark.line) return true;
    if (mark.comment == nullptr || !mark.comment(line)) return false;
    rest.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace plivex
