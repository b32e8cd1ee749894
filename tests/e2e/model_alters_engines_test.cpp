// Model edits that alter an existing table, applied on top of databases
// that hold rows: each engine must end where a fresh build of the edited
// model is (keys' actions included), and rolling the last run back and
// migrating it again must work.

#include <gtest/gtest.h>

#include "e2e/model_engines.h"
#include "testing/engines.h"

namespace plivex::e2e {
namespace {

const std::string kTitle = ModelProperty("title", "    type: String\n");
const std::string kName = ModelProperty("name", "    type: String\n");
const std::string kUserRow = "INSERT INTO users (id, name) VALUES (1, 'ann');\n";

// The delete action of a key changed (and the column made nullable, as
// SET NULL needs): the key is made again with the new action, which the
// catalog does not show, so the user is deleted and the post must stay.
ModelHistory DeleteActionChanged() {
  auto post = [](std::string_view author) {
    return "properties:\n" + kTitle + ModelProperty("author", ModelAssociation("ManyToOne", "User", author));
  };
  return {
      .name = "onDelete changed",
      .start = {{"schemas/User.yaml", "properties:\n" + kName},
                {"schemas/Post.yaml", post("    onDelete: CASCADE\n")}},
      .runs = {{.rows = kUserRow + "INSERT INTO posts (id, title, author_id) VALUES (1, 'hello', 1);\n"},
               {.write = {{"schemas/Post.yaml", post("    onDelete: SET NULL\n    nullable: true\n")}},
                .rows = "DELETE FROM users WHERE id = 1;\n"}},
      .kept = {{"SELECT title FROM posts;", "hello\n"}},
  };
}

// Soft delete and timestamps switched, and switched back in a later run
// (whose down() makes the dropped columns again for the redo).
std::vector<ModelHistory> OptionsSwitched() {
  const std::string properties = "properties:\n" + kTitle;
  const std::string row = "INSERT INTO notes (id, title) VALUES (1, 'first');\n";
  return {
      {.name = "softDelete on",
       .start = {{"schemas/Note.yaml", properties}},
       .runs = {{.rows = row}, {.write = {{"schemas/Note.yaml", "options:\n  softDelete: true\n" + properties}}}},
       .kept = {{"SELECT title FROM notes;", "first\n"}}},
      {.name = "timestamps off",
       .start = {{"schemas/Note.yaml", properties}},
       .runs = {{.rows = row}, {.write = {{"schemas/Note.yaml", "options:\n  timestamps: false\n" + properties}}}},
       .kept = {{"SELECT title FROM notes;", "first\n"}}},
      {.name = "softDelete on, then off",
       .start = {{"schemas/Note.yaml", properties}},
       .runs = {{.rows = row},
                {.write = {{"schemas/Note.yaml", "options:\n  softDelete: true\n" + properties}}},
                {.write = {{"schemas/Note.yaml", properties}}}},
       .kept = {{"SELECT title FROM notes;", "first\n"}}},
      {.name = "timestamps off, then on",
       .start = {{"schemas/Note.yaml", properties}},
       .runs = {{.rows = row},
                {.write = {{"schemas/Note.yaml", "options:\n  timestamps: false\n" + properties}}},
                {.write = {{"schemas/Note.yaml", properties}}}},
       .kept = {{"SELECT title FROM notes;", "first\n"}}},
  };
}

// A translatable property added to a schema with a translation table, then
// removed again: the last run is rolled back and migrated again, so its
// down() must give the translated column back. (The rows go to the main
// table: the SQL output keeps no translation table.)
ModelHistory TranslatableAddedAndRemoved() {
  const std::string title = ModelProperty("title", "    type: String\n    translatable: true\n");
  const std::string summary = ModelProperty("summary", "    type: Text\n    translatable: true\n    nullable: true\n");
  return {
      .name = "translatable added and removed",
      .start = {{"schemas/Post.yaml", "properties:\n" + title}},
      .runs = {{.rows = "INSERT INTO posts (id, title) VALUES (1, 'hello');\n"},
               {.write = {{"schemas/Post.yaml", "properties:\n" + title + summary}}},
               {.write = {{"schemas/Post.yaml", "properties:\n" + title}}}},
      .kept = {{"SELECT title FROM posts;", "hello\n"}},
  };
}

// The update action of a key changed: the key is made again with it, so a
// user's id can no longer change under a post.
ModelHistory UpdateActionChanged() {
  auto post = [](std::string_view author) {
    return "properties:\n" + kTitle + ModelProperty("author", ModelAssociation("ManyToOne", "User", author));
  };
  return {
      .name = "onUpdate changed",
      .start = {{"schemas/User.yaml", "properties:\n" + kName}, {"schemas/Post.yaml", post("")}},
      .runs = {{.rows = kUserRow + "INSERT INTO posts (id, title, author_id) VALUES (1, 'hello', 1);\n"},
               {.write = {{"schemas/Post.yaml", post("    onUpdate: RESTRICT\n")}},
                .refused = {"UPDATE users SET id = 2 WHERE id = 1;"}}},
      .kept = {{"SELECT author_id FROM posts;", "1\n"}},
  };
}

// The key column named by `column` alone: renamed with its rows, its key and
// its index.
ModelHistory KeyColumnNamed() {
  auto post = [](std::string_view category) {
    return "properties:\n" + kTitle + ModelProperty("category", ModelAssociation("ManyToOne", "Category", category));
  };
  return {
      .name = "column written",
      .start = {{"schemas/Category.yaml", "properties:\n" + kName}, {"schemas/Post.yaml", post("")}},
      .runs = {{.rows = "INSERT INTO categories (id, name) VALUES (1, 'news');\n"
                        "INSERT INTO posts (id, title, category_id) VALUES (1, 'hello', 1);\n"},
               {.write = {{"schemas/Post.yaml", post("    column: topic_id\n")}},
                .rows = "INSERT INTO posts (id, title, topic_id) VALUES (2, 'bye', 1);\n",
                .refused = {"INSERT INTO posts (id, title, topic_id) VALUES (3, 'none', 9);"}}},
      .kept = {{"SELECT topic_id FROM posts WHERE id = 1;", "1\n"}},
  };
}

// `filterable` and `sortable` switched on an existing property, and off
// again in a later run.
std::vector<ModelHistory> FilterSwitched() {
  const std::string row = "INSERT INTO notes (id, title) VALUES (1, 'first');\n";
  auto note = [](std::string_view flag) { return "properties:\n" + ModelProperty("title", "    type: String\n" + std::string(flag)); };
  return {
      {.name = "filterable on",
       .start = {{"schemas/Note.yaml", note("")}},
       .runs = {{.rows = row}, {.write = {{"schemas/Note.yaml", note("    filterable: true\n")}}}},
       .kept = {{"SELECT title FROM notes;", "first\n"}}},
      {.name = "sortable on, then off",
       .start = {{"schemas/Note.yaml", note("")}},
       .runs = {{.rows = row},
                {.write = {{"schemas/Note.yaml", note("    sortable: true\n")}}},
                {.write = {{"schemas/Note.yaml", note("")}}}},
       .kept = {{"SELECT title FROM notes;", "first\n"}}},
  };
}

// A pair of columns made unique together on a table that holds rows, then
// no longer: the pair is refused while the constraint is there.
std::vector<ModelHistory> UniqueConstraintSwitched() {
  const std::string properties =
      "properties:\n" + ModelProperty("room", "    type: String\n") + ModelProperty("slot", "    type: Int\n");
  const std::string unique = "options:\n  unique:\n    - [room, slot]\n" + properties;
  const std::string rows = "INSERT INTO bookings (id, room, slot) VALUES (1, 'a', 1);\n"
                           "INSERT INTO bookings (id, room, slot) VALUES (2, 'a', 2);\n";
  const std::string taken = "INSERT INTO bookings (id, room, slot) VALUES (3, 'a', 1);";
  return {
      {.name = "unique constraint added",
       .start = {{"schemas/Booking.yaml", properties}},
       .runs = {{.rows = rows}, {.write = {{"schemas/Booking.yaml", unique}}, .refused = {taken}}},
       .kept = {{"SELECT COUNT(*) FROM bookings;", "2\n"}}},
      {.name = "unique constraint added, then removed",
       .start = {{"schemas/Booking.yaml", properties}},
       .runs = {{.rows = rows},
                {.write = {{"schemas/Booking.yaml", unique}}, .refused = {taken}},
                {.write = {{"schemas/Booking.yaml", properties}}, .rows = taken + "\n"}},
       .kept = {{"SELECT COUNT(*) FROM bookings;", "3\n"}}},
  };
}

// A one-to-one key made unique on a table that holds rows, then no longer:
// a second row for the same user is refused while it is.
std::vector<ModelHistory> UniqueKeySwitched() {
  auto profile = [](std::string_view unique) {
    return "properties:\n" + kTitle + ModelProperty("user", ModelAssociation("OneToOne", "User", unique));
  };
  const std::string taken = "INSERT INTO profiles (id, title, user_id) VALUES (3, 'again', 1);";
  const std::string rows = kUserRow + "INSERT INTO users (id, name) VALUES (2, 'bob');\n"
                                     "INSERT INTO profiles (id, title, user_id) VALUES (1, 'ann', 1);\n";
  const testing::FileTree start = {{"schemas/User.yaml", "properties:\n" + kName},
                                   {"schemas/Profile.yaml", profile("")}};
  return {
      {.name = "unique key added",
       .start = start,
       .runs = {{.rows = rows},
                {.write = {{"schemas/Profile.yaml", profile("    unique: true\n")}},
                 .rows = "INSERT INTO profiles (id, title, user_id) VALUES (2, 'bob', 2);\n",
                 .refused = {taken}}},
       .kept = {{"SELECT COUNT(*) FROM profiles;", "2\n"}}},
      {.name = "unique key added, then removed",
       .start = start,
       .runs = {{.rows = rows},
                {.write = {{"schemas/Profile.yaml", profile("    unique: true\n")}}, .refused = {taken}},
                {.write = {{"schemas/Profile.yaml", profile("")}}, .rows = taken + "\n"}},
       .kept = {{"SELECT COUNT(*) FROM profiles;", "2\n"}}},
  };
}

class AlterOnEngine : public ::testing::TestWithParam<std::string_view> {};

TEST_P(AlterOnEngine, UniqueKeySwitched) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : UniqueKeySwitched()) ExpectMigratedMatchesFresh(history, GetParam());
}

TEST_P(AlterOnEngine, UpdateActionChanged) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(UpdateActionChanged(), GetParam());
}

TEST_P(AlterOnEngine, KeyColumnNamed) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(KeyColumnNamed(), GetParam());
}

TEST_P(AlterOnEngine, FilterIndexSwitched) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : FilterSwitched()) ExpectMigratedMatchesFresh(history, GetParam());
}

TEST_P(AlterOnEngine, UniqueConstraintSwitched) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : UniqueConstraintSwitched()) ExpectMigratedMatchesFresh(history, GetParam());
}

TEST_P(AlterOnEngine, DeleteActionChanged) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(DeleteActionChanged(), GetParam());
}

TEST_P(AlterOnEngine, OptionsSwitchedOnAndOff) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : OptionsSwitched()) ExpectMigratedMatchesFresh(history, GetParam());
}

TEST_P(AlterOnEngine, TranslatableAddedAndRemoved) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(TranslatableAddedAndRemoved(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Engines, AlterOnEngine, ::testing::ValuesIn(testing::kEngines),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace plivex::e2e
