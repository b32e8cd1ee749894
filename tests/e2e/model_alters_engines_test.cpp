// Model edits that alter an existing table, applied on top of databases
// that hold rows: each engine must end where a fresh build of the edited
// model is (keys' actions included), and rolling the last run back and
// migrating it again must work.

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/path.h"
#include "e2e/model_engines.h"
#include "e2e/project.h"
#include "testing/engines.h"
#include "testing/sql_engines.h"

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

// A written primary key given another column: the old key goes and the new
// one is made, and a pair the old key refused is taken.
ModelHistory PrimaryKeyWidened() {
  auto setting = [](std::string_view key) {
    return "options:\n  primaryKey: " + std::string(key) + "\nproperties:\n" +
           ModelProperty("code", "    type: String\n") + ModelProperty("scope", "    type: String\n");
  };
  return {
      .name = "primaryKey widened",
      .start = {{"schemas/Setting.yaml", setting("[code]")}},
      .runs = {{.rows = "INSERT INTO settings (code, scope) VALUES ('a', 'x');\n",
                .refused = {"INSERT INTO settings (code, scope) VALUES ('a', 'y');"}},
               {.write = {{"schemas/Setting.yaml", setting("[scope, code]")}},
                .rows = "INSERT INTO settings (code, scope) VALUES ('a', 'y');\n",
                .refused = {"INSERT INTO settings (code, scope) VALUES ('a', 'x');"}}},
      .kept = {{"SELECT COUNT(*) FROM settings;", "2\n"}},
  };
}

// A nested set switched on a table that holds rows, and off again in a
// later run (whose down() makes its columns again for the redo).
std::vector<ModelHistory> NestedSetSwitched() {
  const std::string properties = "properties:\n" + kName;
  const std::string nested = "options:\n  nestedSet: true\n" + properties;
  const std::string row = "INSERT INTO categories (id, name) VALUES (1, 'news');\n";
  return {
      {.name = "nestedSet on",
       .start = {{"schemas/Category.yaml", properties}},
       .runs = {{.rows = row},
                {.write = {{"schemas/Category.yaml", nested}},
                 .rows = "INSERT INTO categories (id, name, _lft, _rgt, parent_id) VALUES (2, 'sport', 1, 2, 1);\n"}},
       .kept = {{"SELECT name FROM categories WHERE parent_id = 1;", "sport\n"}}},
      {.name = "nestedSet on, then off",
       .start = {{"schemas/Category.yaml", properties}},
       .runs = {{.rows = row}, {.write = {{"schemas/Category.yaml", nested}}},
                {.write = {{"schemas/Category.yaml", properties}}}},
       .kept = {{"SELECT name FROM categories;", "news\n"}}},
  };
}

// A declared index made unique, and plain again: the index keeps its name,
// so the old one goes before the new one is made.
std::vector<ModelHistory> IndexMadeUnique() {
  auto note = [](std::string_view unique) {
    return "options:\n  indexes:\n    - columns: [title]\n" + std::string(unique) + "properties:\n" + kTitle;
  };
  const std::string rows = "INSERT INTO notes (id, title) VALUES (1, 'first');\n"
                           "INSERT INTO notes (id, title) VALUES (2, 'second');\n";
  const std::string taken = "INSERT INTO notes (id, title) VALUES (3, 'first');";
  return {
      {.name = "index made unique",
       .start = {{"schemas/Note.yaml", note("")}},
       .runs = {{.rows = rows}, {.write = {{"schemas/Note.yaml", note("      unique: true\n")}}, .refused = {taken}}},
       .kept = {{"SELECT COUNT(*) FROM notes;", "2\n"}}},
      {.name = "index made unique, then plain",
       .start = {{"schemas/Note.yaml", note("")}},
       .runs = {{.rows = rows},
                {.write = {{"schemas/Note.yaml", note("      unique: true\n")}}, .refused = {taken}},
                {.write = {{"schemas/Note.yaml", note("")}}, .rows = taken + "\n"}},
       .kept = {{"SELECT COUNT(*) FROM notes;", "3\n"}}},
  };
}

// The audit columns switched on, filled, and off again: every output
// carries them.
std::vector<ModelHistory> AuditSwitched() {
  const std::string properties = "properties:\n" + kTitle;
  const std::string audit = "options:\n  audit:\n    createdBy: true\n    updatedBy: true\n" + properties;
  const std::string row = "INSERT INTO notes (id, title) VALUES (1, 'first');\n";
  const std::string audited = "INSERT INTO notes (id, title, created_by_id, updated_by_id) VALUES (2, 'second', 7, 8);\n";
  return {
      {.name = "audit on",
       .start = {{"schemas/Note.yaml", properties}},
       .runs = {{.rows = row}, {.write = {{"schemas/Note.yaml", audit}}, .rows = audited}},
       .kept = {{"SELECT created_by_id FROM notes WHERE id = 2;", "7\n"}}},
      {.name = "audit on, then off",
       .start = {{"schemas/Note.yaml", properties}},
       .runs = {{.rows = row},
                {.write = {{"schemas/Note.yaml", audit}}, .rows = audited},
                {.write = {{"schemas/Note.yaml", properties}}}},
       .kept = {{"SELECT title FROM notes WHERE id = 2;", "second\n"}}},
      {.name = "audit from the start, then off",
       .start = {{"schemas/Note.yaml", audit}},
       .runs = {{.rows = row + audited}, {.write = {{"schemas/Note.yaml", properties}}}},
       .kept = {{"SELECT COUNT(*) FROM notes;", "2\n"}}},
      // The columns hold the audit model's keys, here texts.
      {.name = "audit on, by users with UUID keys",
       .start = {{"schemas/User.yaml", "options:\n  id: Uuid\n  authenticatable: true\n" + ("properties:\n" + kName)},
                 {"schemas/Note.yaml", properties}},
       .runs = {{.rows = row},
                {.write = {{"schemas/Note.yaml", audit}},
                 .rows = "INSERT INTO notes (id, title, created_by_id) VALUES "
                         "(2, 'second', '0b7e2f3c-5d4a-4e8b-9c1d-2a3b4c5d6e7f');\n"}},
       .config = "audit:\n  model: User\n",
       .kept = {{"SELECT created_by_id FROM notes WHERE id = 2;", "0b7e2f3c-5d4a-4e8b-9c1d-2a3b4c5d6e7f\n"}}},
  };
}

// A polymorphic association added to a table with rows, and removed again:
// its (type, id) index comes and goes with its columns.
std::vector<ModelHistory> MorphToSwitched() {
  const std::string properties = "properties:\n" + kName;
  const std::string subject =
      ModelProperty("subject", "    type: Association\n    relation: MorphTo\n    targets: [User]\n    morphName: subject\n    nullable: true\n");
  const std::string comment = "properties:\n" + ModelProperty("body", "    type: String\n");
  return {
      {.name = "MorphTo added",
       .start = {{"schemas/User.yaml", properties}, {"schemas/Comment.yaml", comment}},
       .runs = {{.rows = kUserRow + "INSERT INTO comments (id, body) VALUES (1, 'hi');\n"},
                {.write = {{"schemas/Comment.yaml", comment + subject}},
                 .rows = "INSERT INTO comments (id, body, subject_type, subject_id) VALUES (2, 'yo', 'User', 1);\n"}},
       .kept = {{"SELECT subject_id FROM comments WHERE id = 2;", "1\n"}}},
      {.name = "MorphTo added, then removed",
       .start = {{"schemas/User.yaml", properties}, {"schemas/Comment.yaml", comment}},
       .runs = {{.rows = kUserRow + "INSERT INTO comments (id, body) VALUES (1, 'hi');\n"},
                {.write = {{"schemas/Comment.yaml", comment + subject}}},
                {.write = {{"schemas/Comment.yaml", comment}}}},
       .kept = {{"SELECT body FROM comments;", "hi\n"}}},
  };
}

