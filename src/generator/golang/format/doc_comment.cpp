/*
 * Rewrites the lines of one Go doc comment, paragraph by paragraph. CanonicalDocComment sets the
 * directives aside, strips the slashes from the other lines and passes them through Unindent,
 * which turns blank lines into empty views. The paragraph loop and IsOldHeading both rely on that
 * marking to see where a paragraph ends. Until the result is built, the lines are views into the
 * caller's text, and no state is kept between calls.
 */
#include "generator/golang/format/doc_comment.h"

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace plivex::generator::golang::format {
namespace {

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::string_view LeadingSpace(std::string_view line) {
  std::size_t i = line.find_first_not_of(" \t");
  return line.substr(0, i == std::string_view::npos ? line.size() : i);
}

std::string_view TrimSpace(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r\n\v\f");
  return s.substr(b, e - b + 1);
}

// Tool directives ("//go:generate x", "//line f:1", "//export f") keep their
// own lines at the end of the comment. text follows the "//".
bool IsDirective(std::string_view text) {
  // Matched by their first word, because the blank in "line f:1" would fail the colon rule below.
  if (text.starts_with("line ") || text.starts_with("extern ") || text.starts_with("export ")) {
    return true;
  }
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return false;
  for (std::size_t i = 0; i <= colon + 1; ++i) {
    if (i == colon) continue;
    char b = text[i];
    if (!((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))) return false;
  }
  return true;
}

bool IsLetterRune(char32_t r) {
  switch (u_charType(static_cast<UChar32>(r))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

char32_t FirstRune(std::string_view s) { return DecodeRune(s, 0).rune; }

char32_t LastRune(std::string_view s) {
  // s must not be empty, or the subtraction wraps around; IsOldHeading checks that first.
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  DecodedRune r = DecodeRune(s, start);
  // A rune that stops short of the end means malformed trailing bytes. The replacement character
  // is neither letter nor digit, so IsOldHeading refuses the line.
  return r.size == s.size() - start ? r.rune : kReplacementChar;
}

// A single-line paragraph between blank lines, before more text, that reads
// like a title: it becomes a "# " heading.
bool IsOldHeading(std::string_view line, const std::vector<std::string_view>& all,
                  std::size_t off) {
  if (off == 0 || !all[off - 1].empty() || off + 2 >= all.size() || !all[off + 1].empty() ||
      !LeadingSpace(all[off + 2]).empty()) {
    return false;
  }
  line = TrimSpace(line);
  if (line.empty()) return false;
  char32_t first = FirstRune(line);
  if (!IsLetterRune(first) || u_charType(static_cast<UChar32>(first)) != U_UPPERCASE_LETTER) {
    return false;
  }
  char32_t last = LastRune(line);
  if (!IsLetterRune(last) && u_charType(static_cast<UChar32>(last)) != U_DECIMAL_DIGIT_NUMBER) {
    return false;
  }
  constexpr std::string_view kIllegal = ";:!?+*/=[]{}_^\xC2\xB0&\xC2\xA7~%#@<\">\\";
  for (char c : line) {
    if (kIllegal.find(c) != std::string_view::npos) return false;
  }
  // An apostrophe passes only in a possessive: "Go's rules" can be a heading, "Don't panic"
  // cannot.
  for (std::size_t i = line.find('\''); i != std::string_view::npos; i = line.find('\'', i + 1)) {
    std::string_view rest = line.substr(i + 1);
    if (rest != "s" && !rest.starts_with("s ")) return false;
  }
  // A period must have a non-blank after it: "Version 1.2 notes" passes, "One. Two" does not.
  for (std::size_t i = line.find('.'); i != std::string_view::npos; i = line.find('.', i + 1)) {
    std::string_view rest = line.substr(i + 1);
    if (rest.empty() || rest.starts_with(" ")) return false;
  }
  return true;
}

// Drops blank lines at both ends, removes the indentation every line
// shares, and empties the lines that hold only blanks.
std::vector<std::string_view> Unindent(std::vector<std::string_view> lines) {
  std::size_t begin = 0;
  std::size_t end = lines.size();
  while (begin < end && IsBlank(lines[begin])) ++begin;
  while (end > begin && IsBlank(lines[end - 1])) --end;
  std::vector<std::string_view> out(lines.begin() + begin, lines.begin() + end);
  if (out.empty()) return out;
  // The first line has text after the trimming, so its indentation is the longest possible prefix
  // and other lines can only shorten it. Lines indented by two and four blanks share two, and the
  // second keeps two.
  std::string_view prefix = LeadingSpace(out.front());
  for (std::string_view line : out) {
    // An empty line would otherwise cut the shared prefix to nothing.
    if (IsBlank(line)) continue;
    std::string_view lead = LeadingSpace(line);
    std::size_t n = 0;
    while (n < prefix.size() && n < lead.size() && prefix[n] == lead[n]) ++n;
    prefix = prefix.substr(0, n);
  }
  for (std::string_view& line : out) {
    if (line.starts_with(prefix)) line.remove_prefix(prefix.size());
    if (IsBlank(line)) line = {};
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> CanonicalDocComment(
    const std::vector<std::string_view>& lines) {
  std::vector<std::string_view> directives;
  std::vector<std::string_view> texts;
  for (std::string_view line : lines) {
    // Every line must still carry its slashes; substr throws on a line shorter than two
    // characters.
    std::string_view after = line.substr(2);
    if (IsDirective(after)) {
      directives.push_back(line);
      continue;
    }
    // Only one blank goes here; deeper indentation is left for Unindent to compare across lines.
    if (after.starts_with(' ')) after.remove_prefix(1);
    texts.push_back(after);
  }
  if (texts.empty()) {
    return std::vector<std::string>(lines.begin(), lines.end());
  }

  std::vector<std::string_view> all = Unindent(texts);
  if (all.empty()) return std::nullopt;  // the comment would vanish

  std::vector<std::string> out;
  bool need_break = false;
  for (std::size_t i = 0; i < all.size();) {
    if (all[i].empty()) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < all.size() && !all[end].empty()) ++end;
    // A paragraph: lines i..end-1, none of them blank.
    bool all_links = true;
    for (std::size_t j = i; j < end; ++j) {
      std::string_view line = all[j];
      // Shared indentation is already gone, so a leading blank means this line sits deeper than
      // another.
      if (!LeadingSpace(line).empty() || line.starts_with('#')) return std::nullopt;
      if (line.find("``") != std::string_view::npos || line.find("''") != std::string_view::npos) {
        return std::nullopt;
      }
      // A single line of ordinary text keeps the paragraph from counting as link definitions.
      if (!(line.starts_with('[') && line.find("]:") != std::string_view::npos)) all_links = false;
    }
    if (all_links) return std::nullopt;
    if (need_break) out.emplace_back("//");
    need_break = true;
    if (end == i + 1 && IsOldHeading(all[i], all, i)) {
      out.push_back("// # " + std::string(TrimSpace(all[i])));
    } else {
      for (std::size_t j = i; j < end; ++j) {
        std::string_view line = all[j];
        // Never npos, since Unindent has emptied the blank lines.
        std::size_t last = line.find_last_not_of(" \t");
        out.push_back("// " + std::string(line.substr(0, last + 1)));
      }
    }
    i = end;
  }
  if (!directives.empty()) {
    // At least one paragraph precedes this separator, as an empty text has returned earlier.
    out.emplace_back("//");
    for (std::string_view d : directives) out.emplace_back(d);
  }
  return out;
}

}  // namespace plivex::generator::golang::format
