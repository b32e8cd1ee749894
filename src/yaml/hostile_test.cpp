// Documents built to exhaust time, memory or the stack are refused with an
// error. Expansion that grew exponentially would never return here (the test
// runner's time-out ends it); how fast the refusals are is measured by the
// YAML benchmark, not asserted.

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "yaml/decode.h"

namespace plivex::yaml {
namespace {

// Nine levels of nine aliases each: a billion "lol"s when expanded.
std::string BillionLaughs() {
  std::string text = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  const std::string names = "abcdefghi";
  for (std::size_t i = 1; i < names.size(); ++i) {
    const char prev = names[i - 1];
    text += fmt::format("{0}: &{0} [*{1},*{1},*{1},*{1},*{1},*{1},*{1},*{1},*{1}]\n", names[i], prev);
  }
  return text;
}

TEST(HostileTest, AliasBombIsRefused) {
  const std::string text = BillionLaughs();

  // The tree keeps aliases as references, so reading it costs nothing.
  auto node = Parse(text);
  ASSERT_TRUE(node.has_value()) << node.error().message();

  Value value;
  Status status = Decode(text, value);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "yaml: document contains excessive aliasing");

  std::map<std::string, std::vector<std::vector<std::vector<std::string>>>> typed;
  status = Decode(text, typed);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "yaml: document contains excessive aliasing");
}

TEST(HostileTest, AliasesThroughMergeKeysAreBounded) {
  std::string text = "a0: &a0 {k: v}\n";
  for (int i = 1; i < 30; ++i) text += fmt::format("a{0}: &a{0} {{<<: [*a{1}, *a{1}], x{0}: 1}}\n", i, i - 1);
  Value value;
  Status status = Decode(text, value);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "yaml: document contains excessive aliasing");
}

TEST(HostileTest, DeepNestingIsRefused) {
  struct Case {
    std::string name;
    std::string text;
  };
  constexpr int kLevels = 10000;
  std::string block;
  for (int i = 0; i < kLevels; ++i) block += "- ";
  block += "x\n";
  std::string mappings;
  for (int i = 0; i < kLevels; ++i) mappings += "{a: ";
  mappings += "x" + std::string(kLevels, '}');
  const Case cases[] = {
      {"flow sequences", std::string(kLevels, '[') + std::string(kLevels, ']')},
      {"block sequences", block},
      {"flow mappings", mappings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value value;
    Status status = Decode(c.text, value);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(), "yaml: line 1: exceeded max depth of 1000");
  }
}

TEST(HostileTest, RepeatedKeysGiveABoundedMessage) {
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "k: 1\n";
  Value value;
  Status status = Decode(text, value);
  ASSERT_FALSE(status.has_value());
  const std::string& message = status.error().message();
  EXPECT_TRUE(message.starts_with("yaml: unmarshal errors:\n  line 2: mapping key \"k\" already defined at line 1\n"));
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), static_cast<long>(kMaxFindings));
}

}  // namespace
}  // namespace plivex::yaml