// An inline enum value renamed while rows hold it: generate names the
// column and the value, the user moves the rows, and the migration runs.
ModelHistory EnumValueRenamed() {
  auto member = [](std::string_view values) {
    return "properties:\n" + kName + ModelProperty("role", "    type: Enum\n    enum: [" + std::string(values) + "]\n");
  };
  return {
      .name = "enum value renamed",
      .start = {{"schemas/Member.yaml", member("reader, editor")}},
      .runs = {{.rows = "INSERT INTO members (id, name, role) VALUES (1, 'ann', 'editor');\n"
                        "INSERT INTO members (id, name, role) VALUES (2, 'bob', 'reader');\n"},
               {.write = {{"schemas/Member.yaml", member("reader, author")}},
                .before = "UPDATE members SET role = 'reader' WHERE role = 'editor';\n",
                .warns = "members.role no longer takes editor",
                .rows = "INSERT INTO members (id, name, role) VALUES (3, 'cy', 'author');\n"}},
      .kept = {{"SELECT role FROM members ORDER BY id;", "reader\nreader\nauthor\n"}},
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

TEST_P(AlterOnEngine, PrimaryKeyWidened) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(PrimaryKeyWidened(), GetParam());
}

TEST_P(AlterOnEngine, NestedSetSwitched) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : NestedSetSwitched()) ExpectMigratedMatchesFresh(history, GetParam());
}

TEST_P(AlterOnEngine, IndexMadeUniqueAndPlainAgain) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : IndexMadeUnique()) ExpectMigratedMatchesFresh(history, GetParam());
}

TEST_P(AlterOnEngine, AuditColumnsSwitched) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : AuditSwitched()) ExpectMigratedMatchesFresh(history, GetParam());
}

TEST_P(AlterOnEngine, MorphToAddedAndRemoved) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : MorphToSwitched()) ExpectMigratedMatchesFresh(history, GetParam());
}

TEST_P(AlterOnEngine, EnumValueRenamedWarns) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(EnumValueRenamed(), GetParam());
}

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

// ---- A table keeps its identity ------------------------------------------

// A schema renamed (file and name) onto the table it had: the table stays
// with its rows, and only what changed in its columns is altered.
std::vector<ModelHistory> SchemaRenamedOntoItsTable() {
  const std::string hits = ModelProperty("hits", "    type: Int\n");
  const std::string day = ModelProperty("day", "    type: String\n    nullable: true\n");
  const std::string counters = "options:\n  tableName: counters\n";
  const std::string row = "INSERT INTO counters (id, hits) VALUES (1, 41);\n";
  return {
      {.name = "schema renamed onto its table",
       .start = {{"schemas/Counter.yaml", "properties:\n" + hits}},
       .runs = {{.rows = row},
                {.write = {{"schemas/HitCounter.yaml", counters + "properties:\n" + hits}},
                 .remove = {"schemas/Counter.yaml"},
                 .rows = "INSERT INTO counters (id, hits) VALUES (2, 7);\n"}},
       .kept = {{"SELECT hits FROM counters ORDER BY id;", "41\n7\n"}}},
      {.name = "schema renamed onto its table, a column added",
       .start = {{"schemas/Counter.yaml", counters + "properties:\n" + hits}},
       .runs = {{.rows = row},
                {.write = {{"schemas/HitCounter.yaml", counters + "properties:\n" + hits + day}},
                 .remove = {"schemas/Counter.yaml"},
                 .rows = "INSERT INTO counters (id, hits, day) VALUES (2, 7, 'mon');\n"}},
       .kept = {{"SELECT hits FROM counters ORDER BY id;", "41\n7\n"}}},
  };
}

TEST_P(AlterOnEngine, SchemaRenamedOntoItsTableKeepsIt) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : SchemaRenamedOntoItsTable()) ExpectMigratedMatchesFresh(history, GetParam());
}

// A key marked on a property (`primary: true`) given over to `primaryKey`,
// and the other way: the old key goes before the new one is made, and a
// pair the old key refused is taken.
std::vector<ModelHistory> PrimaryFlagAndPrimaryKeySwapped() {
  auto setting = [](std::string_view options, std::string_view code, std::string_view scope) {
    return "options:\n  id: false\n" + std::string(options) + "properties:\n" +
           ModelProperty("code", "    type: String\n" + std::string(code)) +
           ModelProperty("scope", "    type: String\n" + std::string(scope));
  };
  const std::string flag_on_code = setting("", "    primary: true\n", "");
  const std::string key_of_both = setting("  primaryKey: [scope, code]\n", "", "");
  const std::string row = "INSERT INTO settings (code, scope) VALUES ('a', 'x');\n";
  const std::string other_scope = "INSERT INTO settings (code, scope) VALUES ('a', 'y');";
  return {
      {.name = "primary flag to primaryKey",
       .start = {{"schemas/Setting.yaml", flag_on_code}},
       .runs = {{.rows = row, .refused = {other_scope}},
                {.write = {{"schemas/Setting.yaml", key_of_both}},
                 .rows = other_scope + "\n",
                 .refused = {"INSERT INTO settings (code, scope) VALUES ('a', 'x');"}}},
       .kept = {{"SELECT COUNT(*) FROM settings;", "2\n"}}},
      {.name = "primaryKey to primary flag",
       .start = {{"schemas/Setting.yaml", key_of_both}},
       .runs = {{.rows = row + other_scope + "\n"},
                {.write = {{"schemas/Setting.yaml", setting("", "", "    primary: true\n")}},
                 .rows = "INSERT INTO settings (code, scope) VALUES ('b', 'z');\n",
                 .refused = {"INSERT INTO settings (code, scope) VALUES ('c', 'x');"}}},
       .kept = {{"SELECT code FROM settings ORDER BY code;", "a\na\nb\n"}}},
  };
}

TEST_P(AlterOnEngine, PrimaryFlagAndPrimaryKeySwapped) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : PrimaryFlagAndPrimaryKeySwapped()) ExpectMigratedMatchesFresh(history, GetParam());
}

// ---- Columns made required, keys moved or retargeted, rollbacks -----------

std::string Member(std::string_view age) {
  return "properties:\n" + kName + ModelProperty("age", "    type: Int\n" + std::string(age));
}
const std::string kMemberRows = "INSERT INTO members (id, name, age) VALUES (1, 'ann', NULL);\n"
                                "INSERT INTO members (id, name, age) VALUES (2, 'bob', 30);\n";

// A nullable column made required while a row holds NULL: a default fills
// the row; without one generate says so, and the user fills it first.
std::vector<ModelHistory> ColumnMadeRequired() {
  const std::string null_row = "INSERT INTO members (id, name, age) VALUES (3, 'cy', NULL);";
  return {
      {.name = "made required with a default",
       .start = {{"schemas/Member.yaml", Member("    nullable: true\n")}},
       .runs = {{.rows = kMemberRows},
                {.write = {{"schemas/Member.yaml", Member("    default: 18\n")}}, .refused = {null_row}}},
       .kept = {{"SELECT age FROM members ORDER BY id;", "18\n30\n"}}},
      {.name = "made required without a default",
       .start = {{"schemas/Member.yaml", Member("    nullable: true\n")}},
       .runs = {{.rows = kMemberRows},
                {.write = {{"schemas/Member.yaml", Member("")}},
                 .before = "UPDATE members SET age = 0 WHERE age IS NULL;\n",
                 .warns = "members.age is made NOT NULL without a default",
                 .refused = {null_row}}},
       .kept = {{"SELECT age FROM members ORDER BY id;", "0\n30\n"}}},
  };
}

std::string Post(std::string_view author) {
  return "properties:\n" + kTitle + ModelProperty("author", ModelAssociation("ManyToOne", "User", author));
}
const std::string kPostRows = kUserRow + "INSERT INTO posts (id, title, author_id) VALUES (1, 'hello', 1);\n";

// A key's column and actions changed in one run, and a key made required
// with another action: both go back in down() (the last run is redone) and
// the new action holds.
std::vector<ModelHistory> KeyChangedTogether() {
  return {
      {.name = "column and onDelete changed at once",
       .start = {{"schemas/User.yaml", "properties:\n" + kName}, {"schemas/Post.yaml", Post("")}},
       .runs = {{.rows = kPostRows},
                {.write = {{"schemas/Post.yaml", Post("    column: writer_id\n    onDelete: CASCADE\n")}},
                 .rows = "DELETE FROM users WHERE id = 1;\n"}},
       .kept = {{"SELECT COUNT(*) FROM posts;", "0\n"}}},
      {.name = "nullable SET NULL made required CASCADE",
       .start = {{"schemas/User.yaml", "properties:\n" + kName},
                 {"schemas/Post.yaml", Post("    onDelete: SET NULL\n    nullable: true\n")}},
       .runs = {{.rows = kPostRows},
                {.write = {{"schemas/Post.yaml", Post("    onDelete: CASCADE\n")}},
                 .rows = "DELETE FROM users WHERE id = 1;\n"}},
       .kept = {{"SELECT COUNT(*) FROM posts;", "0\n"}}},
  };
}

