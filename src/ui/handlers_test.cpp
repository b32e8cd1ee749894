// The API's handlers called in the test's own process, as the server routes
// them, with no HTTP and no change of working directory: the project lives
// in a temporary directory the service is pointed at.

#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "project/load.h"
#include "project/service/service.h"
#include "testing/testing.h"
#include "ui/messages.h"
#include "ui/server.h"

namespace plivex::ui {
namespace {

using plivex::testing::TempDir;

// A small project with one schema at the top and one in the group blog, whose association points
// at the first. The group is taken from the directory, as the schema text names none.
const plivex::testing::FileTree kInProcessProject = {
    {"plivex.yaml", "schemasDir: ./schemas\nconnections:\n  main:\n    driver: sqlite\n"},
    {"schemas/User.yaml", "properties:\n  name:\n    type: String\n"},
    {"schemas/blog/Post.yaml",
     "properties:\n  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n"},
};

// The API over a project directory.
class InProcessApi {
 public:
  // Sets up the context as the handlers need it. The config and its path are filled in first
  // because the service's options are read from them.
  explicit InProcessApi(const TempDir& dir) {
    Result<config::PlivexConfig> config = project::LoadConfig(dir.Join("plivex.yaml"));
    EXPECT_TRUE(config.has_value()) << (config ? "" : config.error().message());
    // A config that fails to load is reported above and replaced by an empty one, so the
    // constructor can finish and the test goes on to fail by its answers.
    context_.config = config ? std::move(*config) : config::PlivexConfig{};
    context_.config_path = dir.Join("plivex.yaml");
    service_ = std::make_unique<project::ProjectService>(project::ServiceOptions{
        .config = context_.config, .config_path = context_.config_path, .root = dir.path()});
    // The context only borrows the service. service_ owns it and has to live as long as calls are
    // made through the context.
    context_.project = service_.get();
  }

  // Sends one request through the route table. Dispatch returns nothing when no route matches,
  // which fails the test here, and a default response is returned so the caller has something to
  // compare.
  ApiResponse Call(std::string_view method, std::string_view target, std::string body = "") const {
    std::optional<ApiResponse> response = Dispatch(routes_, context_, method, target, std::move(body));
    EXPECT_TRUE(response.has_value()) << method << " " << target << " has no route";
    return response.value_or(ApiResponse{});
  }

