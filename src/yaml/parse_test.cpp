/*
 * Runs Parse on small texts and compares the whole tree, as DebugString prints it, with an
 * expected line, which covers tags, scalar styles, anchors and aliases at once. Line, column and
 * flow style are not in that picture, so they are checked field by field. Failing texts are
 * matched by their full message. The last two tests are about the stacks each thread keeps between
 * parses: one parses in sequence on a single thread, the other on several threads at once.
 */
#include "yaml/parse.h"

#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

namespace plivex::yaml {
namespace {

TEST(ParseTest, BuildsTreeOfFirstDocument) {
  struct Case {
    std::string text;
    std::string tree;
  };
  // Several cases sit on a border. The words yes and off stay strings, and 2001-13-14 is one too,
  // as there is no month 13. The unclosed list after the second "---" does no harm because Parse
  // returns at the end of the first document. A lone "---" does open a document, whose empty
  // content is a null, unlike the empty text that gives "EOF".
  const Case cases[] = {
      {"a: 1\nb: [x, 'y', \"z\"]\n", "!!map{!!str a: !!int 1, !!str b: !!seq[!!str x, !!str 'y', !!str \"z\"]}"},
      {"- ~\n- null\n- Null\n- NULL\n-\n", "!!seq[!!null ~, !!null null, !!null Null, !!null NULL, !!null]"},
      {"[true, False, yes, off]", "!!seq[!!bool true, !!bool False, !!str yes, !!str off]"},
      {"[1_000, 0x1F, 0o17, 0b101, 0777, -12, 1.5, .5, 1e3, .inf, -.Inf, .nan]",
       "!!seq[!!int 1_000, !!int 0x1F, !!int 0o17, !!int 0b101, !!int 0777, !!int -12, !!float 1.5, !!float .5, "
       "!!float 1e3, !!float .inf, !!float -.Inf, !!float .nan]"},
      {"[2001-12-14, 2001-12-14t21:59:43.10-05:00, 2001-12-14 21:59:43.10, 2001-13-14]",
       "!!seq[!!timestamp 2001-12-14, !!timestamp 2001-12-14t21:59:43.10-05:00, "
       "!!timestamp 2001-12-14 21:59:43.10, !!str 2001-13-14]"},
      {"a: !!str 12\nb: !!int \"7\"\nc: !custom x\n", "!!map{!!str a: !!str 12, !!str b: !!int \"7\", !!str c: !custom x}"},
      {"text: |\n  one\n  two\nfolded: >-\n  a\n  b\n",
       "!!map{!!str text: !!str |\"one\\ntwo\\n\", !!str folded: !!str >\"a b\"}"},
      {"base: &b {x: 1}\nuse: *b\n<<: *b\n", "!!map{!!str base: &b !!map{!!str x: !!int 1}, !!str use: *b, !!merge <<: *b}"},
      {"a: 1\n---\nb: 2\n", "!!map{!!str a: !!int 1}"},
      {"a: 1\n--- [unclosed\n", "!!map{!!str a: !!int 1}"},
      {"---\n", "!!null"},
      {"plain text", "!!str plain text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto node = Parse(c.text);
    // Stops the test here, since the next line reads the node.
    ASSERT_TRUE(node.has_value()) << node.error().message();
    EXPECT_EQ(DebugString(*node), c.tree);
  }
}

TEST(ParseTest, RecordsPositionsAndStyles) {
  auto node = Parse("# head\nkey:\n  - 'a'\n  - {b: c}\n");
  ASSERT_TRUE(node.has_value());
  const Node& key = node->children()[0];
  EXPECT_EQ(key.line, 2);
  EXPECT_EQ(key.column, 1);
  const Node& list = node->children()[1];
  EXPECT_EQ(list.line, 3);
  // A block list starts at its first dash, after two blanks; the item 'a' follows the dash and
  // another blank, at column 5.
  EXPECT_EQ(list.column, 3);
  EXPECT_FALSE(list.flow);
  EXPECT_EQ(list.children()[0].style, ScalarStyle::kSingleQuoted);
  EXPECT_EQ(list.children()[0].column, 5);
  EXPECT_TRUE(list.children()[1].flow);
  EXPECT_EQ(list.children()[1].line, 4);
}

TEST(ParseTest, AliasesShareTheAnchoredNode) {
  auto node = Parse("a: &x [1, 2]\nb: *x\n");
  ASSERT_TRUE(node.has_value());
  // The flat child list is a, the list, b, *x, so index 3 is the alias.
  const Node& alias = node->children()[3];
  ASSERT_EQ(alias.kind, Kind::kAlias);
  EXPECT_EQ(alias.value, "x");
  ASSERT_NE(alias.alias, nullptr);
  EXPECT_EQ(DebugString(*alias.alias), "&x !!seq[!!int 1, !!int 2]");
  EXPECT_EQ(ShortTag(alias), "!!seq");
  // Addresses are compared, not contents: an equal copy would not pass.
  EXPECT_EQ(&ResolveAlias(alias), alias.alias.get());
}

// The list registers x as generation 1, then the scalar inside it takes the name over as
// generation 2. When the list closes, its generation no longer matches the entry, so it leaves the
// scalar in place and *x means 1.
TEST(ParseTest, LaterAnchorOfSameNameWins) {
  auto node = Parse("a: &x [&x 1, 2]\nb: *x\n");
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(DebugString(*node->children()[3].alias), "&x !!int 1");
}

TEST(ParseTest, ReportsErrors) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "EOF"},
      {"  \n\n", "EOF"},
      {"# only a comment\n", "EOF"},
      {"a: b: c\n", "yaml: line 1: mapping values are not allowed in this context"},
      {"a: 1\nb: [1, 2\nc: 3\n", "yaml: line 3: did not find expected ',' or ']'"},
      {"a:\n  b: 1\n c: 2\n", "yaml: line 3: did not find expected key"},
      {"a: \"x\n", "yaml: line 2: found unexpected end of stream"},
      {"a: @x\n", "yaml: line 1: found character that cannot start any token"},
      {"a: *missing\n", "yaml: unknown anchor 'missing' referenced"},
      {"a: &x [1, *x]\n", "yaml: anchor 'x' value contains itself"},
      {"a: 1\n\x01\n", "yaml: line 2: control characters are not allowed"},
      {"a: \xff\n", "yaml: line 1: invalid leading UTF-8 octet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto node = Parse(c.text);
    ASSERT_FALSE(node.has_value()) << DebugString(*node);
    EXPECT_EQ(node.error().message(), c.error);
    EXPECT_EQ(node.error().kind(), ErrorKind::kInvalid);
  }
}

TEST(ParseTest, RefusesNestingBeyondTheLimit) {
  // The brackets are balanced in both texts, so depth is the only reason to refuse one. The limit
  // is tested before a collection is pushed: the 1000th finds 999 open and passes, the 1001st
  // finds 1000 and fails.
  const std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(Parse(ok).has_value());

  const std::string deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  auto node = Parse(deep);
  ASSERT_FALSE(node.has_value());
  EXPECT_EQ(node.error().message(), "yaml: line 1: exceeded max depth of 1000");
}

// Parses on one thread reuse the same working stacks: nothing of one
// document, finished or broken off, may show up in the next.
TEST(ParseTest, EachDocumentStandsAloneAfterAnyEarlierOne) {
  // Leftovers would show in this tree: if the first text below left its key "a" waiting at the
  // outermost level, this mapping would begin with a stray child.
  const std::string small = "a: [1, {b: 2}]\nc: x\n";
  const std::string small_tree = "!!map{!!str a: !!seq[!!int 1, !!map{!!str b: !!int 2}], !!str c: !!str x}";
  std::string long_list = "[";
  // With 3001 items the list outgrows kKeptCapacity (1024), so it is dropped after the parse
  // instead of kept, and the next parse has to start that depth anew.
  for (int i = 0; i < 3000; ++i) long_list += "1, ";
  long_list += "{k: [v]}]";
  const std::string before[] = {
      "a:\n  b:\n    - [x, y\n",                                      // broken off three levels down
      "a: &x [1, {b: *x}]\n",                                          // stopped by an alias to itself
      std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']'),  // stopped at the depth limit
      long_list,                                                      // a collection far longer than usual
      small,
  };
  for (const std::string& text : before) {
    // Cut short because two of the texts run to thousands of characters.
    SCOPED_TRACE(text.substr(0, 40));
    (void)Parse(text);
    // The parse before this one may fail, as three of the texts do; its result is ignored, and
    // only what it leaves behind matters.
    auto node = Parse(small);
    ASSERT_TRUE(node.has_value()) << node.error().message();
    EXPECT_EQ(DebugString(*node), small_tree);
  }
  auto node = Parse(long_list);
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->children().size(), 3001u);
  EXPECT_EQ(DebugString(node->children().back()), "!!map{!!str k: !!seq[!!str v]}");
}