// An association given another target: its key refers to the new table,
// which holds ids the old one lacks.
ModelHistory KeyTargetChanged() {
  auto post = [](std::string_view target) {
    return "properties:\n" + kTitle + ModelProperty("category", ModelAssociation("ManyToOne", target));
  };
  return {
      .name = "association target changed",
      .start = {{"schemas/Category.yaml", "properties:\n" + kName},
                {"schemas/Topic.yaml", "properties:\n" + kName},
                {"schemas/Post.yaml", post("Category")}},
      .runs = {{.rows = "INSERT INTO categories (id, name) VALUES (1, 'news');\n"
                        "INSERT INTO topics (id, name) VALUES (1, 'one');\n"
                        "INSERT INTO topics (id, name) VALUES (2, 'two');\n"
                        "INSERT INTO posts (id, title, category_id) VALUES (1, 'hello', 1);\n"},
               {.write = {{"schemas/Post.yaml", post("Topic")}},
                .rows = "INSERT INTO posts (id, title, category_id) VALUES (2, 'bye', 2);\n",
                .refused = {"INSERT INTO posts (id, title, category_id) VALUES (3, 'none', 3);"}}},
      .kept = {{"SELECT COUNT(*) FROM posts;", "2\n"}},
  };
}

// A translatable property given another type: its translation table's
// column follows (the catalog compares it with a fresh build).
ModelHistory TranslatableRetyped() {
  const std::string title = ModelProperty("title", "    type: String\n    translatable: true\n");
  auto post = [&](std::string_view summary) {
    return "properties:\n" + title +
           ModelProperty("summary", std::string(summary) + "    translatable: true\n    nullable: true\n");
  };
  return {
      .name = "translatable retyped",
      .start = {{"schemas/Post.yaml", post("    type: Text\n")}},
      .runs = {{.rows = "INSERT INTO posts (id, title) VALUES (1, 'hello');\n"},
               {.write = {{"schemas/Post.yaml", post("    type: String\n    length: 500\n")}}}},
      .kept = {{"SELECT title FROM posts;", "hello\n"}},
  };
}

// A column added, changed and removed over three runs: every run rolls
// back, the removal's down() making the column again.
ModelHistory ColumnAddedChangedRemoved() {
  auto note = [](std::string_view views) { return "properties:\n" + kTitle + std::string(views); };
  return {
      .name = "column added, changed, removed",
      .start = {{"schemas/Note.yaml", note("")}},
      .runs = {{.rows = "INSERT INTO notes (id, title) VALUES (1, 'first');\n"},
               {.write = {{"schemas/Note.yaml", note(ModelProperty("views", "    type: Int\n    nullable: true\n"))}}},
               {.write = {{"schemas/Note.yaml", note(ModelProperty("views", "    type: BigInt\n    nullable: true\n"))}}},
               {.write = {{"schemas/Note.yaml", note("")}}}},
      .kept = {{"SELECT title FROM notes;", "first\n"}},
      .rolled_back = true,
  };
}

// Properties removed with what went with them (a declared index, a unique
// index, a key and its index): rolling the run back makes the columns again
// as they were, then their indexes and keys; their values are gone, so a
// required column without a default comes back nullable. Migrating again
// drops them once more.
std::vector<ModelHistory> PropertiesRemoved() {
  const std::string note_row = "INSERT INTO notes (id, title, code) VALUES (1, 'first', 'a');\n";
  return {
      {.name = "indexed property removed",
       .start = {{"schemas/Note.yaml", "options:\n  indexes:\n    - columns: [code]\nproperties:\n" + kTitle +
                                           ModelProperty("code", "    type: String\n    nullable: true\n")}},
       .runs = {{.rows = note_row}, {.write = {{"schemas/Note.yaml", "properties:\n" + kTitle}}}},
       .kept = {{"SELECT title FROM notes;", "first\n"}},
       .restored = true},
      {.name = "unique property removed",
       .start = {{"schemas/Note.yaml",
                  "properties:\n" + kTitle +
                      ModelProperty("code", "    type: String\n    length: 40\n    unique: true\n")}},
       .runs = {{.rows = note_row}, {.write = {{"schemas/Note.yaml", "properties:\n" + kTitle}}}},
       .kept = {{"SELECT title FROM notes;", "first\n"}},
       .restored = true,
       .restored_nullable = {"notes.code"}},
      {.name = "property with a default and a filter index removed",
       .start = {{"schemas/Note.yaml",
                  "properties:\n" + kTitle +
                      ModelProperty("views", "    type: Int\n    default: 0\n    filterable: true\n")}},
       .runs = {{.rows = "INSERT INTO notes (id, title, views) VALUES (1, 'first', 5);\n"},
                {.write = {{"schemas/Note.yaml", "properties:\n" + kTitle}}}},
       .kept = {{"SELECT title FROM notes;", "first\n"}},
       .restored = true},
      {.name = "belongs-to association removed",
       .start = {{"schemas/User.yaml", "properties:\n" + kName}, {"schemas/Post.yaml", Post("")}},
       .runs = {{.rows = kPostRows}, {.write = {{"schemas/Post.yaml", "properties:\n" + kTitle}}}},
       .kept = {{"SELECT title FROM posts;", "hello\n"}},
       .restored = true,
       .restored_nullable = {"posts.author_id"}},
  };
}

TEST_P(AlterOnEngine, IndexedPropertyRemovedMigratesAgain) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : PropertiesRemoved()) ExpectMigratedMatchesFresh(history, GetParam());
}

TEST_P(AlterOnEngine, ColumnMadeRequired) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : ColumnMadeRequired()) ExpectMigratedMatchesFresh(history, GetParam());
}

TEST_P(AlterOnEngine, KeyChangedTogetherRollsBack) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : KeyChangedTogether()) ExpectMigratedMatchesFresh(history, GetParam());
}

TEST_P(AlterOnEngine, KeyTargetChanged) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(KeyTargetChanged(), GetParam());
}

TEST_P(AlterOnEngine, TranslatableRetyped) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(TranslatableRetyped(), GetParam());
}

TEST_P(AlterOnEngine, ColumnAddedChangedRemovedRollsBack) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(ColumnAddedChangedRemoved(), GetParam());
}

// A model built in one run whose columns must hold the values the model
// allows: a MorphTo over targets with number and UUID keys holds both
// kinds of id, an unsigned TinyInt holds 200.
std::vector<ModelHistory> ValuesTheModelAllows() {
  const std::string subject = ModelProperty(
      "subject", "    type: Association\n    relation: MorphTo\n    targets: [User, Doc]\n    morphName: subject\n");
  return {
      {.name = "MorphTo over number and UUID keys",
       .start = {{"schemas/User.yaml", "properties:\n" + kName},
                 {"schemas/Doc.yaml", "options:\n  id: Uuid\nproperties:\n" + kTitle},
                 {"schemas/Comment.yaml", "properties:\n" + ModelProperty("body", "    type: String\n") + subject}},
       .runs = {{.rows = "INSERT INTO comments (id, body, subject_type, subject_id) VALUES (1, 'a', 'User', '1');\n"
                         "INSERT INTO comments (id, body, subject_type, subject_id) VALUES "
                         "(2, 'b', 'Doc', '0b7e2f3c-5d4a-4e8b-9c1d-2a3b4c5d6e7f');\n"}},
       .kept = {{"SELECT subject_id FROM comments ORDER BY id;", "1\n0b7e2f3c-5d4a-4e8b-9c1d-2a3b4c5d6e7f\n"}}},
      {.name = "unsigned TinyInt",
       .start = {{"schemas/Gauge.yaml",
                  "properties:\n" + ModelProperty("level", "    type: TinyInt\n    unsigned: true\n")}},
       .runs = {{.rows = "INSERT INTO gauges (id, level) VALUES (1, 200);\n"}},
       .kept = {{"SELECT level FROM gauges;", "200\n"}}},
  };
}

TEST_P(AlterOnEngine, ColumnsHoldTheValuesTheModelAllows) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : ValuesTheModelAllows()) ExpectMigratedMatchesFresh(history, GetParam());
}