 private:
  RouteTable routes_ = ApiRoutes();
  ServerContext context_;
  std::unique_ptr<project::ProjectService> service_;
};

// One request and the answer expected for it.
struct InProcessCall {
  std::string method;
  std::string target;
  std::string body;
  int status;
  std::string answer;  // without the line break
};

// Makes the calls in the order given against one API, so a call sees what the earlier ones
// created, replaced or deleted. Each answer has to be JSON and end in one line break, which is
// added here so the tables can leave it out.
void ExpectCalls(const InProcessApi& api, std::span<const InProcessCall> exchanges) {
  for (const InProcessCall& c : exchanges) {
    // Names the request in the failure message, since the checks below share their lines between
    // all the calls.
    SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
    const ApiResponse response = api.Call(c.method, c.target, c.body);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.content_type, "application/json");
    EXPECT_EQ(response.body, c.answer + "\n");
  }
}

// Walks one project through the whole life of its schemas: read, create, replace and delete, with
// the refusals in between.
TEST(Handlers, AnswerEverySchemaRequestInProcess) {
  TempDir dir;
  dir.Write(kInProcessProject);
  const InProcessApi api(dir);
  // Answers to writes give the file's path under the temporary directory, so the expected text has
  // to be put together at run time.
  const std::string schemas = dir.Join("schemas");
  // The order of the entries matters. Tag is created, refused with 409 the second time, deleted
  // and then not found. The second PUT to User is refused because a partial schema needs a target,
  // and the later GET shows the text of the first PUT, so a refused replacement leaves the file
  // alone. The name in "..%2FUser" is decoded only after the path is matched, so it reaches the
  // name check as "../User" and gives 400, not a missing route.
  const InProcessCall cases[] = {
      {"GET", "/api/config", "", 200, R"({"schemasDir":"./schemas","driver":"sqlite"})"},
      {"GET", "/api/schemas", "", 200,
       R"([{"name":"User","kind":"object","group":"","table":"users","propertyCount":1,"associationCount":0,)"
       R"("valueCount":0,"filePath":"User.yaml"},{"name":"Post","kind":"object","group":"blog","table":"posts",)"
       R"("propertyCount":1,"associationCount":1,"valueCount":0,"filePath":"blog/Post.yaml"}])"},
      {"GET", "/api/schemas/User", "", 200,
       R"({"name":"User","kind":"object","group":"","table":"users","propertyCount":1,"associationCount":0,)"
       R"("valueCount":0,"filePath":"User.yaml","definition":{"properties":{"name":{"type":"String"}}},)"
       R"("rawYaml":"properties:\n  name:\n    type: String\n","propertyOrder":["name"]})"},
      {"GET", "/api/schemas/Nope", "", 404, R"({"error":"schema \"Nope\" not found"})"},
      {"POST", "/api/schemas", R"({"name":"tag","group":"blog"})", 201,
       R"({"filePath":")" + schemas + R"(/blog/Tag.yaml","name":"Tag"})"},
      {"POST", "/api/schemas", R"({"name":"tag","group":"blog"})", 409, R"({"error":"schema \"Tag\" already exists"})"},
      {"POST", "/api/schemas", R"({"name":5})", 400,
       R"({"error":"invalid JSON: json: cannot unmarshal number into field name of type string"})"},
      {"POST", "/api/schemas", R"({"name":"x","group":[1]})", 400,
       R"({"error":"invalid JSON: json: cannot unmarshal array into field group of type string"})"},
      {"POST", "/api/schemas", "[1]", 400, R"({"error":"invalid JSON: json: cannot unmarshal array into an object"})"},
      {"POST", "/api/schemas", R"({"name":null})", 400, R"({"error":"name is required"})"},
      {"POST", "/api/schemas", R"({"name":"Kind","definition":{"kind":"enum","values":[{"value":"a"}]}})", 201,
       R"({"filePath":")" + schemas + R"(/Kind.yaml","name":"Kind"})"},
      {"PUT", "/api/schemas/User", R"({"rawYaml":"properties: {}\n"})", 200,
       R"({"filePath":")" + schemas + R"(/User.yaml","name":"User"})"},
      {"PUT", "/api/schemas/User", R"({"rawYaml":"kind: partial\n"})", 400,
       R"({"error":"partial/extend schema \"User\" has no target"})"},
      {"PUT", "/api/schemas/Nope", R"({"rawYaml":"properties: {}\n"})", 404, R"({"error":"schema \"Nope\" not found"})"},
      {"PUT", "/api/schemas/..%2FUser", R"({"rawYaml":"properties: {}\n"})", 400,
       R"({"error":"invalid schema name \"../User\""})"},
      {"GET", "/api/schemas/User", "", 200,
       R"({"name":"User","kind":"object","group":"","table":"users","propertyCount":0,"associationCount":0,)"
       R"("valueCount":0,"filePath":"User.yaml","definition":{},"rawYaml":"properties: {}\n"})"},
      {"DELETE", "/api/schemas/Tag", "", 200, R"({"deleted":"Tag"})"},
      {"DELETE", "/api/schemas/Tag", "", 404, R"({"error":"schema \"Tag\" not found"})"},
      {"GET", "/api/schemas/%zz", "", 400, R"({"error":"invalid URL escape \"%zz\""})"},
  };
  ExpectCalls(api, cases);
  // The request sent a definition and no raw text, so this is the YAML built from it, with a
  // display name that the request did not hold.
  EXPECT_EQ(dir.Read("schemas/Kind.yaml"), "kind: enum\ndisplayName: Kind\n\nvalues:\n  - value: a\n");
  // DELETE removed the file itself and not only the entry in the loaded project.
  EXPECT_FALSE(dir.Exists("schemas/blog/Tag.yaml"));
}

