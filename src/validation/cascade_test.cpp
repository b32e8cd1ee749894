/*
 * Feeds small schema collections to CheckCascadeCycles and compares the findings with exact texts,
 * with a slow independent search, or with known counts. The table-driven tests write schemas as
 * YAML text through ToOne and Props, then pass them through Cycles, which returns the findings as
 * strings. The random test builds the same graph twice, as schema text and as a plain map, and
 * reduces both results to sorted label keys so that they can be compared. The last two tests cover
 * size: a dense web that must stop at the cap and a long ring that must not exhaust the stack.
 */
#include <algorithm>
#include <random>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "validation/context.h"
#include "validation/test_schemas.h"

namespace plivex::validation {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The two empty sets stand for the context's name sets, and the advisories go to a list that is
// dropped. Only what the check appends to `out` comes back, in the order it was reported.
std::vector<std::string> Cycles(const schema::SchemaCollection& schemas) {
  const std::set<std::string> none;
  std::vector<ValidationError> advisories;
  const Context ctx{schemas, none, none, "mysql", advisories};
  std::vector<ValidationError> out;
  CheckCascadeCycles(ctx, out);
  return testing::Texts(out);
}

// Must match the message built in CycleSearch::Report character for character. The bracket in
// front holds the schema alone because the check leaves the property of its errors empty.
std::string Finding(std::string_view schema, std::string_view labels) {
  return fmt::format(
      "[{}] circular cascade: every FK on the cycle [{}] uses onDelete: CASCADE — MySQL accepts the CREATE but DELETE "
      "behaviour is undefined and can hit error 1452. Switch at least one onDelete to RESTRICT or SET NULL to break "
      "the cascade chain.",
      schema, labels);
}

// A to-one association property line.
std::string ToOne(std::string_view name, std::string_view target, std::string_view on_delete,
                  std::string_view relation = "ManyToOne", std::string_view extra = "") {
  // The doubled brace is fmt's escape for a literal one. The mapping stays open here and is closed
  // on return, so that onDelete and `extra` land inside it; `extra` must therefore bring its own
  // leading comma.
  std::string line = fmt::format("  {}: {{type: Association, relation: {}, target: {}", name, relation, target);
  if (!on_delete.empty()) line += fmt::format(", onDelete: {}", on_delete);
  return line + std::string(extra) + "}\n";
}

// The lines must already be indented and end in a newline, as ToOne leaves them; nothing is added
// between them.
std::string Props(std::initializer_list<std::string> lines) {
  std::string text = "properties:\n";
  for (const std::string& line : lines) text += line;
  return text;
}

// The comparison is sensitive to order: findings come by starting schema, and from one start in
// the order its properties are walked. That is why Author.book is expected before
// Author.coverBook.
TEST(CascadeCyclesTest, Cases) {
  struct Case {
    std::string_view title;
    testing::SchemaTexts schemas;
    std::vector<std::string> want;  // in order
  };
  // Each expected finding starts at the smallest schema name on the cycle, whatever schema is
  // listed first. Order → Item → Stock → Order is therefore expected from Item, as Item.stock →
  // Stock.order → Order.item.
  const Case cases[] = {
      {"a two-schema cycle, reported from the smaller name",
       {{"Author", Props({ToOne("book", "Book", "CASCADE")})}, {"Book", Props({ToOne("author", "Author", "CASCADE")})}},
       {Finding("Author", "Author.book → Book.author")}},
      {"one side RESTRICT",
       {{"Author", Props({ToOne("book", "Book", "RESTRICT")})}, {"Book", Props({ToOne("author", "Author", "CASCADE")})}},
       {}},
      {"one side SET NULL",
       {{"Author", Props({ToOne("book", "Book", "CASCADE")})}, {"Book", Props({ToOne("author", "Author", "SET NULL")})}},
       {}},
      {"one side without onDelete",
       {{"Author", Props({ToOne("book", "Book", "")})}, {"Book", Props({ToOne("author", "Author", "CASCADE")})}},
       {}},
      {"lower-case cascade is not CASCADE",
       {{"Author", Props({ToOne("book", "Book", "cascade")})}, {"Book", Props({ToOne("author", "Author", "CASCADE")})}},
       {}},
      {"a self-reference is no edge", {{"Category", Props({ToOne("parent", "Category", "CASCADE")})}}, {}},
      {"only the owning side of a one-to-one is an edge",
       {{"User", Props({ToOne("profile", "Profile", "CASCADE", "OneToOne")})},
        {"Profile", Props({ToOne("user", "User", "CASCADE", "OneToOne", ", mappedBy: profile")})}},
       {}},
      {"one-to-one owning on both sides",
       {{"User", Props({ToOne("profile", "Profile", "CASCADE", "OneToOne")})},
        {"Profile", Props({ToOne("user", "User", "CASCADE", "OneToOne")})}},
       {Finding("Profile", "Profile.user → User.profile")}},
      {"to-many relations are no edges",
       {{"Author", Props({ToOne("books", "Book", "CASCADE", "OneToMany")})},
        {"Book", Props({ToOne("author", "Author", "CASCADE")})}},
       {}},
      {"a three-schema cycle reachable from every member",
       {{"Order", Props({ToOne("item", "Item", "CASCADE")})},
        {"Item", Props({ToOne("stock", "Stock", "CASCADE")})},
        {"Stock", Props({ToOne("order", "Order", "CASCADE")})}},
       {Finding("Item", "Item.stock → Stock.order → Order.item")}},
      {"two properties each close their own cycle",
       {{"Author", Props({ToOne("book", "Book", "CASCADE"), ToOne("coverBook", "Book", "CASCADE")})},
        {"Book", Props({ToOne("author", "Author", "CASCADE")})}},
       {Finding("Author", "Author.book → Book.author"), Finding("Author", "Author.coverBook → Book.author")}},
      {"a partial in the loop",
       {{"Author", Props({ToOne("book", "Book", "CASCADE")})},
        {"Book", "kind: partial\ntarget: X\n" + Props({ToOne("author", "Author", "CASCADE")})}},
       {}},
      {"an enum in the loop",
       {{"Author", Props({ToOne("book", "Book", "CASCADE")})},
        {"Book", "kind: enum\n" + Props({ToOne("author", "Author", "CASCADE")})}},
       {}},
      {"a target outside the collection", {{"Author", Props({ToOne("book", "Book", "CASCADE")})}}, {}},
      {"a cycle entered from outside is still reported once",
       {{"Address", Props({ToOne("order", "Order", "CASCADE")})},
        {"Order", Props({ToOne("item", "Item", "CASCADE")})},
        {"Item", Props({ToOne("order", "Order", "CASCADE")})}},
       {Finding("Item", "Item.order → Order.item")}},
      {"two cycles through one schema",
       {{"A", Props({ToOne("b", "B", "CASCADE"), ToOne("c", "C", "CASCADE")})},
        {"B", Props({ToOne("a", "A", "CASCADE")})},
        {"C", Props({ToOne("a", "A", "CASCADE")})}},
       {Finding("A", "A.b → B.a"), Finding("A", "A.c → C.a")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_THAT(Cycles(testing::Collection(c.schemas)), ElementsAreArray(c.want));
  }
}

// With Book externally managed its key to Author gives no edge. Author.book alone is left, and one
// edge cannot close a cycle.
TEST(CascadeCyclesTest, ExternallyManagedSchemasHoldNoKeys) {
  schema::SchemaCollection schemas = testing::Collection(
      {{"Author", Props({ToOne("book", "Book", "CASCADE")})}, {"Book", Props({ToOne("author", "Author", "CASCADE")})}});
  // emplace makes a fresh options value first, since a schema loaded without options may hold none
  // to set the flag on.
  schemas.at("Book").options.emplace().externally_managed = true;
  EXPECT_THAT(Cycles(schemas), IsEmpty());
}

// Every simple cycle of the cascading keys as its sorted label key, found
// the slow way: from every node, along every simple path.
std::set<std::string> BruteForceCycleKeys(const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& graph) {
  std::set<std::string> keys;
  std::vector<std::string> path;
  // Maps each node on the current path to the number of labels that came before it, which is where
  // a cycle back to that node begins in `path`. On S0 → S1 → S2 with an edge back to S1,
  // on_path[S1] is 1, so the cycle is path[1] plus the closing label.
  std::map<std::string, std::size_t> on_path;
  // A std::function because the lambda calls itself. Recursion is fine here: no node is entered
  // twice on one path, so the depth is bounded by the handful of nodes in the graph.
  std::function<void(const std::string&)> visit = [&](const std::string& node) {
    on_path[node] = path.size();
    auto it = graph.find(node);
    if (it != graph.end()) {
      for (const auto& [label, to] : it->second) {
        if (auto found = on_path.find(to); found != on_path.end()) {
          std::vector<std::string> labels(path.begin() + static_cast<std::ptrdiff_t>(found->second), path.end());
          labels.push_back(label);
          // The same cycle is met once from each of its nodes, rotated differently. Sorting gives
          // all rotations one key, and the set keeps it once.
          std::ranges::sort(labels);
          keys.insert(fmt::format("{}", fmt::join(labels, "|")));
          continue;
        }
        path.push_back(label);
        visit(to);
        path.pop_back();
      }
    }
    // Leaving the node frees it for other paths; without this, cycles that reach it by another
    // route would be missed.
    on_path.erase(node);
  };
  // Nodes without outgoing edges have no entry in the map and are not started from, which loses
  // nothing because they cannot lie on a cycle.
  for (const auto& [node, edges] : graph) visit(node);
  return keys;
}

// The labels of a finding, sorted and joined like the brute force's keys.
std::string KeyOf(const std::string& finding) {
  // Searching for "cycle [" skips the bracket around the schema name at the front of the finding;
  // 7 is the length of that marker.
  const std::size_t open = finding.find("cycle [") + 7;
  const std::string inner = finding.substr(open, finding.find(']', open) - open);
  std::vector<std::string> labels;
  for (std::size_t start = 0;;) {
    const std::size_t arrow = inner.find(" → ", start);
    labels.push_back(inner.substr(start, arrow == std::string::npos ? std::string::npos : arrow - start));
    if (arrow == std::string::npos) break;
    // The arrow takes several bytes in UTF-8, so the step is measured from the separator itself
    // instead of being counted in characters.
    start = arrow + std::string_view(" → ").size();
  }
  std::ranges::sort(labels);
  return fmt::format("{}", fmt::join(labels, "|"));
}

// The fixed seed makes each run draw the same graphs, of 3 to 7 schemas with three keys each. They
// are kept small also because the brute force has no limit: a graph with more cycles than the
// search's cap would make the two sets differ.
TEST(CascadeCyclesTest, FindsEverySimpleCycleOnceOnRandomGraphs) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const int nodes = 3 + round % 5;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> graph;
    testing::SchemaTexts texts;
    for (int from = 0; from < nodes; ++from) {
      const std::string name = fmt::format("S{}", from);
      std::string text = "properties:\n";
      for (int edge = 0; edge < 3; ++edge) {
        const int to = static_cast<int>(random() % nodes);
        const bool cascade = random() % 4 != 0;
        const std::string prop = fmt::format("p{}", edge);
        text += ToOne(prop, fmt::format("S{}", to), cascade ? "CASCADE" : "RESTRICT");
        // The map must mirror what the check counts as an edge, so RESTRICT keys and
        // self-references go into the schema text but not in here. Two keys to the same target
        // stay apart by their property names, as each closes cycles of its own.
        if (cascade && to != from) graph[name].push_back({name + "." + prop, fmt::format("S{}", to)});
      }
      texts[name] = text;
    }
    const std::vector<std::string> found = Cycles(testing::Collection(texts));
    std::set<std::string> keys;
    for (const std::string& finding : found) keys.insert(KeyOf(finding));
    // Keys collapse repeated cycles, so a cycle reported twice, even from another start, makes the
    // counts differ. A missed or invented cycle shows in the next comparison instead.
    EXPECT_EQ(found.size(), keys.size()) << "a cycle reported twice";
    EXPECT_EQ(BruteForceCycleKeys(graph), keys);
  }
}

TEST(CascadeCyclesTest, ADenseWebStopsAfterAThousandCycles) {
  // Eight schemas, each cascading to every other: over 16,000 simple cycles.
  testing::SchemaTexts texts;
  for (int from = 0; from < 8; ++from) {
    std::string text = "properties:\n";
    for (int to = 0; to < 8; ++to) {
      if (to != from) text += ToOne(fmt::format("to{}", to), fmt::format("S{}", to), "CASCADE");
    }
    texts[fmt::format("S{}", from)] = text;
  }
  const std::vector<std::string> found = Cycles(testing::Collection(texts));
  // The count must be exact: the cap is checked both between starts and inside a walk, so the
  // search stops at the thousandth cycle even in the middle of a start.
  EXPECT_EQ(1000u, found.size());
  EXPECT_EQ(1000u, std::set<std::string>(found.begin(), found.end()).size());
}

// A ring of many schemas is one cycle; the walks must neither recurse that
// deep nor start over from every member.
TEST(CascadeCyclesTest, ALongRingIsOneCycle) {
  constexpr int kSchemas = 10000;
  schema::SchemaCollection schemas;
  // Padding to five digits makes byte order agree with numeric order up to 9999, so S00000 is the
  // start and the ring reads in sequence.
  auto name = [](int i) { return fmt::format("S{:05d}", i); };
  for (int i = 0; i < kSchemas; ++i) {
    schema::LoadedSchema& s = schemas[name(i)];
    s.name = name(i);
    schema::PropertyDefinition& next = s.properties["next"];
    next.type = "Association";
    next.relation = "ManyToOne";
    // The remainder closes the ring: for i = 9999 the target is 10000 % 10000 = 0, S00000.
    next.target = name((i + 1) % kSchemas);
    next.on_delete = "CASCADE";
  }
  const std::vector<std::string> found = Cycles(schemas);
  // An assertion that ends the test, because the next check reads found[0].
  ASSERT_EQ(1u, found.size());
  EXPECT_TRUE(found[0].starts_with("[S00000] circular cascade: every FK on the cycle [S00000.next → S00001.next → "))
      << found[0].substr(0, 200);
}

}  // namespace
}  // namespace plivex::validation