// The SQLite file applied with SQLite's own client, which goes on after a
// failing statement: the copy of the rebuild is refused (a NULL in a
// column made required), and the table keeps its rows and its shape.
TEST(AlterOnSqliteClient, RefusedCopyKeepsTheTable) {
  if (std::optional<std::string> why = testing::SqlEngineUnavailable("sqlite")) GTEST_SKIP() << *why;
  Result<std::string> sqlite3 = LookPath("sqlite3");
  ASSERT_TRUE(sqlite3.has_value());
  Project project({{"plivex.yaml",
                    "connections:\n  default:\n    driver: sqlite\n    migrations:\n"
                    "      - type: sql\n        path: database/sql\n"},
                   {"schemas/Member.yaml", Member("    nullable: true\n")}});
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  testing::SqlDatabase db("sqlite");
  ASSERT_EQ(db.Run(project.Read("database/sql/all.sql") + kMemberRows), "");
  project.Write({{"schemas/Member.yaml", Member("")}});
  const testing::RunResult generated = project.Run({"generate"});
  ASSERT_EQ(generated.status, 0) << generated.out << generated.err;
  std::string alter;
  for (const std::string& name : project.List("database/sql")) {
    if (name.find("_alter_members") != std::string::npos) alter = project.Read("database/sql/" + name);
  }
  ASSERT_NE(alter, "");
  const testing::RunResult applied = testing::RunProgram(*sqlite3, {.args = {db.SqlitePath()}, .stdin_text = alter});
  EXPECT_NE(applied.err, "") << "the copy went through";
  EXPECT_EQ(db.Query("SELECT name || ':' || COALESCE(age, 'none') FROM members ORDER BY id;"), "ann:none\nbob:30\n");
  EXPECT_EQ(db.Query("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'members%';"), "members\n");
  EXPECT_EQ(db.Run("INSERT INTO members (id, name, age) VALUES (3, 'cy', NULL);"), "") << "the old shape is gone";
}

// ---- A table managed elsewhere that is the program's again --------------

// A schema made an extend of itself (its table then managed elsewhere, and
// left as it was), then an object again: the table is kept with its rows,
// not created, and altered from the columns it held, whatever the extend
// declared meanwhile. Every run's migrations also run from scratch.
std::vector<ModelHistory> ManagedElsewhereAndBack() {
  const std::string email = ModelProperty("email", "    type: String\n    nullable: true\n");
  const std::string user = "properties:\n" + kName;
  const std::string again = "⚠ User is managed by plivex again";
  return {
      {.name = "extend of itself, then the object again",
       .start = {{"schemas/User.yaml", user}},
       .runs = {{.rows = kUserRow},
                {.write = {{"schemas/User.yaml", "kind: extend\ntarget: User\n"}}},
                {.write = {{"schemas/User.yaml", user}},
                 .warns = again,
                 .rows = "INSERT INTO users (id, name) VALUES (2, 'bob');\n"}},
       .kept = {{"SELECT name FROM users ORDER BY id;", "ann\nbob\n"}},
       .rolled_back = true},
      {.name = "extend of itself declaring a column, then the object with it",
       .start = {{"schemas/User.yaml", user}},
       .runs = {{.rows = kUserRow},
                {.write = {{"schemas/User.yaml", "kind: extend\ntarget: User\nproperties:\n" + email}}},
                {.write = {{"schemas/User.yaml", user + email}},
                 .warns = again,
                 .rows = "INSERT INTO users (id, name, email) VALUES (2, 'bob', 'bob@example.com');\n"}},
       .kept = {{"SELECT name FROM users ORDER BY id;", "ann\nbob\n"}},
       .rolled_back = true},
  };
}

TEST_P(AlterOnEngine, ManagedElsewhereAndBackKeepsItsTable) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : ManagedElsewhereAndBack()) ExpectMigratedMatchesFresh(history, GetParam());
}

// ---- A property whose columns change in kind ------------------------------

// A required ManyToOne made a ManyToMany: its key column goes with its key
// and index (generate names it), so posts are added without it; rolled
// back, the column comes back (nullable, its values gone). And back: a
// ManyToMany made a ManyToOne adds the key column, its key and index.
std::vector<ModelHistory> RelationReshaped() {
  auto post = [](std::string_view relation, std::string_view extra = "") {
    return "properties:\n" + kTitle + ModelProperty("tag", ModelAssociation(relation, "Tag", extra));
  };
  const std::string tag = "properties:\n" + kName;
  const std::string tag_row = "INSERT INTO tags (id, name) VALUES (1, 'news');\n";
  return {
      {.name = "ManyToOne made ManyToMany",
       .start = {{"schemas/Tag.yaml", tag}, {"schemas/Post.yaml", post("ManyToOne")}},
       .runs = {{.rows = tag_row + "INSERT INTO posts (id, title, tag_id) VALUES (1, 'hello', 1);\n"},
                {.write = {{"schemas/Post.yaml", post("ManyToMany")}},
                 .warns = "⚠ posts.tag_id is dropped: its values go with it.",
                 .rows = "INSERT INTO posts (id, title) VALUES (2, 'bye');\n"
                         "INSERT INTO post_tag_pivot (id, post_id, tag_id) VALUES (1, 2, 1);\n"}},
       .kept = {{"SELECT title FROM posts ORDER BY id;", "hello\nbye\n"}},
       .restored = true,
       .restored_nullable = {"posts.tag_id"}},
      {.name = "ManyToMany made ManyToOne",
       .start = {{"schemas/Tag.yaml", tag}, {"schemas/Post.yaml", post("ManyToMany")}},
       .runs = {{.rows = tag_row + "INSERT INTO posts (id, title) VALUES (1, 'hello');\n"},
                {.write = {{"schemas/Post.yaml", post("ManyToOne", "    nullable: true\n")}},
                 .rows = "INSERT INTO posts (id, title, tag_id) VALUES (2, 'bye', 1);\n",
                 .refused = {"INSERT INTO posts (id, title, tag_id) VALUES (3, 'none', 9);"}}},
       .kept = {{"SELECT title FROM posts ORDER BY id;", "hello\nbye\n"}},
       .restored = true},
  };
}

TEST_P(AlterOnEngine, RelationReshapedMovesItsColumns) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : RelationReshaped()) ExpectMigratedMatchesFresh(history, GetParam());
}

// ---- The system tables hold every owner's key -----------------------------

// The files and audits tables of the Laravel migrations take a row for each
// owner: number keys where every owner has one, any key (as text) where the
// owners' keys differ.
TEST_P(AlterOnEngine, SystemTablesHoldEveryOwnersKey) {
  const std::string engine(GetParam());
  if (std::optional<std::string> why = ModelEngineUnavailable(engine)) GTEST_SKIP() << *why;
  const std::string doc_id = "0b7e2f3c-5d4a-4e8b-9c1d-2a3b4c5d6e7f";
  const std::string file_row = "INSERT INTO files (id, fileable_type, fileable_id, path, original_name, mime_type, size) "
                               "VALUES ('1d6f1c3e-2b4a-4c8d-9e0f-1a2b3c4d5e6f', 'Post', 1, 'a.png', 'a.png', 'image/png', "
                               "1);";
  struct Case {
    std::string name;
    testing::FileTree schemas;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"files of number-keyed owners",
       {{"schemas/User.yaml", "options:\n  authenticatable: true\nproperties:\n" + kName},
        {"schemas/Post.yaml", "properties:\n" + kTitle + ModelProperty("cover", "    type: File\n")}},
       {file_row}},
      {"audits of owners with number and UUID keys",
       {{"schemas/User.yaml", "options:\n  authenticatable: true\nproperties:\n" + kName},
        {"schemas/Post.yaml", "properties:\n" + kTitle},
        {"schemas/Doc.yaml", "options:\n  id: Uuid\nproperties:\n" + kTitle}},
       {"INSERT INTO audits (auditable_type, auditable_id, event) VALUES ('Post', '1', 'created');",
        "INSERT INTO audits (auditable_type, auditable_id, event) VALUES ('Doc', '" + doc_id + "', 'created');"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FileTree files = c.schemas;
    files["plivex.yaml"] = "connections:\n  default:\n    driver: " + engine +
                           "\n    migrations:\n      - type: laravel\n        path: database/migrations\n"
                           "        stableTimestamps: true\naudit:\n  model: User\n  log: true\n";
    Project project(files);
    const testing::RunResult generated = project.Run({"generate"});
    ASSERT_EQ(generated.status, 0) << generated.out << generated.err;
    std::vector<std::string> paths;
    for (const std::string& name : project.List("database/migrations")) {
      paths.push_back(project.path() + "/database/migrations/" + name);
    }
    testing::SqlDatabase db(engine);
    ASSERT_EQ(testing::MigrateLaravelBatch(engine, engine == "sqlite" ? db.SqlitePath() : db.name(), paths,
                                           /*redo=*/false),
              "");
    for (const std::string& row : c.rows) EXPECT_EQ(db.Run(row), "") << row;
  }
}

// The owners' keys come to differ on tables that exist and hold rows: a
// schema keyed by UUIDs gets a File property and is audited beside one keyed
// by numbers. The owner keys become texts, as a fresh build makes them,
// keeping the keys they hold; rolled back, they are number keys again.
ModelHistory OwnersKeysComeToDiffer() {
  const std::string post = "properties:\n" + kTitle + ModelProperty("cover", "    type: File\n");
  const std::string doc_id = "0b7e2f3c-5d4a-4e8b-9c1d-2a3b4c5d6e7f";
  const std::string file = "INSERT INTO files (id, fileable_type, fileable_id, path, original_name, mime_type, size) VALUES ";
  return {
      .name = "owners' keys come to differ",
      .start = {{"schemas/User.yaml", "options:\n  authenticatable: true\nproperties:\n" + kName},
                {"schemas/Post.yaml", post}},
      .runs = {{.rows = kUserRow + "INSERT INTO posts (id, title) VALUES (1, 'hello');\n" + file +
                        "('1d6f1c3e-2b4a-4c8d-9e0f-1a2b3c4d5e6f', 'Post', 1, 'a.png', 'a.png', 'image/png', 1);\n"},
               {.write = {{"schemas/Doc.yaml",
                           "options:\n  id: Uuid\nproperties:\n" + kTitle + ModelProperty("scan", "    type: File\n")}},
                .rows = "INSERT INTO docs (id, title) VALUES ('" + doc_id + "', 'memo');\n" + file +
                        "('2e7a2d4f-3c5b-4d9e-8f1a-2b3c4d5e6f70', 'Doc', '" + doc_id +
                        "', 'b.pdf', 'b.pdf', 'application/pdf', 2);\n"}},
      .config = "audit:\n  model: User\n  log: true\n",
      .kept = {{"SELECT fileable_id FROM files ORDER BY path;", "1\n" + doc_id + "\n"}},
      .rolled_back = true,
      .restored = true,
  };
}

TEST_P(AlterOnEngine, OwnersKeysComeToDiffer) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(OwnersKeysComeToDiffer(), GetParam());
}

