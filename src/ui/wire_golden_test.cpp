// The answers of the API that the web page reads, for a small project with
// a SQLite database, and the schema vocabulary the page checks texts with:
// golden files under tests/web/wire/, which the page's unit tests
// type-check against its wire types (web/src/wire.test.ts). A change of an
// answer fails here; a change of the page's types fails there. Paths of the
// temporary project, times and durations are replaced by fixed texts.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "db/manager.h"
#include "db/test_support.h"
#include "json/decode.h"
#include "json/encode.h"
#include "project/generate/generate.h"
#include "schema/definition.h"
#include "schema/property.h"
#include "schema/vocabulary.h"
#include "testing/golden.h"
#include "ui/test_server.h"
#include "yaml/record.h"

namespace plivex::ui {
namespace {

const std::string kWireDir = PLIVEX_SOURCE_DIR "/tests/web/wire";

// Discards progress lines and warnings, so a run that merely warns still passes and failures show
// through the result's status.
class LinesDropped : public project::Reporter {
 public:
  void Progress(std::string_view) override {}
  void Warning(std::string_view) override {}
};

// One literal substitution. `from` must not be empty: an empty text is found at every position, so
// the loop in Normalised() would insert `to` for ever.
struct Replacement {
  std::string from;
  std::string to;
};

// The value with every text that holds a temporary path rewritten and the
// members that differ from run to run fixed.
json::Value Normalised(const json::Value& value, const std::vector<Replacement>& replacements) {
  if (value.is_string()) {
    std::string text = value.as_string();
    for (const Replacement& r : replacements) {
      // The search resumes behind the inserted text, so a `to` that contains `from` is not matched
      // again. With `/tmp/p` replaced by `[project]`, `/tmp/p/a` becomes `[project]/a` and the
      // next search starts at offset 9.
      for (std::size_t at = text.find(r.from); at != std::string::npos; at = text.find(r.from, at + r.to.size())) {
        text.replace(at, r.from.size(), r.to);
      }
    }
    return json::Value(std::move(text));
  }
  if (value.is_array()) {
    json::Array items;
    for (const json::Value& item : value.as_array()) items.push_back(Normalised(item, replacements));
    return json::Value(std::move(items));
  }
  // Numbers, booleans and null pass through unchanged, so a number that varies from run to run is
  // not hidden here.
  if (!value.is_object()) return value;
  // In the server's order, whatever kind of object the decoder made.
  json::Object object = json::Object::Record();
  for (const json::Member& member : value.as_object()) {
    // Fixed only while it is a string: a timestamp that turns into null or a number takes the last
    // branch and shows up in the golden file. The recursion applies the same match to nested
    // objects.
    if (member.key == "timestamp" && member.value.is_string()) {
      object.Set(member.key, json::Value("2000-01-01T00:00:00Z"));
    } else if (member.key == "duration" && member.value.is_string()) {
      object.Set(member.key, json::Value("0.00s"));
    } else {
      object.Set(member.key, Normalised(member.value, replacements));
    }
  }
  return json::Value(std::move(object));
}

std::string Indented(const json::Value& value) {
  Result<std::string> text = json::Encode(value, json::Indent::kTwoSpaces);
  // A non-fatal check, as gtest's ASSERT macros do not compile in a function that returns a value.
  // After a failure the caller gets an empty text.
  EXPECT_TRUE(text) << text.error().message();
  return text ? *text + "\n" : "";
}

// One request, the status it must get and the golden file of its answer.
struct WireExchange {
  // File name without `.json`. It becomes the key among the collected answers, so it must be
  // unique or a later exchange overwrites an earlier one.
  std::string golden;
  std::string method;
  std::string target;
  std::string body;
  int status;
};

// Prepares a database, a project and a server, generates twice so that there is a history to read,
// then sends one list of requests to the same server. The answers are collected first and compared
// as one directory at the end.
TEST(WireGolden, AnswersOfThePageApi) {
  db::test::Project project("sqlite");
  // The table books has a primary key, a foreign key, a default and a unique index, while loans
  // has no primary key and a BLOB column, so the two structure requests describe different shapes.
  // Ann owns books 1 and 2, the pair that the filtered page below selects.
  ASSERT_EQ(project.database().Run("CREATE TABLE authors (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                   "name TEXT NOT NULL);"
                                   "CREATE TABLE books (id INTEGER PRIMARY KEY, author_id INTEGER "
                                   "REFERENCES authors(id),"
                                   " title TEXT NOT NULL DEFAULT 'untitled', note TEXT);"
                                   "CREATE UNIQUE INDEX books_title ON books (title);"
                                   "CREATE TABLE loans (at TEXT, card BLOB);"
                                   "INSERT INTO authors (name) VALUES ('Ann'), ('Bob');"
                                   "INSERT INTO books VALUES (1, 1, 'First', NULL), (2, 1, "
                                   "'Second', 'n'), (3, 2, 'Third', NULL);"),
            "");
  const testing::TempDir& dir = project.dir();
  dir.Write({{"plivex.yaml",
              "schemasDir: ./schemas\n"
              "lockFilePath: .plivex/lock.json\n"
              "connections:\n"
              "  main:\n"
              "    driver: sqlite\n"
              "    migrations:\n"
              "      - type: sql\n"
              "        path: database/sql\n"
              "default: main\n"
              "locale:\n"
              "  locales: [en, ja]\n"
              "  defaultLocale: en\n"
              "packages:\n"
              "  - name: billing\n"
              "    schemasDir: ./billing\n"
              "    inline: true\n"},
             {".gitignore", ".env.plivex\n"},
             {"schemas/User.yaml",
              "displayName: User\n"
              "options:\n"
              "  indexes: [{columns: [email], name: users_email}]\n"
              "properties:\n"
              "  email:\n"
              "    type: Email\n"
              "    unique: true\n"
              "  name:\n"
              "    type: String\n"
              "    nullable: true\n"},
             {"schemas/Status.yaml", "kind: enum\nvalues: [draft, published]\n"},
             {"billing/Invoice.yaml",
              "options:\n  id: false\nproperties:\n  number:\n    type: String\n    primary: true\n  total:\n    type: "
              "Decimal\n"}});

