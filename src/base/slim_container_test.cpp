/*
 * Checks that SlimVector and SlimMap take one pointer and read as the standard containers they
 * wrap. The tests start from empty holders, fill them through the forwarding members, which make
 * the heap container on first use, and then copy, move or clear them. Equality must follow the
 * contents, whether or not a container was allocated.
 */
#include "base/slim_container.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace plivex {
namespace {

TEST(SlimVector, OnePointerAndReadsAsAVector) {
  static_assert(sizeof(SlimVector<std::string>) == sizeof(void*));
  SlimVector<std::string> list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.size(), 0u);
  // Both iterators come from the one static empty vector; iterators of two different vectors could
  // not be compared.
  EXPECT_EQ(list.begin(), list.end());
  EXPECT_EQ(list, std::vector<std::string>{});
  list.push_back("a");
  list.emplace_back("b");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], "a");
  EXPECT_EQ(list.front(), "a");
  EXPECT_EQ(list.back(), "b");
  // Binds to the heap vector itself, not a copy, so it must not be read after the clear() below.
  const std::vector<std::string>& same = list;
  EXPECT_EQ(same, (std::vector<std::string>{"a", "b"}));
  std::vector<std::string> seen;
  for (const std::string& item : list) seen.push_back(item);
  EXPECT_EQ(seen, same);
  list.clear();
  EXPECT_TRUE(list.empty());
}

TEST(SlimVector, CopiesAreDeepAndEmptyOnesEqual) {
  SlimVector<std::string> a = std::vector<std::string>{"x"};
  SlimVector<std::string> b = a;
  b.push_back("y");
  EXPECT_EQ(a.size(), 1u);
  EXPECT_NE(a, b);
  b = a;
  EXPECT_EQ(a, b);
  SlimVector<std::string> moved = std::move(b);
  EXPECT_EQ(moved, a);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty

  // An emptied list equals one never filled, whichever way it was emptied.
  SlimVector<std::string> never;
  SlimVector<std::string> emptied = std::vector<std::string>{"z"};
  emptied = std::vector<std::string>{};
  EXPECT_EQ(emptied, never);
  SlimVector<std::string> reserved;
  // Allocates a vector with no items, so the pointer is set while never's is null, and the two
  // must still be equal.
  reserved.reserve(3);
  EXPECT_EQ(reserved, never);
  SlimVector<std::string> taken = std::move(reserved);
  EXPECT_EQ(taken, never);
  EXPECT_EQ(never, emptied);
}

TEST(SlimMap, OnePointerAndReadsAsAMap) {
  static_assert(sizeof(SlimMap<std::string, int>) == sizeof(void*));
  SlimMap<std::string, int> map;
  EXPECT_TRUE(map.empty());
  EXPECT_FALSE(map.contains("a"));
  // With nothing allocated, find() and get() both use the same static empty map, which makes these
  // iterators comparable.
  EXPECT_EQ(map.find("a"), map.get().end());
  EXPECT_THROW((void)map.at("a"), std::out_of_range);
  map["b"] = 2;
  map.emplace("a", 1);
  map.insert_or_assign("c", 3);
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.count("a"), 1u);
  EXPECT_EQ(map.at("c"), 3);
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
  const std::map<std::string, int>& same = map;
  EXPECT_EQ(same.size(), 3u);

  SlimMap<std::string, int> copy = map;
  copy["a"] = 9;
  EXPECT_EQ(map.at("a"), 1);
  EXPECT_NE(copy, map);
  copy.clear();
  EXPECT_EQ(copy, (SlimMap<std::string, int>{}));
}

}  // namespace
}  // namespace plivex