// The audit log switched off with the configuration's audit section, which
// named an audit model keyed by UUIDs: rolled back, the audits table comes
// back as the run before made it, its user key a UUID column again (not the
// number key the run's configuration, which names no model, gives).
TEST_P(AlterOnEngine, AuditLogSwitchedOffWithItsModel) {
  const std::string engine(GetParam());
  if (std::optional<std::string> why = ModelEngineUnavailable(engine)) GTEST_SKIP() << *why;
  const std::string connections = "connections:\n  default:\n    driver: " + engine +
                                  "\n    migrations:\n      - type: laravel\n        path: database/migrations\n"
                                  "        stableTimestamps: true\n      - type: sql\n        path: database/sql\n";
  const ModelHistory history{
      .name = "audit log switched off with its model",
      .start = {{"schemas/User.yaml", "options:\n  id: Uuid\n  authenticatable: true\nproperties:\n" + kName},
                {"schemas/Ledger.yaml", "properties:\n" + kTitle}},
      .runs = {{.rows = "INSERT INTO ledgers (id, title) VALUES (1, 'a');\n"},
               {.write = {{"plivex.yaml", connections}}}},
      .config = "audit:\n  model: User\n  log: true\n",
      .kept = {{"SELECT title FROM ledgers;", "a\n"}},
      .rolled_back = true,
      .restored = true,
  };
  ExpectMigratedMatchesFresh(history, engine);
}

// A files table an earlier version made, with a UUID owner key whatever its
// owners: once their keys differ, it becomes a text, from the UUID column it
// is (rolled back, a UUID column again), and takes a row of each owner; while
// the owners' keys are all numbers, it stays and generate says why.
TEST_P(AlterOnEngine, FilesTableOfAnEarlierVersion) {
  const std::string engine(GetParam());
  if (std::optional<std::string> why = ModelEngineUnavailable(engine)) GTEST_SKIP() << *why;
  const std::string doc_id = "0b7e2f3c-5d4a-4e8b-9c1d-2a3b4c5d6e7f";
  const std::string file = "INSERT INTO files (id, fileable_type, fileable_id, path, original_name, mime_type, size) VALUES ";
  Project project({{"plivex.yaml", "connections:\n  default:\n    driver: " + engine +
                                       "\n    migrations:\n      - type: laravel\n        path: database/migrations\n"},
                   {"schemas/Post.yaml", "properties:\n" + kTitle + ModelProperty("cover", "    type: File\n")}});
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  // As an earlier version wrote it.
  const std::vector<std::string> first = project.List("database/migrations");
  const std::string create_name = *std::ranges::find_if(first, [](const std::string& name) {
    return name.ends_with("_create_files_table.php");
  });
  std::string text = project.Read("database/migrations/" + create_name);
  const std::string made = "$table->unsignedBigInteger('fileable_id')";
  ASSERT_NE(text.find(made), std::string::npos) << text;
  text.replace(text.find(made), made.size(), "$table->uuid('fileable_id')");
  project.Write({{"database/migrations/" + create_name, text}});

  // The owners' keys are all numbers: the column stays, and generate says so.
  project.Write({{"schemas/Note.yaml", "properties:\n" + kTitle + ModelProperty("scan", "    type: File\n")}});
  const testing::RunResult kept = project.Run({"generate"});
  ASSERT_EQ(kept.status, 0) << kept.out << kept.err;
  EXPECT_NE((kept.out + kept.err).find("files.fileable_id stays Uuid although its owners' keys are now BigInt"),
            std::string::npos)
      << kept.out << kept.err;

  project.Write({{"schemas/Doc.yaml", "options:\n  id: Uuid\nproperties:\n" + kTitle +
                                          ModelProperty("scan", "    type: File\n")}});
  const testing::RunResult widened = project.Run({"generate"});
  ASSERT_EQ(widened.status, 0) << widened.out << widened.err;
  std::vector<std::string> paths;
  for (const std::string& name : project.List("database/migrations")) {
    paths.push_back(project.path() + "/database/migrations/" + name);
  }
  const auto alter = std::ranges::find_if(paths, [](const std::string& path) { return path.ends_with("_alter_files_table.php"); });
  ASSERT_NE(alter, paths.end());
  testing::SqlDatabase db(engine);
  const std::string database = engine == "sqlite" ? db.SqlitePath() : db.name();
  // The earlier runs, then the one that widens the key, rolled back to the
  // UUID column and run again.
  ASSERT_EQ(testing::MigrateLaravelBatch(engine, database, std::vector<std::string>(paths.begin(), alter), false), "");
  const std::vector<std::string> last(alter, paths.end());
  const std::string before = db.Catalog();
  ASSERT_EQ(testing::MigrateLaravelBatch(engine, database, last, false), "");
  ASSERT_EQ(testing::RollBackLaravelBatch(engine, database, last), "");
  EXPECT_EQ(db.Catalog(), before);
  ASSERT_EQ(testing::MigrateLaravelBatch(engine, database, last, false), "");
  EXPECT_EQ(db.Run("INSERT INTO posts (id, title) VALUES (1, 'hello');\n" + file +
                   "('1d6f1c3e-2b4a-4c8d-9e0f-1a2b3c4d5e6f', 'Post', '1', 'a.png', 'a.png', 'image/png', 1);\n" + file +
                   "('2e7a2d4f-3c5b-4d9e-8f1a-2b3c4d5e6f70', 'Doc', '" + doc_id +
                   "', 'b.pdf', 'b.pdf', 'application/pdf', 2);\n"),
            "");
  EXPECT_EQ(db.Query("SELECT fileable_id FROM files ORDER BY path;"), "1\n" + doc_id + "\n");

  // The next run knows the column from the alter: nothing more to do for it.
  project.Write({{"schemas/Post.yaml", "properties:\n" + kTitle + kName + ModelProperty("cover", "    type: File\n")}});
  const testing::RunResult next = project.Run({"generate"});
  ASSERT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(std::ranges::count_if(project.List("database/migrations"),
                                  [](const std::string& name) { return name.ends_with("_alter_files_table.php"); }),
            1);
  EXPECT_EQ((next.out + next.err).find("fileable_id stays"), std::string::npos) << next.out << next.err;
}