// Answers for the schema list and the diagram are kept between requests, so each is asked for
// before the files change and again after. A kept text that outlived the change would still show
// Post.
TEST(Handlers, SeeFilesChangedOnDiskAtTheNextRequest) {
  TempDir dir;
  dir.Write(kInProcessProject);
  const InProcessApi api(dir);
  // Returns the whole body of the diagram, fetched anew at each call, and not a list of names.
  const auto names = [&] { return api.Call("GET", "/api/er").body; };
  const std::string before = names();
  EXPECT_NE(before.find(R"("id":"Post")"), std::string::npos);
  EXPECT_NE(api.Call("GET", "/api/schemas").body.find(R"("name":"Post")"), std::string::npos);
  // The rest of the test depends on the file being gone, so a failed removal ends it here.
  ASSERT_EQ(std::remove(dir.Join("schemas/blog/Post.yaml").c_str()), 0);
  dir.Write({{"schemas/Note.yaml", "properties:\n  body:\n    type: Text\n"}});
  EXPECT_EQ(api.Call("GET", "/api/schemas").body,
            R"([{"name":"Note","kind":"object","group":"","table":"notes","propertyCount":1,"associationCount":0,)"
            R"("valueCount":0,"filePath":"Note.yaml"},{"name":"User","kind":"object","group":"","table":"users",)"
            R"("propertyCount":1,"associationCount":0,"valueCount":0,"filePath":"User.yaml"}])"
            "\n");
  // With Post gone no association is left, so the edges are null as well.
  EXPECT_EQ(names(),
            R"({"nodes":[{"id":"Note","name":"Note","kind":"object","group":"","tableName":"notes","properties":)"
            R"([{"name":"body","type":"Text"}]},{"id":"User","name":"User","kind":"object","group":"",)"
            R"("tableName":"users","properties":[{"name":"name","type":"String"}]}],"edges":null})"
            "\n");
  // Once the server has stopped looking at the files (nothing changed
  // between these requests), a file renamed and rewritten is still seen.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(api.Call("GET", "/api/schemas/User").status, 200);
  // The rename takes away one schema and adds another while the number of files stays the same,
  // and the write then gives the new file other content.
  ASSERT_EQ(std::rename(dir.Join("schemas/User.yaml").c_str(), dir.Join("schemas/Member.yaml").c_str()), 0);
  dir.Write({{"schemas/Member.yaml", "properties:\n  nick:\n    type: String\n"}});
  // The old name has to disappear as well as the new one appear, or the service would be answering
  // from the state it held before.
  EXPECT_EQ(api.Call("GET", "/api/schemas/User").status, 404);
  const ApiResponse member = api.Call("GET", "/api/schemas/Member");
  EXPECT_EQ(member.status, 200);
  // In a raw literal \n is a backslash and an n, which is how a line break looks inside the JSON
  // string.
  EXPECT_NE(member.body.find(R"("rawYaml":"properties:\n  nick:\n    type: String\n")"), std::string::npos) << member.body;
}

// One schema that does not parse fails the load of the whole project, even for a request about
// User, which is sound. Reads answer 500, while writes put "loading schemas: " before the message
// and answer 404 for PUT and DELETE and 409 for POST. Snapshot and history answer 200 with nothing
// in them, so they do not depend on the schemas loading.
TEST(Handlers, AnswerAProjectThatDoesNotLoadByWhatWasAsked) {
  TempDir dir;
  dir.Write(kInProcessProject);
  dir.Write({{"schemas/Broken.yaml", "nosuch: 1\n"}});
  const InProcessApi api(dir);
  // The second part is a raw literal, so its \" stays a backslash and a quote, as the message
  // reads once escaped in JSON. The path comes from the temporary directory.
  const std::string error = "loading main schemas: loading schema " + dir.Join("schemas/Broken.yaml") +
                            R"(: parsing YAML: line 1: unknown field \"nosuch\" in SchemaDefinition)";
  const InProcessCall cases[] = {
      {"GET", "/api/schemas", "", 500, R"({"error":")" + error + "\"}"},
      {"GET", "/api/schemas/User", "", 500, R"({"error":")" + error + "\"}"},
      {"GET", "/api/er/User", "", 500, R"({"error":")" + error + "\"}"},
      {"PUT", "/api/schemas/User", R"({"rawYaml":"properties: {}\n"})", 404,
       R"({"error":"loading schemas: )" + error + "\"}"},
      {"DELETE", "/api/schemas/User", "", 404, R"({"error":"loading schemas: )" + error + "\"}"},
      {"POST", "/api/schemas", R"({"name":"Fresh"})", 409, R"({"error":"loading schemas: )" + error + "\"}"},
      {"GET", "/api/snapshot", "", 200, "null"},
      {"GET", "/api/history", "", 200, "[]"},
      {"GET", "/api/history/User", "", 200, "[]"},
  };
  ExpectCalls(api, cases);
  // The refused create must not have left a file behind.
  EXPECT_FALSE(dir.Exists("schemas/Fresh.yaml"));
}

