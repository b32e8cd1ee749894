/*
 * Adapts RE2 to string views and adds the search for successive matches. The constructor is
 * private and Compile refuses a pattern RE2 rejects, so the matching methods use `re_` without
 * checking it again.
 */
#include "base/regex.h"

#include <re2/re2.h>

#include "base/utf8.h"

namespace plivex {

Result<Regex> Regex::Compile(std::string_view pattern) {
  RE2::Options options;
  options.set_log_errors(false);  // the error goes to the caller, not to standard error
  auto re = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re->ok()) return Fail("error parsing regexp: " + re->error(), ErrorKind::kInvalid);
  return Regex(std::string(pattern), std::move(re));
}

bool Regex::FullMatch(std::string_view text) const {
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

bool Regex::PartialMatch(std::string_view text) const {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

std::vector<std::vector<std::string_view>> Regex::FindAllSubmatch(std::string_view text, int limit) const {
  std::vector<std::vector<std::string_view>> matches;
  // Slot 0 is the whole match: `(\w+)@(\w+)?` needs 1 + 2 = 3.
  const int groups = 1 + re_->NumberOfCapturingGroups();
  std::vector<re2::StringPiece> found(static_cast<std::size_t>(groups));
  const re2::StringPiece input(text.data(), text.size());
  std::size_t pos = 0;
  std::size_t previous_end = std::string_view::npos;
  // `<=` allows an empty match at the very end. For `a*` on "baaab": empty at 0, "aaa" from 1 to
  // 4, empty at 4 dropped because the previous match ended there, empty at 5.
  while (pos <= text.size() && (limit < 0 || std::ssize(matches) < limit)) {
    // Passes the whole text with a start offset, not a cut-off tail, so `^` and `\b` still see
    // what precedes `pos`.
    if (!re_->Match(input, pos, text.size(), RE2::UNANCHORED, found.data(), groups)) break;
    const std::size_t begin = static_cast<std::size_t>(found[0].data() - text.data());
    const std::size_t end = begin + found[0].size();
    bool accept = true;
    if (end == pos) {
      // An empty match: one right after the previous match is dropped, and
      // the search moves on by a whole character.
      accept = begin != previous_end;
      // At the end, the extra 1 takes `pos` past the text and stops the loop.
      pos += pos < text.size() ? DecodeRune(text, pos).size : 1;
    } else {
      pos = end;
    }
    previous_end = end;
    if (!accept) continue;
    std::vector<std::string_view>& match = matches.emplace_back();
    match.reserve(found.size());
    for (const re2::StringPiece& group : found) match.emplace_back(group.data(), group.size());
  }
  return matches;
}

}  // namespace plivex
