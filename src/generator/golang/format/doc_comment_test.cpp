/*
 * Checks CanonicalDocComment through two tables: comments with the exact lines expected back, and
 * comments that must yield nullopt. Each table runs in one loop, with a trace that tells which
 * entry failed.
 */
#include "generator/golang/format/doc_comment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plivex::generator::golang::format {
namespace {

struct Case {
  std::string name;
  std::vector<std::string_view> lines;
  std::vector<std::string> want;
};

TEST(CanonicalDocComment, RewritesParagraphsAndDirectives) {
  // The two title cases differ only in the middle line: "Overview" ends in a letter, while the
  // period of "This ends." rules out a heading.
  const std::vector<Case> cases = {
      {"canonical text is kept",
       {"// F does x.", "//", "// More text."},
       {"// F does x.", "//", "// More text."}},
      {"a blank goes after the slashes", {"//F does x."}, {"// F does x."}},
      {"blank runs collapse and the ends are trimmed",
       {"//", "// A.", "//", "//", "// B.", "//"},
       {"// A.", "//", "// B."}},
      {"shared indentation is removed", {"//   A", "//   B"}, {"// A", "// B"}},
      {"trailing blanks are dropped", {"// A.   "}, {"// A."}},
      {"directives move to the end",
       {"//go:generate stringer", "// F does x."},
       {"// F does x.", "//", "//go:generate stringer"}},
      {"a comment of directives only is kept", {"//go:noinline"}, {"//go:noinline"}},
      {"a title line becomes a heading",
       {"// Intro.", "//", "// Overview", "//", "// Text."},
       {"// Intro.", "//", "// # Overview", "//", "// Text."}},
      {"a sentence is not a heading",
       {"// Intro.", "//", "// This ends.", "//", "// Text."},
       {"// Intro.", "//", "// This ends.", "//", "// Text."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::vector<std::string>> got = CanonicalDocComment(c.lines);
    // Stops the whole test at the first refused comment, since the next line dereferences the
    // result; a mere mismatch lets the later cases run.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(c.want, *got);
  }
}

TEST(CanonicalDocComment, RefusesStructuresItDoesNotRebuild) {
  // The first two fail on indentation left over because their first line has none; the last has no
  // text once the blank lines are dropped.
  const std::vector<std::vector<std::string_view>> cases = {
      {"// Example:", "//", "//\tx := 1"},
      {"// Items:", "//", "//   - one"},
      {"// # Heading"},
      {"// [link]: https://example.com"},
      {"// ``quoted''"},
      {"//", "//"},
  };
  for (const auto& lines : cases) {
    SCOPED_TRACE(std::string(lines.front()));
    EXPECT_FALSE(CanonicalDocComment(lines).has_value());
  }
}

}  // namespace
}  // namespace plivex::generator::golang::format
