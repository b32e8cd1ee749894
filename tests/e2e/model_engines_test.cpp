// Model edits whose migrations, applied on top of databases that hold rows,
// must leave each engine where a fresh build of the edited model is.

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

class ModelOnEngine : public ::testing::TestWithParam<std::string_view> {};

TEST_P(ModelOnEngine, Grows) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(Grows(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Engines, ModelOnEngine, ::testing::ValuesIn(testing::kEngines),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace plivex::e2e
