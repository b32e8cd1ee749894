/*
 * Checks that SlimString behaves as the text it holds: conversions, searching, formatting,
 * comparison, joining and map lookup. It also pins down the storage rules: one pointer in size,
 * empty texts stored as null, deep copies and an empty source after a move.
 */
#include "base/slim_string.h"

#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace plivex {
namespace {

// The parameter types of these two helpers force the implicit conversions. Both results refer to
// the caller's text, which must outlive them.
std::string_view AsView(std::string_view text) { return text; }
const std::string& AsString(const std::string& text) { return text; }

TEST(SlimString, ReadsAsTheTextItHolds) {
  const SlimString text = "ManyToOne";
  EXPECT_EQ(text.str(), "ManyToOne");
  EXPECT_EQ(AsView(text), "ManyToOne");
  EXPECT_EQ(AsString(text), "ManyToOne");
  EXPECT_EQ(text.size(), 9u);
  EXPECT_STREQ(text.c_str(), "ManyToOne");
  EXPECT_TRUE(text.starts_with("Many"));
  EXPECT_TRUE(text.ends_with('e'));
  EXPECT_EQ(text.find("To"), 4u);
  EXPECT_EQ(text.substr(4), "ToOne");
  EXPECT_EQ(std::string(text.begin(), text.end()), "ManyToOne");
  // Nine characters in a width of ten leave one space of padding on the left.
  EXPECT_EQ(fmt::format("[{:>10}]", text), "[ ManyToOne]");
  std::ostringstream out;
  out << text;
  EXPECT_EQ(out.str(), "ManyToOne");
}

TEST(SlimString, EmptyTextsHoldNothing) {
  SlimString text;
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.str(), "");
  EXPECT_STREQ(text.c_str(), "");
  text = "x";
  EXPECT_FALSE(text.empty());
  text = std::string();
  EXPECT_TRUE(text.empty());
  text = "";
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text, SlimString());
  EXPECT_EQ(sizeof(SlimString), sizeof(void*));
}

TEST(SlimString, ComparesWithEveryKindOfText) {
  const SlimString a = "b";
  const std::string b = "b";
  const std::string_view c = "c";
  EXPECT_TRUE(a == "b");
  // No operator== takes a const char* on the left; C++20 swaps the operands and uses the one
  // above.
  EXPECT_TRUE("b" == a);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(b == a);
  EXPECT_TRUE(a != c);
  EXPECT_TRUE(a < c);
  EXPECT_TRUE(a > "a");
  EXPECT_TRUE(SlimString() < a);
  EXPECT_TRUE(SlimString() == "");
  EXPECT_EQ(a, SlimString(b));
}

TEST(SlimString, CopiesAreDeepAndMovesEmptyTheSource) {
  SlimString a = "users";
  SlimString b = a;
  // Writes into b's own string, so a keeps its text.
  b = "posts";
  EXPECT_EQ(a, "users");
  SlimString c = std::move(a);
  EXPECT_EQ(c, "users");
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the state is part of the contract
  c = c;
  EXPECT_EQ(c, "users");
}

TEST(SlimString, JoinsWithOtherTexts) {
  const SlimString a = "user";
  const std::string s = "_id";
  EXPECT_EQ(a + s, "user_id");
  EXPECT_EQ(s + a, "_iduser");
  EXPECT_EQ(a + "s", "users");
  EXPECT_EQ("the " + a, "the user");
  EXPECT_EQ(a + a, "useruser");
  EXPECT_EQ(a + '.', "user.");
}

TEST(SlimString, FindsKeysOfTextMaps) {
  // std::less<> makes the lookup transparent: the SlimString is compared with the keys directly.
  // The plain map below needs a std::string key, so there the conversion operator is used.
  std::map<std::string, int, std::less<>> map = {{"a", 1}};
  const SlimString key = "a";
  EXPECT_TRUE(map.contains(key));
  EXPECT_EQ(map.find(key)->second, 1);
  std::map<std::string, int> plain;
  plain[key] = 2;
  EXPECT_EQ(plain.at("a"), 2);
}

}  // namespace
}  // namespace plivex
