/*
 * Checks Regex through its public methods, chiefly with a table of patterns whose matches are
 * rendered as short strings, so that a failure prints readably and a group that took no part stays
 * distinct from one that matched empty text.
 */
#include "base/regex.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plivex {
namespace {

// A match as text: groups joined by "|", a group that took no part as "nil".
std::vector<std::string> Show(const std::vector<std::vector<std::string_view>>& matches) {
  std::vector<std::string> shown;
  for (const auto& match : matches) {
    std::string line;
    for (std::string_view group : match) {
      // The whole match comes first and is at least a pair of quotes, so `line` is empty only
      // before the first group.
      if (!line.empty()) line += '|';
      line += group.data() == nullptr ? "nil" : "'" + std::string(group) + "'";
    }
    shown.push_back(line);
  }
  return shown;
}

// Expected values are those of Go's regexp FindAllStringSubmatch.
TEST(Regex, FindAllSubmatchLikeGo) {
  struct Case {
    std::string_view pattern, text;
    std::vector<std::string> want;
  };
  // The two-byte é yields two empty matches, before and after it, not one inside. `^` must not
  // match again after "12", nor `\b\w` pick the "b" of "ab", when the search resumes further on.
  const Case cases[] = {
      {"a*", "baaab", {"''", "'aaa'", "''"}},
      {R"((\w+)@(\w+)?)", "x@y z@ w@v", {"'x@y'|'x'|'y'", "'z@'|'z'|nil", "'w@v'|'w'|'v'"}},
      {"x*", "\xc3\xa9", {"''", "''"}},
      {"", "ab", {"''", "''", "''"}},
      {R"(^\d+)", "12 34", {"'12'"}},
      {R"(\b\w)", "ab cd", {"'a'", "'c'"}},
      {"(a)|(b)", "ab", {"'a'|'a'|nil", "'b'|nil|'b'"}},
      {"z", "ab", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " on " << c.text);
    Result<Regex> re = Regex::Compile(c.pattern);
    ASSERT_TRUE(re.has_value()) << re.error().message();
    EXPECT_EQ(Show(re->FindAllSubmatch(c.text)), c.want);
  }
  // Four matches are possible; the limit stops after two.
  EXPECT_EQ(Show(Regex::Compile("a").value().FindAllSubmatch("aaaa", 2)),
            (std::vector<std::string>{"'a'", "'a'"}));
}

TEST(Regex, FullAndPartialMatch) {
  const Regex re = Regex::Compile(R"([a-z]+_id)").value();
  EXPECT_TRUE(re.FullMatch("user_id"));
  // The trailing "2" defeats a full match but not the partial one below.
  EXPECT_FALSE(re.FullMatch("user_id2"));
  EXPECT_TRUE(re.PartialMatch("the user_id2"));
  EXPECT_FALSE(re.PartialMatch("USER_ID"));
  EXPECT_EQ(re.pattern(), "[a-z]+_id");
}

TEST(Regex, CompileErrorCarriesTheReason) {
  Result<Regex> re = Regex::Compile("(a");
  ASSERT_FALSE(re.has_value());
  EXPECT_EQ(re.error().message(), "error parsing regexp: missing ): (a");
  EXPECT_EQ(re.error().kind(), ErrorKind::kInvalid);
}

}  // namespace
}  // namespace plivex
