/*
 * Holds OptionalBool and OptionalInt64 to the behaviour of the std::optional types they replace,
 * and fixes their sizes at one and eight bytes at compile time. The agreement tests build a
 * compact value from each std::optional in a list and compare what both answer. The remaining
 * tests follow changes of state, above all the moves between numbers stored in the word and
 * numbers stored on the heap.
 */
#include "base/compact_optional.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace plivex {
namespace {

// `compact`, standing for `a`, compares with every value, compact or std,
// as `a` does.
template <typename Compact, typename Std>
void ExpectComparesAsStd(const Compact& compact, const Std& a, const std::vector<Std>& values) {
  for (const Std& b : values) {
    // Each pair is compared compact with compact, then compact with std in both operand orders,
    // since these can resolve to different operators.
    const Compact other = b;
    EXPECT_EQ(compact == other, a == b);
    EXPECT_EQ(compact != other, a != b);
    EXPECT_EQ(compact == b, a == b);
    EXPECT_EQ(b == compact, a == b);
  }
}

TEST(OptionalBool, OneByteThatTellsAbsentFromFalse) {
  static_assert(sizeof(OptionalBool) == 1);
  OptionalBool flag;
  EXPECT_FALSE(flag.has_value());
  EXPECT_FALSE(flag);  // "present", as for std::optional<bool>
  EXPECT_EQ(flag, std::nullopt);
  // An absent flag equals neither false nor true; comparing with a bool requires a value to be
  // present.
  EXPECT_FALSE(flag == false);
  flag = false;
  EXPECT_TRUE(flag.has_value());
  EXPECT_TRUE(flag);  // present, though the flag is false
  EXPECT_FALSE(*flag);
  EXPECT_EQ(flag, false);
  EXPECT_NE(flag, true);
  EXPECT_NE(flag, std::nullopt);
  flag = true;
  EXPECT_TRUE(*flag);
  EXPECT_TRUE(flag.value());
  flag.reset();
  EXPECT_FALSE(flag);
  EXPECT_THROW((void)flag.value(), std::bad_optional_access);
}

TEST(OptionalBool, AgreesWithStdOptionalEverywhere) {
  const std::vector<std::optional<bool>> values = {std::nullopt, false, true};
  for (const std::optional<bool>& a : values) {
    const OptionalBool compact = a;
    EXPECT_EQ(std::optional<bool>(compact.has_value() ? std::optional<bool>(*compact) : std::nullopt), a);
    const std::optional<bool> back = compact;
    EXPECT_EQ(back, a);
    EXPECT_EQ(compact.has_value(), a.has_value());
    EXPECT_EQ(compact.value_or(true), a.value_or(true));
    EXPECT_EQ(compact.value_or(false), a.value_or(false));
    EXPECT_EQ(compact == std::nullopt, a == std::nullopt);
    EXPECT_EQ(compact == true, a == true);
    EXPECT_EQ(compact == false, a == false);
    ExpectComparesAsStd(compact, a, values);
  }
}

TEST(OptionalBool, EmplaceAndAssignment) {
  OptionalBool flag;
  flag.emplace();
  EXPECT_EQ(flag, false);
  flag = std::optional<bool>(true);
  EXPECT_EQ(flag, true);
  flag = std::optional<bool>();
  EXPECT_FALSE(flag);
  flag = true;
  flag = std::nullopt;
  EXPECT_FALSE(flag);
}

TEST(OptionalInt64, EightBytesAndEveryValueKept) {
  static_assert(sizeof(OptionalInt64) == 8);
  // Both edges of the in-place range are here with their neighbours outside it. In place, 255 is
  // stored as 255 * 2 + 1 = 511 and read back by shifting right; the sign survives because that
  // shift is arithmetic.
  const std::vector<std::int64_t> values = {
      0,
      1,
      -1,
      255,
      (std::int64_t{1} << 62) - 1,  // the last value kept in place
      std::int64_t{1} << 62,        // the first kept on the heap
      -(std::int64_t{1} << 62),
      -(std::int64_t{1} << 62) - 1,
      std::numeric_limits<std::int64_t>::max(),
      std::numeric_limits<std::int64_t>::min(),
  };
  for (std::int64_t value : values) {
    SCOPED_TRACE(value);
    OptionalInt64 number = value;
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(*number, value);
    EXPECT_EQ(number.value(), value);
    EXPECT_EQ(number, value);
    const std::optional<std::int64_t> back = number;
    EXPECT_EQ(back, value);

    OptionalInt64 copy = number;
    EXPECT_EQ(copy, number);
    // The move hands over the word itself and leaves 0 behind, so a heap number keeps a single
    // owner and is deleted once.
    OptionalInt64 moved = std::move(copy);
    EXPECT_EQ(moved, number);
    EXPECT_FALSE(copy.has_value());  // NOLINT(bugprone-use-after-move): moved-from is empty

    // Assignment over each kind of earlier content.
    for (std::int64_t before : values) {
      // Six of the ten values fit in the word and four need the heap, so the pairs cover every
      // transition: in place to heap allocates, heap to in place frees, and heap to heap by copy
      // or plain value reuses the allocation. Move assignment instead frees the target's number
      // and takes the source's word.
      OptionalInt64 target = before;
      target = number;
      EXPECT_EQ(*target, value);
      target = before;
      target = value;
      EXPECT_EQ(*target, value);
      OptionalInt64 source = value;
      target = before;
      target = std::move(source);
      EXPECT_EQ(*target, value);
    }
    number = std::nullopt;
    EXPECT_FALSE(number);
  }
}

TEST(OptionalInt64, AgreesWithStdOptionalEverywhere) {
  const std::vector<std::optional<std::int64_t>> values = {
      std::nullopt, 0, 7, -7, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  for (const std::optional<std::int64_t>& a : values) {
    const OptionalInt64 compact = a;
    EXPECT_EQ(compact.has_value(), a.has_value());
    EXPECT_EQ(bool(compact), bool(a));
    EXPECT_EQ(compact.value_or(42), a.value_or(42));
    EXPECT_EQ(compact == std::nullopt, a == std::nullopt);
    EXPECT_EQ(compact == 0, a == 0);
    EXPECT_EQ(compact == 7, a == 7);
    // The two extreme values live on the heap, where equal numbers have different addresses, so
    // this also shows that equality looks at the numbers and not at the words.
    ExpectComparesAsStd(compact, a, values);
  }
}

TEST(OptionalInt64, EmplaceResetAndSelfAssignment) {
  OptionalInt64 number;
  EXPECT_THROW((void)number.value(), std::bad_optional_access);
  EXPECT_EQ(number.emplace(), 0);
  // A present zero is stored as the word 1, which keeps it apart from the absent word 0.
  EXPECT_EQ(number, 0);
  number = std::numeric_limits<std::int64_t>::min();
  const OptionalInt64& same = number;
  number = same;
  EXPECT_EQ(number, std::numeric_limits<std::int64_t>::min());
  number = std::optional<std::int64_t>();
  EXPECT_FALSE(number);
  // Resetting an empty number is harmless: the absent word does not count as a heap address, so
  // nothing is deleted.
  number.reset();
  EXPECT_FALSE(number);
}

}  // namespace
}  // namespace plivex
