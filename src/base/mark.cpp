#include "base/mark.h"

#include <string>

namespace plivex {

bool CarriesMark(std::string_view head, const Mark& mark) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (head.starts_with(kByteOrderMark)) head.remove_prefix(kByteOrderMark.size());
  // Read as written with LF line ends; a lone CR stays, as no header has one.
  std::string text;
  text.reserve(head.size());
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\r' && i + 1 < head.size() && head[i + 1] == '\n') continue;
    text.push_back(head[i]);
  }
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
  for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    const std::string_view line = rest.substr(0, end);
    if (line == mark.line) return true;
    if (mark.comment == nullptr || !mark.comment(line)) return false;
    rest.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace plivex
