// Model edits that alter an existing table, applied on top of databases
// that hold rows: each engine must end where a fresh build of the edited
// model is, and rolling the last run back and migrating it again must work.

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

class AlterOnEngine : public ::testing::TestWithParam<std::string_view> {};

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