// The same for the SQL files: the files table's create in their folder, as
// an earlier version wrote it, holds UUID owner keys. While the owners' keys
// are all numbers, it stays and generate says why; once they differ, it
// becomes a text from the UUID column it is (rolled back, a UUID column
// again). SQLite writes TEXT for any text key, which tells no key type: the
// records tell, the rebuild keeps the rows, and nothing is said.
TEST_P(AlterOnEngine, SqlFilesTableOfAnEarlierVersion) {
  const std::string engine(GetParam());
  if (std::optional<std::string> why = ModelEngineUnavailable(engine)) GTEST_SKIP() << *why;
  const bool sqlite = engine == "sqlite";
  const std::string doc_id = "0b7e2f3c-5d4a-4e8b-9c1d-2a3b4c5d6e7f";
  const std::string file = "INSERT INTO files (id, fileable_type, fileable_id, path, original_name, mime_type, size) VALUES ";
  Project project({{"plivex.yaml", "connections:\n  default:\n    driver: " + engine +
                                       "\n    migrations:\n      - type: sql\n        path: database/sql\n"},
                   {"schemas/Post.yaml", "properties:\n" + kTitle + ModelProperty("cover", "    type: File\n")}});
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  const std::vector<std::string> first = project.List("database/sql");
  const std::string create_name = *std::ranges::find_if(first, [](const std::string& name) {
    return name.ends_with("_create_files.sql");
  });
  std::string text = project.Read("database/sql/" + create_name);
  const std::map<std::string, std::pair<std::string, std::string>> as_made = {
      {"mysql", {"`fileable_id` BIGINT UNSIGNED NULL", "`fileable_id` CHAR(36) NULL"}},
      {"pgsql", {"\"fileable_id\" BIGINT NULL", "\"fileable_id\" UUID NULL"}},
      {"sqlite", {"\"fileable_id\" INTEGER NULL", "\"fileable_id\" TEXT NULL"}},
  };
  const auto& [made, earlier] = as_made.at(engine);
  ASSERT_NE(text.find(made), std::string::npos) << text;
  text.replace(text.find(made), made.size(), earlier);
  project.Write({{"database/sql/" + create_name, text}});

  project.Write({{"schemas/Note.yaml", "properties:\n" + kTitle + ModelProperty("scan", "    type: File\n")}});
  const testing::RunResult kept = project.Run({"generate"});
  ASSERT_EQ(kept.status, 0) << kept.out << kept.err;
  const std::string warning = "⚠ files.fileable_id stays Uuid although its owners' keys are now BigInt: its rows may "
                              "hold keys the new type refuses or cuts. Once they hold only such keys, change the "
                              "column with a migration of your own named …_alter_files.sql.";
  EXPECT_EQ((kept.out + kept.err).find(warning) != std::string::npos, !sqlite) << kept.out << kept.err;

  project.Write({{"schemas/Doc.yaml", "options:\n  id: Uuid\nproperties:\n" + kTitle +
                                          ModelProperty("scan", "    type: File\n")}});
  const testing::RunResult widened = project.Run({"generate"});
  ASSERT_EQ(widened.status, 0) << widened.out << widened.err;
  std::vector<std::string> texts;
  std::size_t alter = 0;
  for (const std::string& name : project.List("database/sql")) {
    if (name == "all.sql") continue;
    if (name.ends_with("_alter_files.sql")) alter = texts.size();
    texts.push_back(project.Read("database/sql/" + name));
  }
  ASSERT_GT(alter, 0U) << "no alter of files";
  ASSERT_EQ(alter + 1, texts.size());
  testing::SqlDatabase db(engine);
  for (std::size_t i = 0; i < alter; ++i) ASSERT_EQ(db.Run(texts[i]), "") << i;
  // The down lines, uncommented.
  std::string down;
  std::istringstream in(texts[alter]);
  bool below = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "-- Down migration") below = true;
    else if (below && line.starts_with("-- ") && !line.starts_with("-- (")) down += line.substr(3) + "\n";
  }
  const std::string before = db.Catalog();
  ASSERT_EQ(db.Run(texts[alter]), "");
  if (!sqlite) {
    ASSERT_EQ(db.Run(down), "");
    EXPECT_EQ(db.Catalog(), before);
    ASSERT_EQ(db.Run(texts[alter]), "");
  }
  EXPECT_EQ(db.Run("INSERT INTO posts (id, title) VALUES (1, 'hello');\n" + file +
                   "('1d6f1c3e-2b4a-4c8d-9e0f-1a2b3c4d5e6f', 'Post', '1', 'a.png', 'a.png', 'image/png', 1);\n" + file +
                   "('2e7a2d4f-3c5b-4d9e-8f1a-2b3c4d5e6f70', 'Doc', '" + doc_id +
                   "', 'b.pdf', 'b.pdf', 'application/pdf', 2);\n"),
            "");
  EXPECT_EQ(db.Query("SELECT fileable_id FROM files ORDER BY path;"), "1\n" + doc_id + "\n");
}

// ---- Files, text defaults, renamed tables --------------------------------

// A File property added to a table that holds rows: its files are rows of
// the files table, in every output; the table gets no column.
ModelHistory FilePropertyAdded() {
  const std::string avatar = ModelProperty("avatar", "    type: File\n");
  return {
      .name = "File property added",
      .start = {{"schemas/Post.yaml", "properties:\n" + kTitle}},
      .runs = {{.rows = "INSERT INTO posts (id, title) VALUES (1, 'hello');\n"},
               {.write = {{"schemas/Post.yaml", "properties:\n" + kTitle + avatar}},
                .rows = "INSERT INTO posts (id, title) VALUES (2, 'bye');\n"
                        "INSERT INTO files (id, fileable_type, fileable_id, path, original_name, mime_type, size) "
                        "VALUES ('0b7e2f3c-5d4a-4e8b-9c1d-2a3b4c5d6e7f', 'Post', 1, 'a/b.png', 'b.png', "
                        "'image/png', 10);\n"}},
      .kept = {{"SELECT title FROM posts ORDER BY id;", "hello\nbye\n"}, {"SELECT path FROM files;", "a/b.png\n"}},
  };
}

// Boolean defaults written as text, in a create and in an added column:
// each engine holds its own false and true, which a query for false finds.
ModelHistory BooleanDefaultsWrittenAsText() {
  const std::string active = ModelProperty("active", "    type: Boolean\n    default: \"false\"\n");
  const std::string archived = ModelProperty("archived", "    type: Boolean\n    default: \"1\"\n");
  return {
      .name = "Boolean defaults written as text",
      .start = {{"schemas/Flag.yaml", "properties:\n" + kName + active}},
      .runs = {{.rows = "INSERT INTO flags (id, name) VALUES (1, 'a');\n"},
               {.write = {{"schemas/Flag.yaml", "properties:\n" + kName + active + archived}},
                .rows = "INSERT INTO flags (id, name) VALUES (2, 'b');\n"}},
      .kept = {{"SELECT name FROM flags WHERE active = false AND archived = true ORDER BY id;", "a\nb\n"}},
  };
}

// A table renamed in the run that renames an indexed column or adds an
// index: the rename runs on the table as it is, the alter after it on the
// renamed one.
std::vector<ModelHistory> TableRenamedWithOtherEdits() {
  auto post = [](std::string_view options, std::string_view properties) {
    return "options:\n" + std::string(options) + "properties:\n" + std::string(properties);
  };
  const std::string code = ModelProperty("code", "    type: String\n    length: 40\n    unique: true\n");
  const std::string title = ModelProperty("title", "    type: String\n    length: 80\n");
  const std::string indexed = "  indexes:\n    - columns: [title]\n";
  const std::string row = "INSERT INTO posts (id, title, code) VALUES (1, 'hello', 'a');\n";
  return {
      {.name = "table renamed, an indexed column renamed",
       .start = {{"schemas/Post.yaml", post("  timestamps: false\n" + indexed, title + code)}},
       .runs = {{.rows = row},
                {.write = {{"schemas/Post.yaml",
                            post("  tableName: articles\n  timestamps: false\n  indexes:\n    - columns: [headline]\n",
                                 ModelProperty("headline", "    type: String\n    length: 80\n    renamedFrom: title\n") +
                                     code)}},
                 .rows = "INSERT INTO articles (id, headline, code) VALUES (2, 'bye', 'b');\n",
                 .refused = {"INSERT INTO articles (id, headline, code) VALUES (3, 'again', 'a');"}}},
       .kept = {{"SELECT headline FROM articles ORDER BY id;", "hello\nbye\n"}}},
      {.name = "table renamed, an index added",
       .start = {{"schemas/Post.yaml", post("  timestamps: false\n", title + code)}},
       .runs = {{.rows = row},
                {.write = {{"schemas/Post.yaml", post("  tableName: articles\n  timestamps: false\n" + indexed +
                                                          "  unique:\n    - [title, code]\n",
                                                      title + code)}},
                 .rows = "INSERT INTO articles (id, title, code) VALUES (2, 'bye', 'b');\n"}},
       .kept = {{"SELECT title FROM articles ORDER BY id;", "hello\nbye\n"}}},
  };
}

