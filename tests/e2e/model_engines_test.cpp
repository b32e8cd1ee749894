// Model edits whose migrations, applied on top of databases that hold rows,
// must leave each engine where a fresh build of the edited model is: tables
// and join tables removed, renamed, and removed around a cycle of keys, and
// unique pairs that refuse a pair taken.

#include <gtest/gtest.h>

#include "e2e/model_engines.h"
#include "testing/engines.h"

namespace plivex::e2e {
namespace {

const std::string kTitleField = ModelProperty("title", "    type: String\n");
const std::string kNameField = ModelProperty("name", "    type: String\n");

// A model that grows and shrinks the ordinary way: a nullable column and a
// schema with a key added, then a schema removed.
ModelHistory Grows() {
  const std::string user = "properties:\n" + kNameField;
  return {
      .name = "grows",
      .start = {{"schemas/User.yaml", user}, {"schemas/Note.yaml", "properties:\n" + kTitleField}},
      .runs = {{.rows = "INSERT INTO users (id, name) VALUES (1, 'ann');\n"
                        "INSERT INTO notes (id, title) VALUES (1, 'first');\n"},
               {.write = {{"schemas/User.yaml",
                           user + ModelProperty("nickname", "    type: String\n    nullable: true\n")},
                          {"schemas/Post.yaml", "properties:\n" + kTitleField +
                                                    ModelProperty("author", ModelAssociation("ManyToOne", "User"))}},
                .rows = "INSERT INTO posts (id, title, author_id) VALUES (1, 'hello', 1);\n"},
               {.remove = {"schemas/Note.yaml"}}},
      .kept = {{"SELECT title FROM posts;", "hello\n"}},
  };
}

// A ManyToMany declared by the schema whose name sorts last (Series, to
// Post): its join table goes before either side's table, whichever side
// is removed.
std::vector<ModelHistory> JoinTableRemovals() {
  const std::string post = "properties:\n" + kTitleField;
  const std::string series =
      "properties:\n" + kNameField + ModelProperty("posts", ModelAssociation("ManyToMany", "Post"));
  const std::string rows =
      "INSERT INTO posts (id, title) VALUES (1, 'hello');\n"
      "INSERT INTO series (id, name) VALUES (1, 'basics');\n"
      "INSERT INTO post_series_pivot (id, post_id, series_id) VALUES (1, 1, 1);\n";
  return {
      {.name = "the declaring schema removed",
       .start = {{"schemas/Post.yaml", post}, {"schemas/Series.yaml", series}},
       .runs = {{.rows = rows}, {.remove = {"schemas/Series.yaml"}}},
       .kept = {{"SELECT title FROM posts;", "hello\n"}}},
      {.name = "the target removed",
       .start = {{"schemas/Post.yaml", post}, {"schemas/Series.yaml", series}},
       .runs = {{.rows = rows},
                {.write = {{"schemas/Series.yaml", "properties:\n" + kNameField}}, .remove = {"schemas/Post.yaml"}}},
       .kept = {{"SELECT name FROM series;", "basics\n"}}},
  };
}

// Two schemas whose keys point at each other, removed together: the key
// the creates added last holds rows of both tables together.
ModelHistory CycleRemoved() {
  return {
      .name = "a cycle of keys removed",
      .start = {{"schemas/User.yaml",
                 "properties:\n" + kNameField +
                     ModelProperty("team", ModelAssociation("ManyToOne", "Team", "    nullable: true\n"))},
                {"schemas/Team.yaml",
                 "properties:\n" + kTitleField +
                     ModelProperty("owner", ModelAssociation("ManyToOne", "User", "    nullable: true\n"))},
                {"schemas/Note.yaml", "properties:\n" + kTitleField}},
      .runs = {{.rows = "INSERT INTO users (id, name) VALUES (1, 'ann');\n"
                        "INSERT INTO teams (id, title, owner_id) VALUES (1, 'core', 1);\n"
                        "UPDATE users SET team_id = 1 WHERE id = 1;\n"},
               {.remove = {"schemas/User.yaml", "schemas/Team.yaml"}}},
  };
}

// A table renamed through `tableName`, with a key to another table, one
// from another table, and its join table, which takes the new name too.
ModelHistory TableRenamed() {
  const std::string body = "properties:\n" + kTitleField +
                           ModelProperty("author", ModelAssociation("ManyToOne", "User")) +
                           ModelProperty("tags", ModelAssociation("ManyToMany", "Tag"));
  return {
      .name = "tableName changed",
      .start = {{"schemas/User.yaml", "properties:\n" + kNameField},
                {"schemas/Tag.yaml", "properties:\n" + kNameField},
                {"schemas/Post.yaml", body},
                {"schemas/Comment.yaml",
                 "properties:\n" + kTitleField + ModelProperty("post", ModelAssociation("ManyToOne", "Post"))}},
      .runs = {{.rows = "INSERT INTO users (id, name) VALUES (1, 'ann');\n"
                        "INSERT INTO tags (id, name) VALUES (1, 'news');\n"
                        "INSERT INTO posts (id, title, author_id) VALUES (1, 'hello', 1);\n"
                        "INSERT INTO comments (id, title, post_id) VALUES (1, 'nice', 1);\n"
                        "INSERT INTO post_tag_pivot (id, post_id, tag_id) VALUES (1, 1, 1);\n"},
               {.write = {{"schemas/Post.yaml", "options:\n  tableName: articles\n" + body}}}},
      .kept = {{"SELECT title FROM articles;", "hello\n"}, {"SELECT post_id + tag_id FROM article_tag_pivot;", "2\n"}},
  };
}

// Pairs of columns that must be unique together: a constraint and a
// declared unique index made with their tables, then a unique index added to
// a table that holds rows. A pair once taken is refused; either column alone
// repeats freely.
ModelHistory UniquePairs() {
  const std::string note = ModelProperty("author", "    type: String\n") + kTitleField;
  return {
      .name = "unique pairs",
      .start = {{"schemas/Booking.yaml", "options:\n  unique:\n    - [room, slot]\nproperties:\n" +
                                             ModelProperty("room", "    type: String\n") +
                                             ModelProperty("slot", "    type: Int\n")},
                {"schemas/Badge.yaml", "options:\n  indexes:\n    - columns: [owner, code]\n      unique: true\n"
                                       "properties:\n" +
                                           ModelProperty("owner", "    type: String\n") +
                                           ModelProperty("code", "    type: String\n")},
                {"schemas/Note.yaml", "properties:\n" + note}},
      .runs = {{.rows = "INSERT INTO bookings (id, room, slot) VALUES (1, 'a', 1);\n"
                        "INSERT INTO bookings (id, room, slot) VALUES (2, 'a', 2);\n"
                        "INSERT INTO bookings (id, room, slot) VALUES (3, 'b', 1);\n"
                        "INSERT INTO badges (id, owner, code) VALUES (1, 'ann', 'x');\n"
                        "INSERT INTO badges (id, owner, code) VALUES (2, 'ann', 'y');\n"
                        "INSERT INTO badges (id, owner, code) VALUES (3, 'bob', 'x');\n"
                        "INSERT INTO notes (id, author, title) VALUES (1, 'ann', 'hello');\n"
                        "INSERT INTO notes (id, author, title) VALUES (2, 'bob', 'hello');\n",
                .refused = {"INSERT INTO bookings (id, room, slot) VALUES (4, 'a', 1);",
                            "INSERT INTO badges (id, owner, code) VALUES (4, 'ann', 'x');"}},
               {.write = {{"schemas/Note.yaml",
                           "options:\n  indexes:\n    - columns: [author, title]\n      unique: true\nproperties:\n" +
                               note}},
                .rows = "INSERT INTO notes (id, author, title) VALUES (3, 'ann', 'bye');\n",
                .refused = {"INSERT INTO notes (id, author, title) VALUES (4, 'bob', 'hello');",
                            "INSERT INTO bookings (id, room, slot) VALUES (4, 'b', 1);"}}},
      .kept = {{"SELECT title FROM notes WHERE id = 3;", "bye\n"}},
  };
}

class ModelOnEngine : public ::testing::TestWithParam<std::string_view> {};

TEST_P(ModelOnEngine, Grows) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(Grows(), GetParam());
}

TEST_P(ModelOnEngine, JoinTableGoesWithEitherSide) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : JoinTableRemovals()) ExpectMigratedMatchesFresh(history, GetParam());
}

TEST_P(ModelOnEngine, CycleOfKeysRemoved) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(CycleRemoved(), GetParam());
}

TEST_P(ModelOnEngine, TableRenamedWithItsRows) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(TableRenamed(), GetParam());
}

TEST_P(ModelOnEngine, UniquePairsRefuseATakenPair) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(UniquePairs(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Engines, ModelOnEngine, ::testing::ValuesIn(testing::kEngines),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace plivex::e2e
