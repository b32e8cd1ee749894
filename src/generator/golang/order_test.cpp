/*
 * Builds small schema collections from YAML snippets, sorts them and compares the resulting names
 * as one string. The cases cover which relations make a schema wait for another, how ties are
 * broken by name, and where enums, pivots and cycles end up.
 */
#include "generator/golang/order.h"

#include <gtest/gtest.h>

#include "generator/golang/test_support.h"

namespace plivex::generator::golang {
namespace {

using test::Add;

std::string OrderNames(const std::vector<const schema::LoadedSchema*>& order) {
  std::string out;
  // The parentheses matter: without them the "+" would bind to the " " branch alone, and the first
  // name would be lost.
  for (const schema::LoadedSchema* schema : order) out += (out.empty() ? "" : " ") + schema->name;
  return out;
}

constexpr std::string_view kBelongsToUser =
    "properties:\n  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n";

// The text in `extra` lands after `target` inside the `ref` property, so it has to bring its own
// four-space indent and final newline, as the `mappedBy` case does.
std::string BelongsTo(std::string_view target, std::string_view relation = "ManyToOne",
                      std::string_view extra = "") {
  return "properties:\n  ref:\n    type: Association\n    relation: " + std::string(relation) + "\n    target: " +
         std::string(target) + "\n" + std::string(extra);
}

// References to enums and to missing schemas hold nothing back, since neither is in the list that
// gets sorted by foreign key. With Alpha and Beta in a cycle and Delta waiting for Alpha, none of
// the three becomes ready, so they follow Epsilon in name order.
TEST(SortSchemas, Examples) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> schemas;
    std::string want;
  };
  // In the pivot case Tag and User are ready at once and Tag wins by name. Placing User frees
  // Post, and placing Post frees PostTag, which gives "Tag User Post PostTag".
  const Case cases[] = {
      {"referenced first", {{"Post", std::string(kBelongsToUser)}, {"User", ""}}, "User Post"},
      {"name order without associations", {{"Gamma", ""}, {"Alpha", ""}, {"Beta", ""}}, "Alpha Beta Gamma"},
      {"enums first", {{"Zeta", "kind: enum\nvalues: [a]\n"}, {"Alpha", ""}, {"Yak", "kind: enum\nvalues: [a]\n"}},
       "Yak Zeta Alpha"},
      {"pivot after both sides",
       {{"Post", std::string(kBelongsToUser)},
        {"Tag", ""},
        {"User", ""},
        {"PostTag", "kind: pivot\npivotFor: [Post, Tag]\n"}},
       "Tag User Post PostTag"},
      {"reference to an enum or a missing schema",
       {{"Alpha", BelongsTo("Status")}, {"Beta", BelongsTo("Nowhere")}, {"Status", "kind: enum\nvalues: [a]\n"}},
       "Status Alpha Beta"},
      {"inverse side", {{"Alpha", BelongsTo("Beta", "OneToOne", "    mappedBy: alpha\n")}, {"Beta", ""}}, "Alpha Beta"},
      {"one-to-many and many-to-many",
       {{"Alpha", BelongsTo("Beta", "OneToMany")}, {"Beta", BelongsTo("Alpha", "ManyToMany")}},
       "Alpha Beta"},
      {"morph-to", {{"Alpha", BelongsTo("Beta", "MorphTo")}, {"Beta", ""}}, "Alpha Beta"},
      {"self reference", {{"Alpha", BelongsTo("Alpha")}, {"Beta", BelongsTo("Alpha")}}, "Alpha Beta"},
      {"cycle after independent",
       {{"Alpha", BelongsTo("Beta")}, {"Beta", BelongsTo("Alpha")}, {"Gamma", ""}},
       "Gamma Alpha Beta"},
      {"cycle and its dependant at the end",
       {{"Alpha", BelongsTo("Beta")}, {"Beta", BelongsTo("Alpha")}, {"Delta", BelongsTo("Alpha")}, {"Epsilon", ""}},
       "Epsilon Alpha Beta Delta"},
      {"partial takes part", {{"Alpha", "kind: partial\n" + BelongsTo("Zulu")}, {"Zulu", ""}}, "Zulu Alpha"},
      {"smallest ready name next",
       {{"Apple", BelongsTo("Zebra")}, {"Banana", ""}, {"Zebra", ""}},
       "Banana Zebra Apple"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new collection for each case keeps schemas of earlier cases, many with the same names, out
    // of the result.
    schema::SchemaCollection schemas;
    for (const auto& [name, yaml] : c.schemas) Add(schemas, name, yaml);
    EXPECT_EQ(OrderNames(SortSchemas(schemas)), c.want);
  }
}

}  // namespace
}  // namespace plivex::generator::golang