TEST(ParseTest, ThreadsParsingAtOnceGetTheirOwnTrees) {
  constexpr int kThreads = 4;
  // Sized before the threads start, so the vector never moves and each thread writes only its own
  // element, without a lock.
  std::vector<std::string> trees(kThreads);
  {
    // The threads are joined when this vector goes out of scope at the end of the block, so the
    // checks below read finished results.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t, &trees] {
        // Each thread's number is in its text, so a node from another thread would change the
        // tree. Thread 2 parses "n: 2" and "list: [2, 2, {deep: [2]}]".
        const std::string text = fmt::format("n: {}\nlist: [{}, {}, {{deep: [{}]}}]\n", t, t, t, t);
        for (int i = 0; i < 200; ++i) {
          auto node = Parse(text);
          // A failed parse puts its message in place of the tree, so it surfaces in the comparison
          // at the end.
          const std::string tree = node ? DebugString(*node) : node.error().message();
          if (i == 0) trees[t] = tree;
          // Once a message is stored no tree equals it, so a later good parse cannot hide an
          // earlier difference.
          if (tree != trees[t]) trees[t] = "changed on parse " + std::to_string(i) + ": " + tree;
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(trees[t], fmt::format("!!map{{!!str n: !!int {0}, !!str list: !!seq[!!int {0}, !!int {0}, "
                                    "!!map{{!!str deep: !!seq[!!int {0}]}}]}}",
                                    t));
  }
}

}  // namespace
}  // namespace plivex::yaml
