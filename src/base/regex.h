#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace re2 {
class RE2;
}

namespace plivex {

// A compiled regular expression in RE2 syntax (Go's regexp syntax), matched
// against UTF-8 text in linear time. Copies share the compiled program;
// matching is thread-safe.
class Regex {
 public:
  // Fails with "error parsing regexp: <RE2's reason>" (kind kInvalid).
  static Result<Regex> Compile(std::string_view pattern);

  const std::string& pattern() const { return pattern_; }

  // True when the whole text matches.
  bool FullMatch(std::string_view text) const;
  // True when some part of the text matches.
  bool PartialMatch(std::string_view text) const;

  // The successive non-overlapping matches, leftmost first, each as the whole
  // match followed by its groups; at most `limit` of them when it is not
  // negative. An empty match right after a previous match is not reported.
  // The views point into `text`; a group that took no part in the match is
  // an empty view whose data() is null.
  std::vector<std::vector<std::string_view>> FindAllSubmatch(std::string_view text, int limit = -1) const;

 private:
  Regex(std::string pattern, std::shared_ptr<const re2::RE2> re)
      : pattern_(std::move(pattern)), re_(std::move(re)) {}

  std::string pattern_;
  std::shared_ptr<const re2::RE2> re_;
};

}  // namespace plivex
