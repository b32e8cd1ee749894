// The two JSON Schemas that editors use, checked with a real validator (ajv,
// from the project's pinned node packages): both are valid draft-07
// documents, every shipped example and every file that init and add write
// validates, and each file of a table of invalid ones is rejected by the
// JSON Schema and by the program's own reader alike.

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/path.h"
#include "config/config.h"
#include "e2e/fixtures.h"
#include "e2e/project.h"
#include "json/encode.h"
#include "schema/definition.h"
#include "yaml/decode.h"
#include "yaml/value.h"

namespace plivex::e2e {
namespace {

namespace fs = std::filesystem;

// Each test gathers named YAML documents, has CheckWithAjv judge them all in one node process,
// then looks each verdict up by its document's name. YAML is first decoded with the program's own
// decoder, so the validator sees the values that decoder produced. The two names below are the
// keys under which the request carries the JSON Schemas, and a document picks its schema by one of
// them. Verdicts sit in a map, so names must be unique within one call.
constexpr std::string_view kNodeModules = PLIVEX_SOURCE_DIR "/tests/node/node_modules";
constexpr std::string_view kSchemaFile = "schema";
constexpr std::string_view kConfigFile = "config";

// The YAML document as the JSON an editor's YAML support checks.
nlohmann::json YamlToJson(const std::string& text) {
  yaml::Value value;
  Status decoded = yaml::Decode(text, value);
  // The message after << is evaluated only when the check fails, so error() is not called on a
  // successful decode.
  EXPECT_TRUE(decoded.has_value()) << decoded.error().message();
  Result<json::Value> as_json = yaml::ToJson(value);
  EXPECT_TRUE(as_json.has_value());
  // EXPECT records a failure but does not stop the function, so this return keeps the empty result
  // from being dereferenced below. The document goes on as JSON null in a test that has already
  // failed.
  if (!as_json) return nullptr;
  return nlohmann::json::parse(*json::Encode(*as_json));
}

// The name is the key of the verdict and the label in failure traces. The view in schema is never
// copied into a string here, so it must point at text that outlives the document, as the two
// constants do.
struct Document {
  std::string name;
  std::string_view schema;  // kSchemaFile or kConfigFile
  std::string yaml;
};

struct CheckResult {
  nlohmann::json schemas;
  std::map<std::string, std::pair<bool, std::string>> documents;  // name → valid, errors
};

// ASSERT macros need a function returning void, so failures here are recorded with EXPECT and
// followed by an early return of a result with no documents.
CheckResult CheckWithAjv(const std::vector<Document>& documents) {
  nlohmann::json request;
  request["schemas"][std::string(kSchemaFile)] =
      nlohmann::json::parse(testing::ReadFile(PLIVEX_SOURCE_DIR "/assets/jsonschema/plivex-schema.json"));
  request["schemas"][std::string(kConfigFile)] =
      nlohmann::json::parse(testing::ReadFile(PLIVEX_SOURCE_DIR "/assets/jsonschema/plivex-config-schema.json"));
  // Set explicitly so that an empty list is sent as [] and not as null.
  request["documents"] = nlohmann::json::array();
  for (const Document& doc : documents) {
    // nlohmann turns a braced list whose items are all pairs starting with a string into an
    // object, so this appends one object with three keys.
    request["documents"].push_back({{"name", doc.name}, {"schema", doc.schema}, {"data", YamlToJson(doc.yaml)}});
  }
  testing::TempDir dir;
  dir.Write({{"request.json", request.dump()}});
  Result<std::string> node = LookPath("node");
  EXPECT_TRUE(node.has_value()) << "node is installed by scripts/install-deps.sh";
  if (!node) return {};
  RunResult run = testing::RunProgram(
      *node, {.args = {PLIVEX_TESTDATA "/json_schema_check.js", std::string(kNodeModules), dir.Join("request.json")}});
  EXPECT_EQ(run.status, 0) << run.err;
  CheckResult result;
  // The output is parsed only after a zero exit, since parse throws on text that is not JSON.
  if (run.status != 0) return result;
  const nlohmann::json answer = nlohmann::json::parse(run.out);
  result.schemas = answer["schemas"];
  for (const nlohmann::json& doc : answer["documents"]) {
    result.documents[doc["name"]] = {doc["valid"].get<bool>(), doc["errors"].get<std::string>()};
  }
  return result;
}

// Names are paths relative to the examples folder, such as blog/schemas/Post.yaml, so files of the
// same name in two examples keep separate verdicts.
std::vector<Document> ExampleDocuments(std::string_view example) {
  std::vector<Document> docs;
  const std::string root = std::string(PLIVEX_SOURCE_DIR "/examples/") + std::string(example);
  docs.push_back({std::string(example) + "/plivex.yaml", kConfigFile, testing::ReadFile(root + "/plivex.yaml")});
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root + "/schemas")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".yaml") continue;
    docs.push_back({fs::relative(entry.path(), PLIVEX_SOURCE_DIR "/examples").string(), kSchemaFile,
                    testing::ReadFile(entry.path().string())});
  }
  return docs;
}

