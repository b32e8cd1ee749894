/*
 * Checks that Boxed answers as std::optional does, and pins down what its heap storage adds: deep
 * copies, an empty source after a move, an address kept across assignment, and the width of one
 * pointer. Each test builds its own boxes, so no state passes between tests and they can run in
 * any order. Comparisons are tested by putting the same pairs through both types and expecting
 * equal answers.
 */
#include "base/boxed.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace plivex {
namespace {

struct Text {
  std::string value;
  std::map<std::string, std::string> values;

  friend bool operator==(const Text&, const Text&) = default;
};

TEST(Boxed, StartsEmptyAndTakesAValue) {
  Boxed<Text> box;
  EXPECT_FALSE(box.has_value());
  EXPECT_FALSE(box);
  EXPECT_EQ(box, std::nullopt);
  box = Text{"a", {}};
  ASSERT_TRUE(box);
  EXPECT_EQ(box->value, "a");
  EXPECT_EQ((*box).value, "a");
  box = std::nullopt;
  EXPECT_FALSE(box);
}

TEST(Boxed, CopiesAreDeepAndIndependent) {
  Boxed<Text> a = Text{"x", {{"en", "X"}}};
  Boxed<Text> b = a;
  // Writes through b alone: had the copy shared storage, a would also hold two entries and the
  // sizes below would not be 1 and 2.
  b->values["ja"] = "Y";
  EXPECT_EQ(a->values.size(), 1u);
  EXPECT_EQ(b->values.size(), 2u);
  EXPECT_NE(a, b);
  b = a;
  EXPECT_EQ(a, b);
  Boxed<Text> empty;
  b = empty;
  EXPECT_FALSE(b);
  EXPECT_TRUE(a);
  b = b;  // self-assignment keeps the value
  EXPECT_FALSE(b);
  // With a value present, the address check in operator= returns early, so "x" stays.
  a = a;
  EXPECT_EQ(a->value, "x");
}

TEST(Boxed, MovingLeavesTheSourceEmpty) {
  Boxed<Text> a = Text{"x", {}};
  Boxed<Text> b = std::move(a);
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the state is part of the contract
  EXPECT_EQ(b->value, "x");
  a = std::move(b);
  EXPECT_EQ(a->value, "x");
}

TEST(Boxed, ComparesAsStdOptionalDoes) {
  struct Case {
    std::optional<int> a;
    std::optional<int> b;
  };
  // The pair of 0 and nullopt keeps a present zero distinct from an empty box; the trace prints -1
  // for empty.
  const Case cases[] = {
      {std::nullopt, std::nullopt}, {1, std::nullopt}, {std::nullopt, 1}, {1, 1}, {1, 2}, {0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.value_or(-1) << " vs " << c.b.value_or(-1));
    const Boxed<int> a(c.a);
    const Boxed<int> b(c.b);
    EXPECT_EQ(a == b, c.a == c.b);
    EXPECT_EQ(a != b, c.a != c.b);
    EXPECT_EQ(a == c.b, c.a == c.b);
    EXPECT_EQ(a == std::nullopt, c.a == std::nullopt);
    EXPECT_EQ(a == 1, c.a == 1);
    // Boxed declares no operator with the value on the left; C++20 tries the reversed operands.
    EXPECT_EQ(1 == a, 1 == c.a);
  }
}

TEST(Boxed, ValueAccessorsBehaveAsStdOptional) {
  Boxed<std::string> box;
  EXPECT_EQ(box.value_or("fallback"), "fallback");
  EXPECT_THROW((void)box.value(), std::bad_optional_access);
  // The arguments go to std::string's count-and-character constructor, giving "zzz".
  box.emplace(3, 'z');
  EXPECT_EQ(box.value(), "zzz");
  EXPECT_EQ(box.value_or("fallback"), "zzz");
  box.reset();
  EXPECT_FALSE(box);
  const Boxed<std::string> made(std::in_place, "in place");
  EXPECT_EQ(*made, "in place");
}

TEST(Boxed, AssigningOverAPresentValueKeepsItsStorage) {
  Boxed<Text> box = Text{"a", {}};
  // Both assignments below must write into this object; emplace would allocate a new one.
  const Text* before = &*box;
  box = Text{"b", {}};
  EXPECT_EQ(&*box, before);
  Boxed<Text> other = Text{"c", {}};
  box = other;
  EXPECT_EQ(&*box, before);
  EXPECT_EQ(box->value, "c");
}

TEST(Boxed, ConvertsToAndFromStdOptional) {
  std::optional<Text> from = Text{"a", {}};
  Boxed<Text> box(from);
  EXPECT_EQ(box, from);
  // The conversion is explicit, so it needs direct initialization here and a static_cast further
  // down.
  std::optional<Text> back(box);
  EXPECT_EQ(back, from);
  box = std::optional<Text>();
  EXPECT_FALSE(box);
  back = static_cast<std::optional<Text>>(box);
  EXPECT_FALSE(back);
}

TEST(Boxed, IsOnePointerWide) { EXPECT_EQ(sizeof(Boxed<Text>), sizeof(void*)); }

}  // namespace
}  // namespace plivex