TEST_P(AlterOnEngine, FilePropertyMakesTheFilesTable) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(FilePropertyAdded(), GetParam());
}

TEST_P(AlterOnEngine, BooleanDefaultsWrittenAsText) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(BooleanDefaultsWrittenAsText(), GetParam());
}

TEST_P(AlterOnEngine, TableRenamedWithOtherEdits) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : TableRenamedWithOtherEdits()) ExpectMigratedMatchesFresh(history, GetParam());
}

// A column SQLite cannot change in place is changed by a rebuild of its
// table, which drops the user's own index and trigger on it: generate and
// the file say so.
TEST(AlterOnSqliteClient, RebuildNamesWhatItDrops) {
  if (std::optional<std::string> why = testing::SqlEngineUnavailable("sqlite")) GTEST_SKIP() << *why;
  Project project({{"plivex.yaml",
                    "connections:\n  default:\n    driver: sqlite\n    migrations:\n"
                    "      - type: sql\n        path: database/sql\n"},
                   {"schemas/Member.yaml", Member("    nullable: true\n")}});
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  project.Write({{"schemas/Member.yaml", Member("    default: 18\n")}});
  const testing::RunResult generated = project.Run({"generate"});
  ASSERT_EQ(generated.status, 0) << generated.out << generated.err;
  std::string alter;
  for (const std::string& name : project.List("database/sql")) {
    if (name.find("_alter_members") != std::string::npos) alter = project.Read("database/sql/" + name);
  }
  EXPECT_NE((generated.out + generated.err)
                .find("rebuilds table members (SQLite alters no column in place): indexes and triggers on members "
                      "that the model does not make are dropped with it"),
            std::string::npos)
      << generated.out << generated.err;
  EXPECT_NE(alter.find("-- Rebuilds members: indexes and triggers on it that the model does not make are dropped"),
            std::string::npos)
      << alter;
}

// ---- Everyday edits -------------------------------------------------------
//
// Edits a team makes every week, each run with rows, compared with a fresh
// build, and its last run rolled back and migrated again (rolled back all
// the way where the history says so), so that none of them breaks unseen.

// A property renamed and made required with a default in one run: the rows
// that held NULL take the default under the column's new name. Rolled back,
// the column is nullable under its old name again (SQLite's SQL file has no
// down line for that: it would rebuild the table).
ModelHistory RenamedAndMadeRequired(std::string_view engine) {
  auto user = [](std::string_view website) { return "properties:\n" + kName + std::string(website); };
  return {
      .name = "renamed and made required with a default",
      .start = {{"schemas/User.yaml", user(ModelProperty("website", "    type: String\n    nullable: true\n"))}},
      .runs = {{.rows = "INSERT INTO users (id, name, website) VALUES (1, 'ann', 'a.example');\n"
                        "INSERT INTO users (id, name, website) VALUES (2, 'bob', NULL);\n"},
               {.write = {{"schemas/User.yaml",
                           user(ModelProperty("homepage", "    type: String\n    renamedFrom: website\n"
                                                          "    default: none\n"))}},
                .refused = {"INSERT INTO users (id, name, homepage) VALUES (3, 'cy', NULL);"}}},
      .kept = {{"SELECT homepage FROM users ORDER BY id;", "a.example\nnone\n"}},
      .restored = engine != "sqlite",
  };
}

// A schema removed together with the association that referred to it: the
// rollback makes the table (without rows) and the key again, and migrating
// again drops them once more.
ModelHistory ReferencedSchemaRemoved() {
  auto post = [](std::string_view category) { return "properties:\n" + kTitle + std::string(category); };
  return {
      .name = "referenced schema removed",
      .start = {{"schemas/Category.yaml", "properties:\n" + kName},
                {"schemas/Post.yaml", post(ModelProperty("category", ModelAssociation("ManyToOne", "Category")))}},
      .runs = {{.rows = "INSERT INTO categories (id, name) VALUES (1, 'news');\n"
                        "INSERT INTO posts (id, title, category_id) VALUES (1, 'hello', 1);\n"},
               {.write = {{"schemas/Post.yaml", post("")}}, .remove = {"schemas/Category.yaml"}}},
      .kept = {{"SELECT title FROM posts;", "hello\n"}},
      .rolled_back = true,
      .restored = true,
      .restored_nullable = {"posts.category_id"},
  };
}

// Tables dropped and renamed, then every run rolled back: the drop's
// rollback makes the table again as the run before made it (keys, indexes
// and uniques), the rename's renames it back.
std::vector<ModelHistory> TablesDroppedAndRenamedRollBack() {
  const std::string coupon = "options:\n  indexes:\n    - columns: [amount]\nproperties:\n" +
                             ModelProperty("code", "    type: String\n    length: 40\n    unique: true\n") +
                             ModelProperty("amount", "    type: Int\n    default: 0\n") +
                             ModelProperty("owner", ModelAssociation("ManyToOne", "User", "    nullable: true\n"));
  const std::string tag = "properties:\n" + ModelProperty("name", "    type: String\n    unique: true\n");
  return {
      {.name = "table dropped, every run rolled back",
       .start = {{"schemas/User.yaml", "properties:\n" + kName}, {"schemas/Coupon.yaml", coupon}},
       .runs = {{.rows = kUserRow + "INSERT INTO coupons (id, code, amount, owner_id) VALUES (1, 'c1', 5, 1);\n"},
                {.remove = {"schemas/Coupon.yaml"}}},
       .kept = {{"SELECT name FROM users;", "ann\n"}},
       .rolled_back = true,
       .restored = true},
      {.name = "table renamed, every run rolled back",
       .start = {{"schemas/Tag.yaml", tag}},
       .runs = {{.rows = "INSERT INTO tags (id, name) VALUES (1, 'news');\n"},
                {.write = {{"schemas/Tag.yaml", "options:\n  tableName: topic_tags\n" + tag}}}},
       .kept = {{"SELECT name FROM topic_tags;", "news\n"}},
       .rolled_back = true,
       .restored = true},
  };
}

// A tree keyed by UUIDs, each node referring to its parent.
ModelHistory UuidTree() {
  return {
      .name = "UUID id with a reference to itself",
      .start = {{"schemas/Category.yaml",
                 "options:\n  id: Uuid\nproperties:\n" + kName +
                     ModelProperty("parent", ModelAssociation("ManyToOne", "Category", "    nullable: true\n"))}},
      .runs = {{.rows = "INSERT INTO categories (id, name) VALUES ('0b7e2f3c-5d4a-4e8b-9c1d-2a3b4c5d6e7f', 'root');\n"
                        "INSERT INTO categories (id, name, parent_id) VALUES "
                        "('1c8f3a4d-6e5b-4f9c-8d2e-3b4c5d6e7f80', 'leaf', '0b7e2f3c-5d4a-4e8b-9c1d-2a3b4c5d6e7f');\n",
                .refused = {"INSERT INTO categories (id, name, parent_id) VALUES "
                            "('2d9a4b5e-7f6c-4a0d-9e3f-4c5d6e7f8091', 'lost', '3e0b5c6f-8a7d-4b1e-8f40-5d6e7f809102');"}}},
      .kept = {{"SELECT name FROM categories ORDER BY name;", "leaf\nroot\n"}},
      .restored = true,
  };
}

// A unique column added to a table with rows, rolled back and added again.
ModelHistory UniqueColumnAdded() {
  return {
      .name = "unique column added",
      .start = {{"schemas/Post.yaml", "properties:\n" + kTitle}},
      .runs = {{.rows = "INSERT INTO posts (id, title) VALUES (1, 'hello');\n"},
               {.write = {{"schemas/Post.yaml",
                           "properties:\n" + kTitle + ModelProperty("uuid", "    type: String\n    length: 36\n"
                                                                            "    nullable: true\n    unique: true\n")}},
                .rows = "INSERT INTO posts (id, title, uuid) VALUES (2, 'bye', 'u1');\n",
                .refused = {"INSERT INTO posts (id, title, uuid) VALUES (3, 'again', 'u1');"}}},
      .kept = {{"SELECT COUNT(*) FROM posts;", "2\n"}},
      .restored = true,
  };
}