// The context is given no database registry, so this shows which routes can do without one.
// Connections are listed from the config as not connected, and ping answers 200 with ok set to
// false, while connect and tables fail with 500.
TEST(Handlers, DatabaseRoutesWithoutARegistry) {
  TempDir dir;
  dir.Write(kInProcessProject);
  const InProcessApi api(dir);
  // The connection's name is checked before the registry: the unknown "other" gives 404 where
  // "main" gives 500. Credentials have to be strings, so a number for port and a null for pass are
  // both refused. Keys match in any case, as HOST and Pass show, and reading the credentials back
  // leaves the password out.
  const InProcessCall cases[] = {
      {"GET", "/api/db/connections", "", 200, R"([{"name":"main","driver":"sqlite","connected":false}])"},
      {"POST", "/api/db/connections/main/connect", "", 500, R"({"error":"database manager not initialized"})"},
      {"POST", "/api/db/connections/other/connect", "", 404, R"({"error":"connection not found"})"},
      {"GET", "/api/db/connections/main/ping", "", 200,
       R"({"error":"database manager not initialized","ok":false})"},
      {"GET", "/api/db/main/tables", "", 500, R"({"error":"database manager not initialized"})"},
      {"POST", "/api/db/connections/main/credentials", R"({"HOST":"db","port":5})", 400,
       R"({"error":"invalid request body"})"},
      {"POST", "/api/db/connections/main/credentials", R"({"HOST":"db","pass":null})", 400,
       R"({"error":"invalid request body"})"},
      {"POST", "/api/db/connections/main/credentials", R"({"HOST":"db","Pass":"s","port":"1"})", 200,
       R"({"saved":true})"},
      {"GET", "/api/db/connections/main/credentials", "", 200,
       R"({"host":"db","port":"1","user":"","dbname":""})"},
  };
  ExpectCalls(api, cases);
}

// A handler's error answered through Answering: the status comes from the
// outermost kind in the chain that is not kOther, the message as it reads.
TEST(StatusOf, OneStatusPerKindFoundThroughWraps) {
  // Shared by several cases below, so the same inner error is seen bare, wrapped, under another
  // kind and as internal.
  const Error invalid("bad name", ErrorKind::kInvalid);
  struct Case {
    std::string_view name;
    Error error;
    int status;
  };
  // "wrapped invalid" has two wraps that name no kind, so the search passes them and finds
  // kInvalid, giving 400. In "outer kind wins" the wrap names kConflict, which is met first and
  // gives 409 though the cause is invalid. A timeout has a kind but no status of its own and falls
  // to 500.
  const Case cases[] = {
      {"invalid", invalid, 400},
      {"not found", Error("gone", ErrorKind::kNotFound), 404},
      {"exists", Error("there", ErrorKind::kExists), 409},
      {"conflict", Error("stuck", ErrorKind::kConflict), 409},
      {"other", Error("broke"), 500},
      {"timeout", Error("late", ErrorKind::kTimeout), 500},
      {"wrapped invalid", Error::Wrap("saving schema", Error::Wrap("reading", invalid)), 400},
      {"wrapped not found", Error::WithCause("no such table: gone", Error("gone", ErrorKind::kNotFound)), 404},
      {"outer kind wins", Error::Wrap("loading project", invalid, ErrorKind::kConflict), 409},
      {"internal keeps its cause", Error::Internal(invalid), 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler ignores its context and request, so empty ones are enough for the call below.
    const ApiHandler handler = Answering([&](const ServerContext&, const ApiRequest&) -> Result<ApiAnswer> {
      return Fail(c.error);
    });
    ApiResponse response;
    handler(ServerContext{}, ApiRequest{}, response);
    EXPECT_EQ(response.status, c.status);
    // The message is put between the quotes unescaped, which works because none of the messages
    // above holds a character that JSON escapes.
    EXPECT_EQ(response.body, R"({"error":")" + c.error.message() + "\"}\n");
  }
  // An internal error hides the kind from the status only: the cause's kind can still be found in
  // the chain, and the message stays that of the cause with nothing put before it.
  EXPECT_TRUE(Error::Internal(invalid).Is(ErrorKind::kInvalid));
  EXPECT_EQ(Error::Internal(invalid).message(), "bad name");
}

}  // namespace
}  // namespace plivex::ui