  // Declared before the server so that it is destroyed after it: the server's context keeps a raw
  // pointer to this manager.
  std::unique_ptr<db::DBManager> manager;
  TestServer server(dir.path(), "plivex.yaml", RunOptions{}, [&](ServerContext& sc) {
    manager = std::make_unique<db::DBManager>(sc.config, dir.path(), project.manager().settings());
    sc.db = manager.get();
  });
  // Two runs: the second one adds a schema, and changes, adds and reindexes
  // properties of another, so that its changes carry each of their members.
  LinesDropped reporter;
  const project::GenerateResult first =
      project::Generate({.config_path = "plivex.yaml", .migrations_only = true}, reporter);
  // Fatal, because the second run's changes and the history answers rest on this run.
  ASSERT_TRUE(first.status.has_value()) << first.status.error().message();
  // Against the first version of User the index moves from `email` to `name`, `name` gains a
  // length of 80 and `bio` is new, while `email` itself stays as it was. Post is a new file and
  // holds the project's one association.
  dir.Write({{"schemas/User.yaml",
              "displayName: User\n"
              "options:\n"
              "  indexes: [{columns: [name], name: users_name}]\n"
              "properties:\n"
              "  email:\n"
              "    type: Email\n"
              "    unique: true\n"
              "  name:\n"
              "    type: String\n"
              "    nullable: true\n"
              "    length: 80\n"
              "  bio:\n"
              "    type: Text\n"
              "    nullable: true\n"},
             {"schemas/blog/Post.yaml",
              "displayName: Post\n"
              "group: blog\n"
              "properties:\n"
              "  title:\n"
              "    type: String\n"
              "    length: 150\n"
              "  author:\n"
              "    type: Association\n"
              "    relation: ManyToOne\n"
              "    target: User\n"}});
  const project::GenerateResult second =
      project::Generate({.config_path = "plivex.yaml", .migrations_only = true}, reporter);
  ASSERT_TRUE(second.status.has_value()) << second.status.error().message();