// Two tables swapping their names: each keeps its rows under the other's
// name.
ModelHistory TablesSwapNames() {
  auto schemas = [](std::string_view first, std::string_view second) {
    return testing::FileTree{
        {"schemas/Alpha.yaml", "options:\n  tableName: " + std::string(first) + "\nproperties:\n" + kTitle},
        {"schemas/Beta.yaml", "options:\n  tableName: " + std::string(second) + "\nproperties:\n" + kName}};
  };
  return {
      .name = "two tables swap names",
      .start = schemas("firsts", "seconds"),
      .runs = {{.rows = "INSERT INTO firsts (id, title) VALUES (1, 'a');\n"
                        "INSERT INTO seconds (id, name) VALUES (1, 'b');\n"},
               {.write = schemas("seconds", "firsts"), .rows = "INSERT INTO seconds (id, title) VALUES (2, 'c');\n"}},
      .kept = {{"SELECT title FROM seconds ORDER BY id;", "a\nc\n"}, {"SELECT name FROM firsts;", "b\n"}},
      .rolled_back = true,
      .restored = true,
  };
}

// A many-to-many whose join table gets a column of its own through its
// pivot schema: the table stays with its rows.
ModelHistory JoinTableGivenAColumn() {
  const std::string post = "properties:\n" + kTitle + ModelProperty("tags", ModelAssociation("ManyToMany", "Tag"));
  return {
      .name = "join table given a column",
      .start = {{"schemas/Tag.yaml", "properties:\n" + kName}, {"schemas/Post.yaml", post}},
      .runs = {{.rows = "INSERT INTO tags (id, name) VALUES (1, 'news');\n"
                        "INSERT INTO posts (id, title) VALUES (1, 'hello');\n"
                        "INSERT INTO post_tag_pivot (id, post_id, tag_id) VALUES (1, 1, 1);\n"},
               {.write = {{"schemas/PostTag.yaml", "kind: pivot\npivotFor: [Post, Tag]\nproperties:\n" +
                                                       ModelProperty("weight", "    type: Int\n    default: 1\n")}},
                .rows = "INSERT INTO post_tag_pivot (id, post_id, tag_id, weight) VALUES (2, 1, 1, 3);\n"}},
      .kept = {{"SELECT weight FROM post_tag_pivot ORDER BY id;", "1\n3\n"}},
      .restored = true,
  };
}

// A many-to-many made a schema of its own on the join table it had: the
// run is refused, naming the edit and the two ways to make it, and writes
// nothing.
TEST(AlterRefused, JoinTableTakenOverBySchemaSaysHow) {
  Project project({{"plivex.yaml",
                    "connections:\n  default:\n    driver: sqlite\n    migrations:\n"
                    "      - type: laravel\n        path: database/migrations\n"
                    "      - type: sql\n        path: database/sql\n"},
                   {"schemas/Tag.yaml", "properties:\n" + kName},
                   {"schemas/Post.yaml",
                    "properties:\n" + kTitle + ModelProperty("tags", ModelAssociation("ManyToMany", "Tag"))}});
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  const std::vector<std::string> before = project.List("database/migrations");
  project.Write({{"schemas/Post.yaml", "properties:\n" + kTitle},
                 {"schemas/Tagging.yaml",
                  "options:\n  tableName: post_tag_pivot\nproperties:\n" +
                      ModelProperty("post", ModelAssociation("ManyToOne", "Post", "    onDelete: CASCADE\n")) +
                      ModelProperty("tag", ModelAssociation("ManyToOne", "Tag", "    onDelete: CASCADE\n"))}});
  const testing::RunResult refused = project.Run({"generate"});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("Tagging: table post_tag_pivot is the join table of the many-to-many Post.tags"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("`kind: pivot`, `pivotFor: [Post, Tag]`"), std::string::npos) << refused.err;
  EXPECT_EQ(project.List("database/migrations"), before);
}

// The plainest edits of a column on a table with rows: renamed, widened,
// given a default, made nullable, indexed.
std::vector<ModelHistory> EverydayColumnChanges() {
  auto note = [](std::string_view body) { return "properties:\n" + kTitle + std::string(body); };
  const std::string code = ModelProperty("code", "    type: String\n    length: 20\n");
  const std::string rows = "INSERT INTO notes (id, title, code) VALUES (1, 'first', 'a');\n";
  return {
      {.name = "property renamed",
       .start = {{"schemas/Note.yaml", note(code)}},
       .runs = {{.rows = rows},
                {.write = {{"schemas/Note.yaml",
                            note(ModelProperty("ref", "    type: String\n    length: 20\n    renamedFrom: code\n"))}},
                 .rows = "INSERT INTO notes (id, title, ref) VALUES (2, 'second', 'b');\n"}},
       .kept = {{"SELECT ref FROM notes ORDER BY id;", "a\nb\n"}},
       .restored = true},
      {.name = "length widened and a number made BigInt",
       .start = {{"schemas/Note.yaml", note(code + ModelProperty("views", "    type: Int\n    default: 0\n"))}},
       .runs = {{.rows = rows},
                {.write = {{"schemas/Note.yaml", note(ModelProperty("code", "    type: String\n    length: 200\n") +
                                                      ModelProperty("views", "    type: BigInt\n    default: 0\n"))}},
                 .rows = "INSERT INTO notes (id, title, code, views) VALUES (2, 'second', '" + std::string(150, 'x') +
                         "', 5000000000);\n"}},
       .kept = {{"SELECT views FROM notes ORDER BY id;", "0\n5000000000\n"}}},
      {.name = "default given",
       .start = {{"schemas/Note.yaml", note(ModelProperty("views", "    type: Int\n    nullable: true\n"))}},
       .runs = {{.rows = "INSERT INTO notes (id, title, views) VALUES (1, 'first', 3);\n"},
                {.write = {{"schemas/Note.yaml",
                            note(ModelProperty("views", "    type: Int\n    nullable: true\n    default: 7\n"))}},
                 .rows = "INSERT INTO notes (id, title) VALUES (2, 'second');\n"}},
       .kept = {{"SELECT views FROM notes ORDER BY id;", "3\n7\n"}}},
      {.name = "made nullable",
       .start = {{"schemas/Note.yaml", note(code)}},
       .runs = {{.rows = rows},
                {.write = {{"schemas/Note.yaml",
                            note(ModelProperty("code", "    type: String\n    length: 20\n    nullable: true\n"))}},
                 .rows = "INSERT INTO notes (id, title, code) VALUES (2, 'second', NULL);\n"}},
       .kept = {{"SELECT COUNT(*) FROM notes;", "2\n"}}},
      {.name = "index declared",
       .start = {{"schemas/Note.yaml", note(code)}},
       .runs = {{.rows = rows},
                {.write = {{"schemas/Note.yaml", "options:\n  indexes:\n    - columns: [code, title]\n" + note(code)}}}},
       .kept = {{"SELECT code FROM notes;", "a\n"}},
       .restored = true},
  };
}

TEST_P(AlterOnEngine, EverydayColumnChanges) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : EverydayColumnChanges()) ExpectMigratedMatchesFresh(history, GetParam());
}

TEST_P(AlterOnEngine, EverydayColumnEdits) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : {RenamedAndMadeRequired(GetParam()), UniqueColumnAdded()}) {
    ExpectMigratedMatchesFresh(history, GetParam());
  }
}

TEST_P(AlterOnEngine, EverydayTableEdits) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : {ReferencedSchemaRemoved(), UuidTree(), TablesSwapNames()}) {
    ExpectMigratedMatchesFresh(history, GetParam());
  }
}

TEST_P(AlterOnEngine, EverydayDropsAndRenamesRollBack) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  for (const ModelHistory& history : TablesDroppedAndRenamedRollBack()) ExpectMigratedMatchesFresh(history, GetParam());
}

TEST_P(AlterOnEngine, EverydayJoinTableGivenAColumn) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(JoinTableGivenAColumn(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Engines, AlterOnEngine, ::testing::ValuesIn(testing::kEngines),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace plivex::e2e
