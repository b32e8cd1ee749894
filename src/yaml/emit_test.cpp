/*
 * Checks the YAML writer by comparing whole output texts and, where the content has to survive, by
 * parsing the output again. Trees come from the Node factories or from Parse and go through Emit.
 * The tests then look either at the exact text, at the tag and value read back, or at the
 * equivalence of the two trees. InlineText is checked apart from this, as it returns a plain
 * string and has no error to test.
 */
#include "yaml/emit.h"

#include <string>

#include <gtest/gtest.h>

#include "yaml/parse.h"

namespace plivex::yaml {
namespace {

TEST(EmitTest, WritesBlockStyle) {
  Node inner = Node::Mapping();
  inner.Add("driver", Node::String("mysql"));
  Node list = Node::Sequence();
  list.Append(Node::String("a"));
  list.Append(Node::Int(2));
  inner.Add("items", list);
  Node root = Node::Mapping();
  root.Add("name", Node::String("demo"));
  root.Add("main", inner);
  root.Add("empty_list", Node::Sequence());
  root.Add("empty_map", Node::Mapping());
  root.Add("nothing", Node::Null());
  root.Add("flag", Node::Bool(true));
  // Expected below as 1e+06; written as 1000000 it would read back as an integer.
  root.Add("ratio", Node::Float(1e6));

  auto two = Emit(root);
  ASSERT_TRUE(two.has_value()) << two.error().message();
  EXPECT_EQ(*two,
            "name: demo\n"
            "main:\n"
            "  driver: mysql\n"
            "  items:\n"
            "  - a\n"
            "  - 2\n"
            "empty_list: []\n"
            "empty_map: {}\n"
            "nothing: null\n"
            "flag: true\n"
            "ratio: 1e+06\n");

  // The width of 4 does not show in the result: items is a top-level key and its sequence sits at
  // the key's own column, so no line is indented.
  auto four = Emit(inner, {.indent = 4});
  ASSERT_TRUE(four.has_value());
  EXPECT_EQ(*four,
            "driver: mysql\n"
            "items:\n"
            "- a\n"
            "- 2\n");
}

TEST(EmitTest, QuotesTextsThatWouldReadAsAnotherType) {
  struct Case {
    std::string text;
    std::string yaml;
  };
  // The form depends on why plain style fails. A text that would resolve to another type (yes, 12,
  // 190:20:30) gets double quotes, one that would be read as syntax (- item, a: b) gets single
  // quotes, a line break gives a literal block, and a tab is escaped in double quotes.
  const Case cases[] = {
      {"plain", "plain\n"},
      {"with space", "with space\n"},
      {"true", "\"true\"\n"},
      {"yes", "\"yes\"\n"},
      {"Off", "\"Off\"\n"},
      {"12", "\"12\"\n"},
      {"1.5", "\"1.5\"\n"},
      {"~", "\"~\"\n"},
      {"", "\"\"\n"},
      {"2001-12-14", "\"2001-12-14\"\n"},
      {"190:20:30", "\"190:20:30\"\n"},
      {"- item", "'- item'\n"},
      {"a: b", "'a: b'\n"},
      {"#hash", "'#hash'\n"},
      {" lead", "' lead'\n"},
      {"two\nlines", "|-\n  two\n  lines\n"},
      {"tab\there", "\"tab\\there\"\n"},
      {"日本語", "日本語\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto text = Emit(Node::String(c.text));
    ASSERT_TRUE(text.has_value()) << text.error().message();
    EXPECT_EQ(*text, c.yaml);
    // The text reads back as the same string.
    auto back = Parse(*text);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    // The value alone would not reveal a missing quote: a bare 12 also has the text "12", but its
    // tag is !!int.
    EXPECT_EQ(ShortTag(*back), "!!str");
    EXPECT_EQ(back->value, c.text);
  }
}

TEST(EmitTest, KeepsTagsThatReadingWouldLose) {
  Node root = Node::Mapping();
  // Quoting is enough to make 12 read back as a string, so no !!str is written.
  root.Add("forced", Node::Scalar("12", kStrTag));
  Node tagged = Node::Scalar("7", kIntTag, ScalarStyle::kDoubleQuoted);
  // In double quotes 7 would read back as a string, so the !!int has to appear in the text.
  tagged.tagged = true;
  root.Add("tagged", tagged);
  root.Add("custom", Node::Scalar("x", "!thing"));
  auto text = Emit(root);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(*text, "forced: \"12\"\ntagged: !!int \"7\"\ncustom: !thing x\n");
}

TEST(EmitTest, FailsOnInvalidUtf8) {
  // The byte 0xff cannot occur in valid UTF-8 at any position.
  auto text = Emit(Node::String("bad \xff byte"));
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().message(), "yaml: cannot marshal invalid UTF-8 data as !!str");
}

// Emitting a parsed tree and parsing the text again gives the same tree.
TEST(InlineTextTest, QuotesOnlyWhatYAMLWouldReadOtherwise) {
  struct Case {
    std::string_view value, want;
  };
  // Unlike Emit, the result must stay on one line, so a line break becomes an escape in double
  // quotes and not a literal block. The quote in it's needs nothing, as it does not start the
  // text.
  const Case cases[] = {
      {"title", "title"},
      {"Order Status", "Order Status"},
      {"SET NULL", "SET NULL"},
      {"注文", "注文"},
      {"yes", "\"yes\""},
      {"Yes", "\"Yes\""},
      {"null", "\"null\""},
      {"~", "\"~\""},
      {"true", "\"true\""},
      {"1e3", "\"1e3\""},
      {"12", "\"12\""},
      {"0x1F", "\"0x1F\""},
      {"", "\"\""},
      {": x", "': x'"},
      {"*star", "'*star'"},
      {"&anchor", "'&anchor'"},
      {"#hash", "'#hash'"},
      {"a: b", "'a: b'"},
      {"a #b", "'a #b'"},
      {"- item", "'- item'"},
      {"[x]", "'[x]'"},
      {" padded ", "' padded '"},
      {"it's", "it's"},
      {"two\nlines", "\"two\\nlines\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(InlineText(c.value), c.want);
  }
}

TEST(EmitTest, RoundTripKeepsTheTree) {
  const std::string inputs[] = {
      "a: 1\nb: [x, 'y', \"z\"]\nc: {d: ~, e: [true, 1.5, .inf]}\n",
      "- - nested\n  - deeper: [1, [2, [3]]]\n- {}\n- []\n",
      "base: &b {x: 1, y: [a]}\nuse: *b\nmerged:\n  <<: *b\n  x: 2\n",
      "text: |\n  one\n  two\nfolded: >\n  a\n  b\nkeep: |+\n  k\n\n",
      "tags: [!!str 12, !!int \"7\", !custom x, !!float 1]\n",
      "quoted: ['yes', \"no\", '', \"2001-12-14\", '- a', 'it''s']\n",
      "? [complex, key]\n: value\n",
      "unicode: \"日本 \\u00e9 \\t tab\"\n",
      "plain scalar at root",
      "long: " + std::string(200, 'x') + "\n",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    auto first = Parse(input);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    auto text = Emit(*first);
    ASSERT_TRUE(text.has_value()) << text.error().message();
    auto second = Parse(*text);
    ASSERT_TRUE(second.has_value()) << second.error().message() << "\n" << *text;
    // The trees are compared and not the texts, because flow collections such as [x, 'y'] come out
    // in block style.
    EXPECT_TRUE(Equivalent(*first, *second)) << DebugString(*first) << "\n" << DebugString(*second) << "\n" << *text;
  }
}

}  // namespace
}  // namespace plivex::yaml
