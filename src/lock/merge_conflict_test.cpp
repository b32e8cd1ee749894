// Reading a file git left with conflict markers as its two sides.

#include "lock/merge_conflict.h"

#include <gtest/gtest.h>

namespace plivex::lock {
namespace {

TEST(MergeConflict, SplitsTheTextIntoItsTwoSides) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<ConflictSides> sides;
  };
  // The nested case closes its last conflict properly, so only the second opening marker, met
  // while one is open, makes it none. The unfinished one fails because the text ends inside the
  // theirs part.
  const Case cases[] = {
      {"merge", "{\n<<<<<<< HEAD\n  \"a\": 1\n=======\n  \"a\": 2\n>>>>>>> branch\n}",
       ConflictSides{"{\n  \"a\": 1\n}", "{\n  \"a\": 2\n}"}},
      {"diff3 with its base", "x\n<<<<<<< ours\na\n||||||| base\nbase\n=======\nb\n>>>>>>> theirs\ny\n",
       ConflictSides{"x\na\ny\n", "x\nb\ny\n"}},
      {"CRLF", "x\r\n<<<<<<< ours\r\na\r\n=======\r\nb\r\n>>>>>>> theirs\r\n",
       ConflictSides{"x\r\na\r\n", "x\r\nb\r\n"}},
      {"two conflicts", "<<<<<<< o\n1\n=======\n2\n>>>>>>> t\n-\n<<<<<<< o\n3\n=======\n4\n>>>>>>> t\n",
       ConflictSides{"1\n-\n3\n", "2\n-\n4\n"}},
      {"no markers", "{\n  \"a\": \"<<<<<<< not at a line's start\"\n}", std::nullopt},
      {"unfinished", "<<<<<<< o\n1\n=======\n2\n", std::nullopt},
      {"nested", "<<<<<<< o\n<<<<<<< o\n1\n=======\n2\n>>>>>>> t\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ConflictSides> sides = SplitConflict(c.text);
    // ASSERT ends the test on a mismatch, so below `c.sides` is known to hold a value whenever
    // `sides` does.
    ASSERT_EQ(sides.has_value(), c.sides.has_value());
    if (!sides) continue;
    EXPECT_EQ(sides->ours, c.sides->ours);
    EXPECT_EQ(sides->theirs, c.sides->theirs);
    EXPECT_TRUE(HasConflictMarkers(c.text));
  }
  // No opening marker is in this text, and the middle line is not even a separator to MarkerOf,
  // which wants "=======" without the blank after it.
  EXPECT_FALSE(HasConflictMarkers("a\n======= \nb"));
}

}  // namespace
}  // namespace plivex::lock