TEST(JsonSchemas, ShippedAndWrittenFilesValidate) {
  std::vector<Document> docs = ExampleDocuments("blog");
  std::vector<Document> demo = ExampleDocuments("demo");
  docs.insert(docs.end(), demo.begin(), demo.end());

  Project project({});
  ASSERT_EQ(project.Run({"init"}).status, 0);
  // The order matters: fields are added to BlogPost and refer to OrderStatus, so both are created
  // first. No command here adds User, so init has to provide it. Values such as yes, null, 1e3 and
  // ": x" are ones YAML can read as something other than plain text when written without quotes.
  const std::vector<std::vector<std::string>> adds = {
      {"add", "schema", "blog-post", "--group", "blog", "--soft-delete", "--no-timestamps", "--id-type", "Uuid",
       "--table-name", "posts_v2"},
      {"add", "schema", "yes", "--id-type", "Int"},
      {"add", "enum", "order-status", "new, yes ,null,1e3"},
      {"add", "field", "BlogPost", "title", "String", "--length", "200", "--default", ": x", "--unique"},
      {"add", "field", "BlogPost", "status", "EnumRef", "--enum", "OrderStatus", "--nullable"},
      {"add", "field", "BlogPost", "kind", "Enum", "--enum", "a, b"},
      {"add", "field", "BlogPost", "price", "Decimal", "--precision", "8", "--scale", "2", "--unsigned"},
      {"add", "field", "BlogPost", "author", "Association", "--relation", "ManyToOne", "--target", "User",
       "--on-delete", "SET NULL"},
      {"add", "field", "User", "nickname", "String", "--default", "yes"},
  };
  for (const std::vector<std::string>& args : adds) {
    RunResult run = project.Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // The files are read after the last add, so each is checked in its final state. The init/ prefix
  // keeps these names apart from those of the examples.
  for (const auto& [path, content] : project.Files()) {
    if (path == "plivex.yaml") docs.push_back({"init/" + path, kConfigFile, content});
    if (path.starts_with("schemas/")) docs.push_back({"init/" + path, kSchemaFile, content});
  }

  CheckResult result = CheckWithAjv(docs);
  for (std::string_view name : {kSchemaFile, kConfigFile}) {
    SCOPED_TRACE(name);
    const nlohmann::json& schema = result.schemas[std::string(name)];
    EXPECT_TRUE(schema["draft07"].get<bool>()) << schema["metaErrors"];
    // A schema can satisfy the draft-07 meta-schema and still not compile, for instance through a
    // reference that leads nowhere, hence a check of its own.
    EXPECT_TRUE(schema["compileError"].is_null()) << schema["compileError"];
  }
  for (const Document& doc : docs) {
    SCOPED_TRACE(doc.name);
    ASSERT_TRUE(result.documents.contains(doc.name));
    EXPECT_TRUE(result.documents[doc.name].first) << result.documents[doc.name].second;
  }
}

TEST(JsonSchemas, InvalidFilesAreRejectedByTheSchemaAndTheReader) {
  // Each text must still be well-formed YAML, because YamlToJson expects it to decode. Keep one
  // mistake to a row: the checks see only that a file is refused, not why. The spelling lenght is
  // the mistake its row tests.
  const std::vector<Document> docs = {
      {"top-level name", kSchemaFile, "name: User\nproperties: {}\n"},
      {"unknown top-level key", kSchemaFile, "tableName: users\n"},
      {"unknown option", kSchemaFile, "options:\n  softdelete: true\n"},
      {"unknown property key", kSchemaFile, "properties:\n  title:\n    type: String\n    lenght: 10\n"},
      {"service true", kSchemaFile, "options:\n  service: true\n"},
      {"unknown service key", kSchemaFile, "options:\n  service:\n    search: [a]\n"},
      {"display name as a list", kSchemaFile, "displayName: [a, b]\n"},
      {"permit and forbid", kSchemaFile, "policies:\n  - permit: [view]\n    forbid: [edit]\n"},
      {"policy without effect", kSchemaFile, "policies:\n  - allow: [view]\n"},
      {"priority as text", kSchemaFile, "kind: partial\ntarget: User\npriority: high\n"},
      {"timestamps as text", kSchemaFile, "options:\n  timestamps: sometimes\n"},
      {"enum value as a list", kSchemaFile, "kind: enum\nvalues:\n  - [a]\n"},
      {"id as a list", kSchemaFile, "options:\n  id: [Uuid]\n"},
      {"length as text", kSchemaFile, "properties:\n  n:\n    type: String\n    length: ten\n"},
      {"enum as a mapping", kSchemaFile, "properties:\n  s:\n    type: Enum\n    enum: {a: 1}\n"},
      {"unknown configuration key", kConfigFile, "schemaDir: ./schemas\n"},
      {"unknown connection key", kConfigFile, "connections:\n  default:\n    driver: mysql\n    migration: []\n"},
      {"locales as text", kConfigFile, "locale:\n  locales: {ja: 1}\n"},
      {"unknown workflow key", kConfigFile, "workflow:\n  backend: local\n  plans: x\n"},
      {"unknown Laravel key", kConfigFile, "codegen:\n  laravel:\n    enabled: true\n"},
      {"audit log as text", kConfigFile, "audit:\n  log: maybe\n"},
      {"unknown file key", kConfigFile, "file:\n  tempTTL: 1h\n"},
      {"verbose as text", kConfigFile, "verbose: loud\n"},
      {"connections as a list", kConfigFile, "connections: [default]\n"},
  };
  CheckResult result = CheckWithAjv(docs);
  testing::TempDir dir;
  for (const Document& doc : docs) {
    SCOPED_TRACE(doc.name);
    // Without this check, operator[] below would insert a missing name with the verdict false,
    // which would pass for a rejection.
    ASSERT_TRUE(result.documents.contains(doc.name));
    EXPECT_FALSE(result.documents[doc.name].first) << "the JSON Schema accepts it";
    if (doc.schema == kSchemaFile) {
      EXPECT_FALSE(schema::DecodeSchema(doc.yaml).has_value()) << "the schema reader accepts it";
    } else {
      // The schema reader takes text but config::Load takes a path, so the row goes to disk first.
      // Every configuration row uses the same file name, so it must be loaded before the next row
      // is written.
      dir.Write({{"plivex.yaml", doc.yaml}});
      EXPECT_FALSE(config::Load(dir.Join("plivex.yaml")).has_value()) << "the configuration reader accepts it";
    }
  }
}

}  // namespace
}  // namespace plivex::e2e