  const std::string sqlite_path = db::test::AdminCredentials("sqlite", project.database()).host;
  // The path goes into the JSON text without escaping, so it must hold no quote or backslash.
  const std::string credentials = R"({"host":")" + sqlite_path + R"(","port":"","user":"reader","dbname":""})";
  // The order matters, as later requests see the effects of earlier ones. Tag is created, updated
  // and deleted before the ER requests; credentials are saved before they are read, and the
  // connection is opened before the table requests. The filtered page is read before the rows
  // change: author 1 has two books, so descending titles give Second, then First. The inserted row
  // has no id and SQLite assigns 4; with row 2 deleted, the first query returns ids 1, 3 and 4. A
  // failing SQL statement still answers 200.
  const std::vector<WireExchange> exchanges = {
      {"config", "GET", "/api/config", "", 200},
      {"schemas", "GET", "/api/schemas", "", 200},
      {"schema", "GET", "/api/schemas/Post", "", 200},
      {"schema_missing", "GET", "/api/schemas/Nope", "", 404},
      {"schema_created", "POST", "/api/schemas", R"({"name":"Tag","group":"blog"})", 201},
      {"schema_updated", "PUT", "/api/schemas/Tag", R"({"rawYaml":"properties:\n  label:\n    type: String\n"})", 200},
      {"schema_deleted", "DELETE", "/api/schemas/Tag", "", 200},
      {"er", "GET", "/api/er", "", 200},
      {"er_schema", "GET", "/api/er/Post", "", 200},
      {"snapshot", "GET", "/api/snapshot", "", 200},
      {"history", "GET", "/api/history", "", 200},
      {"history_version", "GET", "/api/history?version=1", "", 200},
      {"schema_history", "GET", "/api/history/Post", "", 200},
      {"connections", "GET", "/api/db/connections", "", 200},
      {"credentials_saved", "POST", "/api/db/connections/main/credentials", credentials, 200},
      {"credentials", "GET", "/api/db/connections/main/credentials", "", 200},
      {"connected", "POST", "/api/db/connections/main/connect", "", 200},
      {"tables", "GET", "/api/db/main/tables", "", 200},
      {"structure", "GET", "/api/db/main/tables/books/structure", "", 200},
      {"structure_read_only", "GET", "/api/db/main/tables/loans/structure", "", 200},
      {"table_data", "GET",
       "/api/db/main/tables/books/"
       "data?page=1&perPage=2&sortCol=title&sortDir=desc&filterCol=author_id&"
       "filterOp=%3D"
       "&filterVal=1",
       "", 200},
      {"row_inserted", "POST", "/api/db/main/tables/books/rows", R"({"author_id":"2","title":"Fourth","note":null})",
       201},
      {"row_updated", "PUT", "/api/db/main/tables/books/rows/id/1", R"({"note":"kept"})", 200},
      {"row_deleted", "DELETE", "/api/db/main/tables/books/rows/id/2", "", 200},
      {"query_rows", "POST", "/api/db/main/query", R"({"sql":"SELECT id, title FROM books ORDER BY id"})", 200},
      {"query_changed", "POST", "/api/db/main/query", R"({"sql":"UPDATE books SET note = 'x'"})", 200},
      {"query_error", "POST", "/api/db/main/query", R"({"sql":"SELECT nothing FROM nowhere"})", 200},
      {"query_rolled_back", "POST", "/api/db/main/query", R"({"sql":"BEGIN; UPDATE books SET note = 'y'"})", 200},
      {"disconnected", "POST", "/api/db/connections/main/disconnect", "", 200},
  };
  // The database path comes first: if it lies under the project directory, replacing the directory
  // first would alter it and the longer text would no longer match.
  const std::vector<Replacement> replacements = {{sqlite_path, "[database]"}, {dir.path(), "[project]"}};
  testing::FileTree answers;
  for (const WireExchange& e : exchanges) {
    SCOPED_TRACE(e.method + " " + e.target);
    const Reply reply = server.Send(e.method, e.target, e.body);
    EXPECT_EQ(reply.status, e.status) << reply.body;
    Result<json::Value> body = json::Decode(reply.body);
    // Fatal: without a decoded value there is nothing to normalise, and returning here also skips
    // the golden comparison.
    ASSERT_TRUE(body) << reply.body;
    answers[e.golden + ".json"] = Indented(Normalised(*body, replacements));
  }
  testing::ExpectGoldenDirectory(kWireDir + "/answers", answers);
}

// The words a schema's `kind` takes, by the kind each names. The switch has
// no default: a new kind fails to compile here until its words are listed.
std::vector<std::string_view> KindWords(schema::SchemaKind kind) {
  switch (kind) {
    case schema::SchemaKind::kObject:
      return {"object"};
    case schema::SchemaKind::kEnum:
      return {"enum"};
    case schema::SchemaKind::kPartial:
      // Two spellings of one kind; SchemaVocabulary checks that both are read back as it.
      return {"partial", "extend"};
    case schema::SchemaKind::kPivot:
      return {"pivot"};
    case schema::SchemaKind::kOther:
      break;
  }
  return {};
}

// Takes any range whose elements convert to string_view, as its callers pass lists from different
// sources. The order is kept, so reordering a list changes the golden file.
json::Value Words(const auto& words) {
  json::Array list;
  for (std::string_view word : words) list.emplace_back(std::string(word));
  return json::Value(std::move(list));
}

// The top-level keys of a schema file: every field of the record, the ones
// its decoder reads by its own steps (no YAML key in the table) included.
std::vector<std::string_view> SchemaKeys() {
  std::vector<std::string_view> keys;
  for (const auto& field : schema::FieldsOf(yaml::Tag<schema::SchemaDefinition>{}).specs()) {
    keys.push_back(field.yaml_key.empty() ? field.json_key : field.yaml_key);
  }
  return keys;
}

// The keys and property types come from the C++ tables themselves, so adding one there changes the
// golden file. The kinds are the exception: their words are listed in KindWords() and checked
// against SchemaKindOf().
TEST(WireGolden, SchemaVocabulary) {
  std::vector<std::string_view> kinds;
  // Counts through the enum by number, which needs the kinds to be consecutive from zero with
  // kOther last; a new kind must go before kOther to be visited.
  for (int k = 0; k <= static_cast<int>(schema::SchemaKind::kOther); ++k) {
    for (std::string_view word : KindWords(static_cast<schema::SchemaKind>(k))) {
      // The round trip ties KindWords() to the lookup by word: a word listed under the wrong kind
      // fails here.
      EXPECT_EQ(schema::SchemaKindOf(word), static_cast<schema::SchemaKind>(k)) << word;
      kinds.push_back(word);
    }
  }
  const json::Value vocabulary = json::RecordBuilder()
                                     .Always("schemaKeys", Words(SchemaKeys()))
                                     .Always("propertyKeys", Words(yaml::KnownKeys<schema::PropertyDefinition>()))
                                     .Always("kinds", Words(kinds))
                                     .Always("propertyTypes", Words(schema::BuiltInTypes()))
                                     .Build();
  testing::ExpectGolden(kWireDir + "/vocabulary.json", Indented(vocabulary));
}

}  // namespace
}  // namespace plivex::ui
