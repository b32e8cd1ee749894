// The server as the page and other clients meet it: a real server on a free
// port in a fixture project, spoken to over HTTP.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <latch>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "db/credentials.h"
#include "json/decode.h"
#include "testing/testing.h"
#include "ui/test_server.h"

namespace plivex::ui {
namespace {

using plivex::testing::TempDir;

// Each test writes this tree into its own temporary directory, so edits by one test do not reach
// another. The padded .gitignore line with its carriage return must still count as naming the
// credentials file. Person sets its own table name, and Post and Comment lie in a subdirectory
// without naming a group themselves.
const plivex::testing::FileTree kProject = {
    {"plivex.yaml",
     "schemasDir: ./schemas\n"
     "connections:\n"
     "  main:\n"
     "    driver: pgsql\n"
     "  zeta:\n"
     "    driver: sqlite\n"
     "locale:\n"
     "  locales: [en, ja]\n"
     "  defaultLocale: en\n"},
    {".gitignore", "node_modules\n  .env.plivex \r\n"},
    {"schemas/User.yaml",
     "displayName: User\n"
     "properties:\n"
     "  name:\n"
     "    type: String\n"
     "  email:\n"
     "    type: Email\n"
     "    unique: true\n"
     "  posts:\n"
     "    type: Association\n"
     "    relation: OneToMany\n"
     "    target: Post\n"
     "    mappedBy: author\n"},
    {"schemas/Person.yaml", "options:\n  tableName: people\nproperties: {}\n"},
    {"schemas/Status.yaml", "kind: enum\nvalues: [draft, published]\n"},
    {"schemas/blog/Post.yaml",
     "properties:\n"
     "  title:\n"
     "    type: String\n"
     "  author:\n"
     "    type: Association\n"
     "    relation: ManyToOne\n"
     "    target: User\n"},
    {"schemas/blog/Comment.yaml", "properties:\n  body:\n    type: Text\n    nullable: true\n"},
};

// One request and the whole answer expected.
struct Exchange {
  std::string method;
  std::string target;
  std::string body;
  int status;
  std::string answer;  // the body without its line break; "" for any
};

// The text goes in as it stands, with no JSON escaping, so callers must pass quotes and
// backslashes already escaped, as in \"Nope\" within a raw string.
std::string ErrorAnswer(const std::string& text) { return R"({"error":")" + text + "\"}"; }

// Sends the exchanges in array order to one server, so a later one sees the files an earlier one
// changed. A mismatch does not stop the rest. The expected answer is compared with a line break
// added, and an empty one leaves the body unchecked.
void ExpectExchanges(const TestServer& server, std::span<const Exchange> exchanges) {
  for (const Exchange& c : exchanges) {
    SCOPED_TRACE(c.method + " " + c.target + " " + c.body);
    const Reply reply = server.Send(c.method, c.target, c.body);
    EXPECT_EQ(reply.status, c.status);
    if (!c.answer.empty()) {
      EXPECT_EQ(reply.body, c.answer + "\n");
    }
  }
}

// The list puts schemas without a group first, by name, then those of blog. Table names come from
// tableName for Person ("people"), from the schema name for User ("users"), and are "-" for an
// enum. User counts 3 properties, of which 1 is an association.
TEST(Server, SettingsAndSchemaListAnswerExactly) {
  TempDir project;
  project.Write(kProject);
  TestServer server(project.path());

  Reply config = server.Get("/api/config");
  EXPECT_EQ(config.status, 200);
  EXPECT_EQ(config.content_type, "application/json");
  // The driver answered is that of the connection main, pgsql, not the sqlite of zeta.
  EXPECT_EQ(config.body, R"({"schemasDir":"./schemas","locales":["en","ja"],"defaultLocale":"en","driver":"pgsql"})" "\n");

  Reply list = server.Get("/api/schemas");
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body,
            "["
            R"({"name":"Person","kind":"object","group":"","table":"people","propertyCount":0,"associationCount":0,"valueCount":0,"filePath":"Person.yaml"},)"
            R"({"name":"Status","kind":"enum","group":"","table":"-","propertyCount":0,"associationCount":0,"valueCount":2,"filePath":"Status.yaml"},)"
            R"({"name":"User","kind":"object","group":"","table":"users","propertyCount":3,"associationCount":1,"valueCount":0,"filePath":"User.yaml"},)"
            R"({"name":"Comment","kind":"object","group":"blog","table":"comments","propertyCount":1,"associationCount":0,"valueCount":0,"filePath":"blog/Comment.yaml"},)"
            R"({"name":"Post","kind":"object","group":"blog","table":"posts","propertyCount":2,"associationCount":1,"valueCount":0,"filePath":"blog/Post.yaml"})"
            "]\n");
}

TEST(Server, SettingsLeaveOutWhatTheConfigurationLacks) {
  TempDir project;
  // The .keep file makes the schemas directory exist without any schema in it, so the list is
  // empty instead of failing to load.
  project.Write({{"plivex.yaml", "schemasDir: ./schemas\n"}, {"schemas/.keep", ""}});
  TestServer server(project.path());
  // Missing settings are left out as keys, not sent as empty strings or null.
  EXPECT_EQ(server.Get("/api/config").body, R"({"schemasDir":"./schemas"})" "\n");
  EXPECT_EQ(server.Get("/api/schemas").body, "[]\n");
}

TEST(Server, OneSchemaComesWithDefinitionTextAndOrder) {
  TempDir project;
  project.Write(kProject);
  TestServer server(project.path());

  Reply post = server.Get("/api/schemas/Post");
  EXPECT_EQ(post.status, 200);
  // The definition lists author before title, while the file has title first. That is why
  // propertyOrder is sent separately: it holds the file's order. The group "blog" comes from the
  // directory, as the file's text has no group line.
  EXPECT_EQ(post.body,
            R"({"name":"Post","kind":"object","group":"blog","table":"posts","propertyCount":2,"associationCount":1,)"
            R"("valueCount":0,"filePath":"blog/Post.yaml","definition":{"group":"blog","properties":{"author":)"
            R"({"type":"Association","relation":"ManyToOne","target":"User"},"title":{"type":"String"}}},)"
            R"("rawYaml":"properties:\n  title:\n    type: String\n  author:\n    type: Association\n)"
            R"(    relation: ManyToOne\n    target: User\n","propertyOrder":["title","author"]})"
            "\n");

  Reply missing = server.Get("/api/schemas/Nope");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":"schema \"Nope\" not found"})" "\n");
}

// The Content-Length of a HEAD answer must be the size of the body GET would send, although no
// body follows.
TEST(Server, HeadAnswersLikeGetWithoutABody) {
  TempDir project;
  project.Write(kProject);
  TestServer server(project.path());
  const Reply get = server.Get("/api/config");
  const Reply head = server.Send("HEAD", "/api/config");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.content_type, "application/json");
  EXPECT_EQ(head.Header("Content-Length"), std::to_string(get.body.size()));
}

TEST(Server, EverythingElseIsTheApplication) {
  TempDir project;
  project.Write(kProject);
  TestServer server(project.path());
  // The expected page is read from the test data, so the comparison is byte for byte with the file
  // on disk.
  const std::string page = plivex::testing::ReadFile(PLIVEX_TESTDATA "/dist/index.html");
  struct Case {
    std::string method;
    std::string target;
    std::string content_type;
    std::string body;
  };
  // A path or method the API does not route falls through to the application page with status 200,
  // not 404. This holds for unknown API paths, for a trailing slash as in /api/schemas/, and for a
  // PATCH on a known path. The precompressed app.js.br is not served under its own name either:
  // asking for it gives the page.
  const Case cases[] = {
      {"GET", "/", "text/html; charset=utf-8", page},
      {"GET", "/index.html", "text/html; charset=utf-8", page},
      {"GET", "/schemas/User/edit", "text/html; charset=utf-8", page},
      {"GET", "/assets/app.js", "text/javascript; charset=utf-8", "console.log(\"app\");\n"},
      {"GET", "/assets/app.css", "text/css; charset=utf-8", "#root{margin:0}\n"},
      {"GET", "/assets/", "text/html; charset=utf-8", page},
      {"GET", "/assets", "text/html; charset=utf-8", page},
      {"GET", "/assets/app.js.br", "text/html; charset=utf-8", page},
      {"GET", "/api/nosuch", "text/html; charset=utf-8", page},
      {"GET", "/api/schemas/", "text/html; charset=utf-8", page},
      {"GET", "/api/schemas/User/extra", "text/html; charset=utf-8", page},
      {"GET", "/api/db/connections/main/nosuch", "text/html; charset=utf-8", page},
      {"PATCH", "/api/schemas", "text/html; charset=utf-8", page},
      {"POST", "/api/config", "text/html; charset=utf-8", page},
      {"DELETE", "/api/er", "text/html; charset=utf-8", page},
      {"PUT", "/", "text/html; charset=utf-8", page},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const Reply reply = server.Send(c.method, c.target);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.content_type, c.content_type);
    EXPECT_EQ(reply.body, c.body);
  }
  const Reply head = server.Send("HEAD", "/assets/app.js");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
}

// A GET whose answer comes as it was sent, compressed or not.
Reply GetRaw(const TestServer& server, const std::string& target, const httplib::Headers& headers) {
  // The last argument keeps the client from decompressing, so that the body can be compared with
  // the bytes of the .br and .gz files.
  return server.Send("GET", target, "", headers, false);
}

TEST(Server, TheBundleGoesOutCompressedAsTheClientTakesIt) {
  TempDir project;
  project.Write(kProject);
  TestServer server(project.path());
  // The three forms of one script are read from disk: the plain file and the two compressed
  // siblings the server is expected to choose from.
  const std::string dist = PLIVEX_TESTDATA "/dist/";
  const std::string plain = plivex::testing::ReadFile(dist + "assets/app.js");
  const std::string brotli = plivex::testing::ReadFile(dist + "assets/app.js.br");
  const std::string gzip = plivex::testing::ReadFile(dist + "assets/app.js.gz");
  struct Case {
    std::string target;
    std::string accept;  // "-" for no Accept-Encoding header
    std::string encoding;
    std::string body;
  };
  // The highest weight wins and a missing weight counts as 1, so "br;q=0.5, gzip" gives gzip, and
  // "br;q=0.5, identity;q=0.8" gives the plain file. At equal weights brotli comes before gzip,
  // which is also what "*" gets. A weight of 0 rules a coding out. Names are matched without
  // regard to case, and x-gzip means gzip.
  const Case cases[] = {
      {"/assets/app.js", "-", "", plain},
      {"/assets/app.js", "gzip, deflate, br, zstd", "br", brotli},
      {"/assets/app.js", "gzip, deflate", "gzip", gzip},
      {"/assets/app.js", "BR", "br", brotli},
      {"/assets/app.js", "x-gzip", "gzip", gzip},
      {"/assets/app.js", "br;q=0, gzip", "gzip", gzip},
      {"/assets/app.js", "br;q=0.5, gzip", "gzip", gzip},
      {"/assets/app.js", "br;q=0.5, identity;q=0.8", "", plain},
      {"/assets/app.js", "gzip;q=0, br;q=0", "", plain},
      {"/assets/app.js", "deflate", "", plain},
      {"/assets/app.js", "*", "br", brotli},
      {"/assets/app.js", "*;q=0", "", plain},
      // Files the build left uncompressed go out as they are.
      {"/assets/app.css", "gzip, br", "", "#root{margin:0}\n"},
  };
  std::set<std::string> tags;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + c.accept);
    httplib::Headers headers;
    if (c.accept != "-") headers.emplace("Accept-Encoding", c.accept);
    const Reply reply = GetRaw(server, c.target, headers);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Encoding"), c.encoding);
    EXPECT_EQ(reply.body, c.body);
    // The length must be that of the bytes sent, the compressed ones where a coding was chosen, or
    // the client would misread the end of the body.
    EXPECT_EQ(reply.Header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(reply.Header("Vary"), "Origin, Accept-Encoding");
    EXPECT_EQ(reply.Header("Cache-Control"), "no-cache");
    // Twelve cases ask for app.js, yet the set must end with three tags: brotli, gzip and plain. A
    // tag that changed between two requests for the same coding would make it larger. The
    // stylesheet is left out because its own tag would add a fourth.
    if (c.target == "/assets/app.js") tags.insert(reply.Header("ETag"));
  }
  // One tag for each coding, so no cache takes one for another.
  EXPECT_EQ(tags.size(), 3u);
}

TEST(Server, AnUnchangedFileIsNotSentAgain) {
  TempDir project;
  project.Write(kProject);
  TestServer server(project.path());
  // Two tags of one file are taken, one for each form, so the cases below can offer a tag together
  // with the wrong coding.
  const std::string tag = GetRaw(server, "/assets/app.js", {{"Accept-Encoding", "br"}}).Header("ETag");
  const std::string plain_tag = GetRaw(server, "/assets/app.js", {}).Header("ETag");
  struct Case {
    std::string if_none_match;
    std::string accept;
    int status;
  };
  // If-None-Match is compared weakly, so a W/ prefix still matches, as does a tag further along a
  // list, or "*". The brotli tag sent by a client that takes gzip, or no coding, gets the full
  // file with 200, since its cached copy is in another form.
  const Case cases[] = {
      {tag, "br", 304},
      {"W/" + tag, "br", 304},
      {"\"other\", " + tag, "br", 304},
      {"*", "br", 304},
      {tag, "gzip", 200},
      {tag, "", 200},
      {plain_tag, "", 304},
      {"\"other\"", "br", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.if_none_match + " " + c.accept);
    const Reply reply = GetRaw(server, "/assets/app.js", {{"If-None-Match", c.if_none_match}, {"Accept-Encoding", c.accept}});
    EXPECT_EQ(reply.status, c.status);
    // A 304 has no body but must still carry the tag and Vary, which a cache uses to pick and keep
    // the right stored answer.
    if (c.status == 304) {
      EXPECT_EQ(reply.body, "");
      EXPECT_NE(reply.Header("ETag"), "");
      EXPECT_EQ(reply.Header("Vary"), "Origin, Accept-Encoding");
    }
  }
}

TEST(Server, LargeAnswersAreGzippedForClientsThatTakeIt) {
  TempDir project;
  project.Write(kProject);
  // Forty properties make the /api/er answer long enough to be worth compressing; the project's
  // own five schemas are not relied on for that.
  std::string wide = "properties:\n";
  for (int i = 0; i < 40; ++i) wide += "  field" + std::to_string(i) + ":\n    type: String\n";
  project.Write({{"schemas/Wide.yaml", wide}});
  TestServer server(project.path());
  // A fatal check of the precondition: if the answer were under 1024 bytes, the gzip case below
  // would say nothing about large answers.
  ASSERT_GE(server.Get("/api/er").body.size(), 1024u);
  struct Case {
    std::string target;
    std::string accept;
    std::string encoding;
  };
  // API answers are offered in gzip but not in brotli, so a client taking only br gets plain text.
  // The short /api/config answer stays plain even for a client that takes gzip. Vary is still
  // expected in each case, because the choice depends on the request.
  const Case cases[] = {
      {"/api/er", "gzip, deflate, br", "gzip"},
      {"/api/er", "br", ""},
      {"/api/er", "gzip;q=0", ""},
      {"/api/config", "gzip, deflate, br", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + c.accept);
    // The client decompresses, so the body reads as the plain answer.
    const Reply reply = server.Send("GET", c.target, "", {{"Accept-Encoding", c.accept}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Encoding"), c.encoding);
    EXPECT_EQ(reply.Header("Vary"), "Origin, Accept-Encoding");
    EXPECT_EQ(reply.content_type, "application/json");
    // The reference is fetched anew with a plain GET, so a decompressed answer must equal what a
    // client without special headers sees.
    EXPECT_EQ(reply.body, server.Get(c.target).body);
  }
}

TEST(Server, ForeignOriginsAndHostsAreRefused) {
  TempDir project;
  project.Write(kProject);
  TestServer server(project.path());
  // The server runs on a port chosen at run time, so accepted origins and hosts have to be built
  // from it.
  const std::string own = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string port = std::to_string(server.port());
  const std::string origin_refused = R"({"error":"forbidden: cross-origin requests are not accepted"})" "\n";
  const std::string host_refused = R"({"error":"forbidden: the Host header does not name this server"})" "\n";
  struct Case {
    std::string method;
    httplib::Headers headers;
    int status;
    std::string body;        // "*" for the settings answer
    std::string allow_origin;
  };
  const Case cases[] = {
      {"GET", {{"Origin", own}}, 200, "*", own},
      {"GET", {{"Origin", "http://localhost:" + port}}, 200, "*", "http://localhost:" + port},
      {"GET", {{"Origin", "http://[::1]:" + port}}, 200, "*", "http://[::1]:" + port},
      {"GET", {{"Origin", "http://evil.example"}}, 403, origin_refused, ""},
      {"GET", {{"Origin", "http://localhost:1"}}, 403, origin_refused, ""},
      {"GET", {{"Origin", "https://127.0.0.1:" + port}}, 403, origin_refused, ""},
      {"GET", {{"Origin", "null"}}, 403, origin_refused, ""},
      {"POST", {{"Origin", "http://evil.example"}}, 403, origin_refused, ""},
      {"GET", {{"Host", "evil.example:" + port}}, 403, host_refused, ""},
      {"GET", {{"Host", "127.0.0.1"}}, 403, host_refused, ""},
      {"GET", {{"Host", "127.0.0.1:1"}}, 403, host_refused, ""},
      {"GET", {{"Host", "localhost:" + port}}, 200, "*", ""},
      {"GET", {{"Host", "[::1]:" + port}}, 200, "*", ""},
      {"OPTIONS", {{"Origin", own}}, 200, "", own},
      {"OPTIONS", {}, 200, "", ""},
      {"OPTIONS", {{"Origin", "http://evil.example"}}, 403, origin_refused, ""},
  };
  // Taken once before the loop, this is what "*" in a case stands for.
  const std::string settings = server.Get("/api/config").body;
  for (const Case& c : cases) {
    // The label is the first header's value. The OPTIONS case without headers needs the check,
    // since begin() of an empty map must not be dereferenced.
    SCOPED_TRACE(c.method + " " + (c.headers.empty() ? "" : c.headers.begin()->second));
    // OPTIONS is sent to a path with no route and still gets 200 with an empty body, because
    // Handle answers it before looking up the route.
    const std::string target = c.method == "OPTIONS" ? "/api/nosuch" : "/api/config";
    const Reply reply = server.Send(c.method, target, c.method == "POST" ? "{}" : "", c.headers);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body == "*" ? settings : c.body);
    // An accepted origin is echoed exactly as sent, so localhost gets localhost back and not
    // 127.0.0.1. The allowed methods and headers are expected even on a 403.
    EXPECT_EQ(reply.Header("Access-Control-Allow-Origin"), c.allow_origin);
    EXPECT_EQ(reply.Header("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
    EXPECT_EQ(reply.Header("Access-Control-Allow-Headers"), "Content-Type");
  }
  EXPECT_FALSE(project.Exists("schemas/X.yaml"));
}

TEST(Server, OversizeBodiesAreRefusedAndTheServerGoesOn) {
  TempDir project;
  project.Write(kProject);
  // The limit is lowered to 1024 bytes, so the 2000 filler characters below are enough to exceed
  // it.
  TestServer server(project.path(), "plivex.yaml", {.max_body_bytes = 1024});
  const std::string big = R"({"name":"Big","rawYaml":")" + std::string(2000, 'x') + "\"}";
  const Reply reply = server.Send("POST", "/api/schemas", big);
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(reply.body, R"({"error":"request body too large"})" "\n");
  EXPECT_FALSE(project.Exists("schemas/Big.yaml"));
  // A further request must succeed, which shows that refusing a body does not leave the server
  // stuck.
  EXPECT_EQ(server.Get("/api/config").status, 200);
}

TEST(Server, TheDefaultBodyLimitIsEightMebibytes) {
  TempDir project;
  project.Write(kProject);
  TestServer server(project.path());
  // The body is 8388609 bytes, one more than 8 << 20. As it is nothing but spaces it is not valid
  // JSON either, so 413 in place of 400 shows that the size is judged first.
  const Reply reply = server.Send("PUT", "/api/schemas/User", std::string((8 << 20) + 1, ' '));
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(server.Get("/api/config").status, 200);
}

TEST(Server, NamesThatWouldLeaveTheSchemasDirectoryAreRefused) {
  TempDir outer;
  outer.Write(kProject);
  // The project lies one level down in a directory the test owns. From project/schemas, "../.."
  // leads to that outer directory, so a file that escaped would land where the test can look for
  // it. The outer directory holds a copy of the tree too, giving "../../plivex" a real file to
  // hit.
  const std::string root = outer.Join("project");
  plivex::testing::WriteTree(root, kProject);
  TestServer server(root);
  // An escaped slash does not split the path: "..%2F..%2Fplivex" reaches the schema route as one
  // name and is decoded to "../../plivex" before it is checked. A zero byte is shown as \x00 in
  // the message. The GET is a lookup by name, so there a name with ".." is merely not found and
  // gets 404.
  const Exchange cases[] = {
      {"POST", "/api/schemas", R"({"name":"Evil","group":"../.."})", 400,
       ErrorAnswer(R"(invalid group \"../..\": the file must lie inside the schemas directory)")},
      {"POST", "/api/schemas", R"({"name":"Evil","group":"blog/../../x"})", 400,
       ErrorAnswer(R"(invalid group \"blog/../../x\": the file must lie inside the schemas directory)")},
      {"POST", "/api/schemas", R"({"name":"Evil","group":")" + outer.path() + R"("})", 400,
       ErrorAnswer(R"(invalid group \")" + outer.path() + R"(\": the file must lie inside the schemas directory)")},
      {"POST", "/api/schemas", R"({"name":"Evil","group":"a\u0000b"})", 400,
       ErrorAnswer(R"(invalid group \"a\\x00b\": the file must lie inside the schemas directory)")},
      {"POST", "/api/schemas", R"({"name":"../../plivex"})", 400, ErrorAnswer(R"(invalid schema name \"../../plivex\")")},
      {"POST", "/api/schemas", R"({"name":"/etc/passwd"})", 400, ErrorAnswer(R"(invalid schema name \"/etc/passwd\")")},
      {"POST", "/api/schemas", R"({"name":"User\u0000"})", 400, ErrorAnswer(R"(invalid schema name \"User\\x00\")")},
      {"PUT", "/api/schemas/..%2F..%2Fplivex", R"({"rawYaml":"x: 1\n"})", 400,
       ErrorAnswer(R"(invalid schema name \"../../plivex\")")},
      {"PUT", "/api/schemas/..", R"({"rawYaml":"x: 1\n"})", 400, ErrorAnswer(R"(invalid schema name \"..\")")},
      {"DELETE", "/api/schemas/User%00.yaml", "", 400, ErrorAnswer(R"(invalid schema name \"User\\x00.yaml\")")},
      {"DELETE", "/api/schemas/..%2Fplivex.yaml", "", 400, ErrorAnswer(R"(invalid schema name \"../plivex.yaml\")")},
      {"DELETE", "/api/schemas/%zz", "", 400, ErrorAnswer(R"(invalid URL escape \"%zz\")")},
      {"GET", "/api/schemas/..%2FUser", "", 404, ErrorAnswer(R"(schema \"../User\" not found)")},
  };
  ExpectExchanges(server, cases);
  EXPECT_FALSE(outer.Exists("Evil.yaml"));
  EXPECT_FALSE(outer.Exists("x/Evil.yaml"));
  // Both copies of the configuration must be unchanged: the outer one that "../../plivex" points
  // to, and the project's own that "../plivex.yaml" points to.
  EXPECT_EQ(outer.Read("plivex.yaml"), kProject.at("plivex.yaml"));
  EXPECT_EQ(outer.Read("project/plivex.yaml"), kProject.at("plivex.yaml"));
  EXPECT_TRUE(outer.Exists("project/schemas/User.yaml"));
}

TEST(Server, BadRequestsGetTheirErrors) {
  TempDir project;
  project.Write(kProject);
  TestServer server(project.path());
  // The checks run in a fixed order: JSON syntax, then the shape of the value, then required
  // fields, then the project's state. So a PUT to the unknown Nope without rawYaml gets 400, and
  // 404 only once the text is given. A body of null counts as an object without fields. The name
  // "user" becomes "User" before the lookup, hence the 409. In the trailing text case column 20 is
  // the "a" of "trailing": the object ends at column 16, and "tr" still fits the literal true.
  const Exchange cases[] = {
      {"POST", "/api/schemas", "{", 400,
       R"({"error":"invalid JSON: parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; expected string literal"})"},
      {"POST", "/api/schemas", "", 400,
       R"({"error":"invalid JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"})"},
      {"POST", "/api/schemas", "[1]", 400, R"({"error":"invalid JSON: json: cannot unmarshal array into an object"})"},
      {"POST", "/api/schemas", R"({"name":5})", 400,
       R"({"error":"invalid JSON: json: cannot unmarshal number into field name of type string"})"},
      {"POST", "/api/schemas", "{}", 400, R"({"error":"name is required"})"},
      {"POST", "/api/schemas", "null", 400, R"({"error":"name is required"})"},
      {"POST", "/api/schemas", R"({"group":"blog"} trailing)", 400,
       R"({"error":"invalid JSON: parse error at line 1, column 20: syntax error while parsing value - invalid literal; last read: '\"blog\"} tra'; expected end of input"})"},
      {"POST", "/api/schemas", R"({"name":"user"})", 409, R"({"error":"schema \"User\" already exists"})"},
      {"POST", "/api/schemas", R"({"name":"Tag","rawYaml":"nosuch: 1\n"})", 400,
       R"({"error":"parsing YAML: line 1: unknown field \"nosuch\" in SchemaDefinition"})"},
      {"POST", "/api/schemas", R"({"name":"Tag","rawYaml":"kind: partial\n"})", 400,
       R"({"error":"partial/extend schema \"Tag\" has no target"})"},
      {"POST", "/api/schemas", R"({"name":"Post"})", 400,
       R"({"error":"duplicate schema name \"Post\": )" + project.path() + R"(/schemas/blog/Post.yaml and schemas/Post.yaml"})"},
      {"PUT", "/api/schemas/Nope", R"({"rawYaml":""})", 400, R"({"error":"rawYaml is required"})"},
      {"PUT", "/api/schemas/Nope", "{}", 400, R"({"error":"rawYaml is required"})"},
      {"PUT", "/api/schemas/Nope", "null", 400, R"({"error":"rawYaml is required"})"},
      {"PUT", "/api/schemas/Nope", "nope", 400,
       R"({"error":"invalid JSON: parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'no'"})"},
      {"PUT", "/api/schemas/Nope", R"({"rawYaml":"properties: {}\n"})", 404, R"({"error":"schema \"Nope\" not found"})"},
      {"PUT", "/api/schemas/User", R"({"rawYaml":"properties: [\n"})", 400,
       R"({"error":"parsing YAML: yaml: line 2: did not find expected node content"})"},
      {"DELETE", "/api/schemas/Nope", "", 404, R"({"error":"schema \"Nope\" not found"})"},
  };
  ExpectExchanges(server, cases);
  // The failed PUT must leave the old text in place, and the creates that failed on their content
  // must leave no file behind.
  EXPECT_EQ(project.Read("schemas/User.yaml"), kProject.at("schemas/User.yaml"));
  EXPECT_FALSE(project.Exists("schemas/Tag.yaml"));
  EXPECT_FALSE(project.Exists("schemas/Post.yaml"));
}

TEST(Server, LoadFailuresAreAnswered) {
  TempDir project;
  // One schema has an unknown field, and the lock file and the stored version are both cut off
  // after "{", so each group of routes meets a load failure of its own.
  project.Write({{"plivex.yaml", "schemasDir: ./schemas\nlockFilePath: .plivex/lock.json\n"},
                 {"schemas/Broken.yaml", "nosuch: 1\n"},
                 {".plivex/lock.json", "{"},
                 {".plivex/versions/v1.json", "{"}});
  TestServer server(project.path());
  // The message stands inside a JSON string, so the quotes around nosuch need a backslash in the
  // text itself, written here as \\\".
  const std::string load_error = "loading main schemas: loading schema " + project.path() +
                                 "/schemas/Broken.yaml: parsing YAML: line 1: unknown field \\\"nosuch\\\" in "
                                 "SchemaDefinition";
  // One broken schema fails each of these routes, but with different statuses: the reads answer
  // 500, replace and delete 404, create 409. The three writes also put "loading schemas: " in
  // front of the message.
  const Exchange cases[] = {
      {"GET", "/api/schemas", "", 500, ErrorAnswer(load_error)},
      {"GET", "/api/schemas/Broken", "", 500, ErrorAnswer(load_error)},
      {"GET", "/api/er", "", 500, ErrorAnswer(load_error)},
      {"GET", "/api/er/Broken", "", 500, ErrorAnswer(load_error)},
      {"PUT", "/api/schemas/Broken", R"({"rawYaml":"properties: {}\n"})", 404, ErrorAnswer("loading schemas: " + load_error)},
      {"DELETE", "/api/schemas/Broken", "", 404, ErrorAnswer("loading schemas: " + load_error)},
      {"POST", "/api/schemas", R"({"name":"Fresh"})", 409, ErrorAnswer("loading schemas: " + load_error)},
  };
  ExpectExchanges(server, cases);
  EXPECT_FALSE(project.Exists("schemas/Fresh.yaml"));
  const Reply snapshot = server.Get("/api/snapshot");
  EXPECT_EQ(snapshot.status, 500);
  // Just the start is compared, since what follows is the parser's own wording.
  EXPECT_THAT(snapshot.body, ::testing::StartsWith(R"({"error":"parsing lock file: )"));
  const Reply history = server.Get("/api/history");
  EXPECT_EQ(history.status, 500);
  EXPECT_THAT(history.body, ::testing::StartsWith(R"({"error":"reading .plivex/versions/v1.json: parsing lock file: )"));
  EXPECT_EQ(server.Get("/api/history/Broken").status, 500);
}

TEST(Server, GitignoreWarningsComeBeforeTheStartLine) {
  TempDir project;
  project.Write({{"plivex.yaml", "schemasDir: ./schemas\n"}, {"schemas/.keep", ""}});
  TestServer server(project.path());
  // The start line names the port actually bound, which is known only once the server is up.
  const std::string start = "Plivex UI running at http://127.0.0.1:" + std::to_string(server.port()) + "\n";
  // ElementsAre fixes number and order: one warning, as this project has no .gitignore, then the
  // start line and nothing more.
  EXPECT_THAT(server.notices(),
              ::testing::ElementsAre("Warning: .gitignore not found. Add '.env.plivex' to .gitignore to prevent "
                                     "committing credentials.\n",
                                     start));
}

TEST(Server, GitignoreCheckReadsTheFileBesideTheConfiguration) {
  const std::string missing =
      "Warning: '.env.plivex' is not in .gitignore. Credentials may be committed to version control.\n";
  const std::string none = "Warning: .gitignore not found. Add '.env.plivex' to .gitignore to prevent committing credentials.\n";
  struct Case {
    std::string gitignore;  // "-" for none
    std::string warning;    // "" for silence
  };
  // Lines are trimmed and compared as text with three accepted spellings, not evaluated as
  // patterns. So ".env*", "/.env.plivex" and the negated "!.env.plivex" still give the warning,
  // while "*.plivex" passes, even without a line break at its end. An empty file gets the "is not
  // in" message, not the "not found" one.
  const Case cases[] = {
      {"-", none},
      {".env.plivex\n", ""},
      {"node_modules\n  .env.plivex  \r\n", ""},
      {".env.plivex*\n", ""},
      {"*.plivex", ""},
      {"/.env.plivex\n", missing},
      {".env*\n", missing},
      {"!.env.plivex\n", missing},
      {"", missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gitignore);
    TempDir project;
    // The .gitignore in the parent directory does name the credentials file. With the
    // configuration in sub/, a check that looked there would wrongly stay silent for the cases
    // that expect a warning.
    project.Write({{"sub/plivex.yaml", ""}, {".gitignore", ".env.plivex\n"}});
    if (c.gitignore != "-") project.Write({{"sub/.gitignore", c.gitignore}});
    const std::vector<std::string> warnings = EnvPlivexGitignoreWarnings(project.Join("sub/plivex.yaml"));
    if (c.warning.empty()) {
      EXPECT_THAT(warnings, ::testing::IsEmpty());
    } else {
      EXPECT_THAT(warnings, ::testing::ElementsAre(c.warning));
    }
  }
}

// A group directory of a cloned project that is a link leading out of the
// schemas directory: a new schema is not written, nor a directory made,
// where it leads. (Leading out of the project, the link also stops every
// load, so it goes before the last request, which loads the schemas.)
TEST(Server, AGroupDirectoryLinkedOutOfTheSchemasIsRefused) {
  TempDir outside;
  TempDir project;
  project.Write(kProject);
  ASSERT_EQ(symlink(outside.path().c_str(), project.Join("schemas/linked").c_str()), 0);
  // The target is relative to the directory the link lies in, so alias leads to schemas/blog.
  ASSERT_EQ(symlink("blog", project.Join("schemas/alias").c_str()), 0);
  TestServer server(project.path());
  const std::string refused = R"(the file must lie inside the schemas directory)";
  // The second group adds a directory that does not exist yet below the link, so the check must
  // also catch a path whose last part cannot be resolved.
  const Exchange cases[] = {
      {"POST", "/api/schemas", R"({"name":"Planted","group":"linked"})", 400,
       ErrorAnswer(R"(invalid group \"linked\": )" + refused)},
      {"POST", "/api/schemas", R"({"name":"Planted","group":"linked/deeper"})", 400,
       ErrorAnswer(R"(invalid group \"linked/deeper\": )" + refused)},
  };
  ExpectExchanges(server, cases);
  // Removes the link itself; the directory it leads to stays, so the checks on it below still mean
  // something.
  ASSERT_EQ(::unlink(project.Join("schemas/linked").c_str()), 0);
  // A link that stays inside is a group like any other.
  const Exchange inside[] = {{"POST", "/api/schemas", R"({"name":"Kept","group":"alias"})", 201, ""}};
  ExpectExchanges(server, inside);
  // Neither the file nor the missing directory "deeper" may appear on the far side of the link,
  // while Kept.yaml arrives in blog by way of alias.
  EXPECT_FALSE(outside.Exists("Planted.yaml"));
  EXPECT_FALSE(outside.Exists("deeper"));
  EXPECT_TRUE(project.Exists("schemas/blog/Kept.yaml"));
}

// A credentials file of a cloned project that is a link to a device or to
// another program's secrets: both routes answer an error at once, nothing is
// read through the link and nothing is copied into the project.
TEST(Server, CredentialsThroughALinkLeadingOutAreAnErrorNotACopy) {
  TempDir outside;
  outside.Write({{"secrets", "aws_secret_access_key=SECRET\n"}});
  // /dev/zero never ends, so reading it to its end would hang the request; the second target is an
  // ordinary file whose content must not get into the project.
  for (const std::string& target : {std::string("/dev/zero"), outside.Join("secrets")}) {
    SCOPED_TRACE(target);
    TempDir project;
    project.Write(kProject);
    ASSERT_EQ(symlink(target.c_str(), project.Join(".env.plivex").c_str()), 0);
    TestServer server(project.path());
    const Exchange cases[] = {
        {"GET", "/api/db/connections/main/credentials", "", 500,
         ErrorAnswer("failed to load credentials: read .env.plivex: it leads outside .")},
        {"POST", "/api/db/connections/main/credentials", R"({"host":"h","pass":"p"})", 500,
         ErrorAnswer("failed to save credentials: reading credentials: read .env.plivex: it leads outside .")},
    };
    ExpectExchanges(server, cases);
    // Lstat looks at the link and not at its target. A save that had written a new file over the
    // name would show up here as a regular file.
    Result<FileInfo> link = Lstat(project.Join(".env.plivex"));
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(link->is_symlink);
  }
  EXPECT_EQ(outside.Read("secrets"), "aws_secret_access_key=SECRET\n");
}

// A credentials file the loader refuses: reading and saving answer with the
// file and the reason, quote nothing of its lines, and leave it as it was.
TEST(Server, AnUnreadableCredentialsFileIsAnsweredWithItsReason) {
  struct Case {
    std::string name;
    std::string content;
    std::string reason;
  };
  // The first file is small enough but has a line of over 70000 bytes, beyond the 65536 allowed.
  // The second, with 1100000 bytes, is a single overlong line as well, yet the reason expected is
  // the file size, so that limit must be met first.
  const Case cases[] = {
      {"a line over 64 KiB", "DB_MAIN_HOST=h\nDB_MAIN_PASS=" + std::string(70000, 's') + "\n",
       "reading .env.plivex: line too long"},
      {"a file over 1 MiB", std::string(1100000, '#'), "read .env.plivex: larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir project;
    project.Write(kProject);
    project.Write({{".env.plivex", c.content}});
    TestServer server(project.path());
    const Exchange exchanges[] = {
        {"GET", "/api/db/connections/main/credentials", "", 500,
         ErrorAnswer("failed to load credentials: " + c.reason)},
        {"POST", "/api/db/connections/main/credentials", R"({"host":"h","pass":"p"})", 500,
         ErrorAnswer("failed to save credentials: reading credentials: " + c.reason)},
    };
    ExpectExchanges(server, exchanges);
    // The POST above must not have rewritten the file with just the new values, which would lose
    // what it held.
    EXPECT_EQ(project.Read(".env.plivex"), c.content);
  }
}

TEST(Server, CreateReplaceAndDeleteRoundTrip) {
  TempDir project;
  project.Write(kProject);
  TestServer server(project.path());
  const std::string golden = plivex::testing::ReadFile(PLIVEX_TESTDATA "/golden/created_from_definition.yaml");

  // The default text.
  Reply created = server.Send("POST", "/api/schemas", R"({"name":"blog post","group":"news"})");
  EXPECT_EQ(created.status, 201);
  // The name "blog post" is turned into "BlogPost" for the file and the schema, and the group
  // becomes its directory.
  EXPECT_EQ(created.body, R"({"filePath":"schemas/news/BlogPost.yaml","name":"BlogPost"})" "\n");
  // The display name is derived back from the schema name, which gives "Blog Post".
  EXPECT_EQ(project.Read("schemas/news/BlogPost.yaml"), "displayName: Blog Post\ngroup: news\n\nproperties: {}\n");

  // A definition without a group argument keeps its own group in the text,
  // and the file goes straight into the schemas directory.
  const std::string definition = plivex::testing::ReadFile(PLIVEX_TESTDATA "/golden/definition.json");
  // The definition file holds a JSON object, so its text can be set into the request as it is.
  created = server.Send("POST", "/api/schemas", R"({"name":"article","definition":)" + definition + "}");
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(created.body, R"({"filePath":"schemas/Article.yaml","name":"Article"})" "\n");
  EXPECT_EQ(project.Read("schemas/Article.yaml"), golden);
  EXPECT_EQ(server.Get("/api/schemas/Article").status, 200);

  // Raw text, written as sent.
  created = server.Send("POST", "/api/schemas", R"({"name":"Tag","rawYaml":"# tags\nproperties: {}\n"})");
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(project.Read("schemas/Tag.yaml"), "# tags\nproperties: {}\n");
  // The second create carries other text, so the file check after it shows that a refused create
  // does not overwrite.
  const Reply again = server.Send("POST", "/api/schemas", R"({"name":"Tag","rawYaml":"properties: {}\n"})");
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(project.Read("schemas/Tag.yaml"), "# tags\nproperties: {}\n");

  // A replace keeps the file's mode.
  ASSERT_EQ(::chmod(project.Join("schemas/Tag.yaml").c_str(), 0600), 0);
  const Reply replaced =
      server.Send("PUT", "/api/schemas/Tag", R"({"rawYaml":"properties:\n  label:\n    type: String\n"})");
  EXPECT_EQ(replaced.status, 200);
  // Create answers with a path relative to the project, whereas replace answers with the project's
  // own path in front.
  EXPECT_EQ(replaced.body, R"({"filePath":")" + project.path() + R"(/schemas/Tag.yaml","name":"Tag"})" "\n");
  EXPECT_EQ(project.Read("schemas/Tag.yaml"), "properties:\n  label:\n    type: String\n");
  struct stat info {};
  ASSERT_EQ(::stat(project.Join("schemas/Tag.yaml").c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permission bits with set-user-ID, set-group-ID
  // and sticky.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  const Reply deleted = server.Send("DELETE", "/api/schemas/Tag");
  EXPECT_EQ(deleted.status, 200);
  EXPECT_EQ(deleted.body, R"({"deleted":"Tag"})" "\n");
  EXPECT_FALSE(project.Exists("schemas/Tag.yaml"));
  EXPECT_EQ(server.Get("/api/schemas/Tag").status, 404);
}

TEST(Server, ConcurrentReplacesLeaveOneWholeFile) {
  TempDir project;
  project.Write(kProject);
  TestServer server(project.path());
  // The two texts differ by about 2000 bytes. If the file were overwritten in place, a shorter
  // text on top of a longer one would leave a tail that matches neither.
  const std::string a = "properties:\n  a:\n    type: String\n" + std::string(4000, '#') + "\n";
  const std::string b = "properties:\n  b:\n    type: Text\n" + std::string(6000, '#') + "\n";
  // Escaping line breaks is enough here, because the texts contain no quotes, backslashes or other
  // control characters.
  const auto body = [](const std::string& text) {
    std::string escaped;
    for (char c : text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    return R"({"rawYaml":")" + escaped + "\"}";
  };
  std::vector<std::thread> writers;
  for (const std::string* text : {&a, &b, &a, &b}) {
    // The pointer is captured by value, since the loop variable changes and goes out of scope
    // while the threads run. The texts themselves are shared by reference and outlive the joins.
    writers.emplace_back([&, text] {
      for (int i = 0; i < 10; ++i) EXPECT_EQ(server.Send("PUT", "/api/schemas/Person", body(*text)).status, 200);
    });
  }
  for (std::thread& writer : writers) writer.join();
  const std::string final_text = project.Read("schemas/Person.yaml");
  // Which writer comes last is open, so either text is accepted, but a mixture is not.
  EXPECT_TRUE(final_text == a || final_text == b);
}

// Whether a schema answer mixes two versions of its file: every property
// of its definition must be one its text names; "" when it does not mix.
std::string MixedVersions(const Reply& reply) {
  Result<json::Value> body = json::Decode(reply.body);
  // An answer of the wrong shape also returns a non-empty reason, so callers comparing with ""
  // fail on it and see the body.
  if (!body || !body->is_object()) return "not a JSON object: " + reply.body;
  const json::Object& answer = body->as_object();
  const json::Value* text = answer.Find("rawYaml");
  const json::Value* definition = answer.Find("definition");
  if (text == nullptr || definition == nullptr) return "no rawYaml or definition: " + reply.body;
  const json::Value* properties = definition->as_object().Find("properties");
  if (properties == nullptr) return "no properties: " + reply.body;
  for (const json::Member& property : properties->as_object()) {
    // The property is searched for as an indented key. If the definition came from the alpha text
    // and rawYaml from the omega one, "  alpha:" would not be found and the answer counts as
    // mixed.
    if (text->as_string().find("  " + property.key + ":") == std::string::npos) return "mixed: " + reply.body;
  }
  return "";
}

// Two texts of one size: an edit between them keeps the file's size.
const std::string kAlpha = "properties:\n  alpha:\n    type: String\n";
const std::string kOmega = "properties:\n  omega:\n    type: String\n";

// A schema's answer is one version of its file: the definition decoded
// from the very text answered. An editor that rewrites the file in place
// at the same size and sets its old modification time back is seen, and
// a file replaced while readers ask is never answered half old, half new.
TEST(Server, ASchemaAnswerHoldsOneVersionOfItsFile) {
  TempDir project;
  project.Write(kProject);
  project.Write({{"schemas/Tag.yaml", kAlpha}});
  TestServer server(project.path());
  const std::string tag = project.Join("schemas/Tag.yaml");
  // This first request gives the server the chance to keep what it loaded, so that the edit below
  // tests whether a kept version is noticed as stale.
  Reply first = server.Get("/api/schemas/Tag");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(MixedVersions(first), "");

  struct stat before {};
  ASSERT_EQ(::stat(tag.c_str(), &before), 0);
  {
    // Opened without O_TRUNC, so the write goes over the old bytes in the same file, and neither
    // its inode nor its size changes.
    const int fd = ::open(tag.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // "alpha" and "omega" have five letters each, so the new text covers the old one exactly and
    // no remainder is left.
    ASSERT_EQ(::pwrite(fd, kOmega.data(), kOmega.size(), 0), static_cast<ssize_t>(kOmega.size()));
    ::close(fd);
  }
  // Puts back the access and modification times. The inode's change time cannot be set this way
  // and still moves on, so it remains as a sign of the edit.
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, tag.c_str(), times, 0), 0);
  const Reply edited = server.Get("/api/schemas/Tag");
  ASSERT_EQ(edited.status, 200);
  EXPECT_EQ(MixedVersions(edited), "");
  EXPECT_THAT(edited.body, ::testing::HasSubstr(R"("properties":{"omega":)"));

  // One writer replacing the file, a few readers asking for it meanwhile.
  std::atomic<bool> done{false};
  // Runs until done is set, so it replaces the file for as long as the readers are asking, however
  // slow they are.
  std::thread writer([&] {
    for (int i = 0; !done; ++i) {
      // The new text is written beside the file and renamed over it. A rename replaces the name in
      // one step, so a reader opening Tag.yaml gets one whole version; a mixture could then come
      // only from the server reading it more than once.
      project.Write({{"schemas/Tag.next", i % 2 == 0 ? kAlpha : kOmega}});
      ASSERT_EQ(std::rename(project.Join("schemas/Tag.next").c_str(), tag.c_str()), 0);
    }
  });
  std::vector<std::thread> readers;
  std::atomic<int> answered{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < 60; ++i) {
        const Reply reply = server.Get("/api/schemas/Tag");
        // A file rewritten faster than a load can follow may make the
        // reader try again; never a mixed answer.
        if (reply.status == 409) continue;
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(MixedVersions(reply), "");
        ++answered;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  // Must be set after the readers are joined and before the writer is, as the writer's loop ends
  // on nothing else.
  done = true;
  writer.join();
  // Guards against a run in which each request got 409 and was skipped, which would pass without
  // checking any answer.
  EXPECT_GT(answered.load(), 0);
  const Reply last = server.Get("/api/schemas/Tag");
  EXPECT_EQ(last.status, 200);
  EXPECT_EQ(MixedVersions(last), "");
}

// The credentials file has no quoting, and reading a line trims it: a value
// whose white space at the end would be lost is refused, naming its field,
// and nothing is written; white space at the start is kept.
TEST(Server, CredentialValuesThatWouldNotReadBackAreRefused) {
  TempDir project;
  project.Write(kProject);
  TestServer server(project.path());
  const std::string lost = R"( ends in white space, which the credentials file does not keep)";
  // The tab after the host is a JSON escape and reaches the server as a real tab. A value of
  // nothing but spaces counts as ending in white space too. The pass " pw " is refused for its
  // last space, not its first.
  const Exchange cases[] = {
      {"POST", "/api/db/connections/main/credentials", R"({"host":"h","user":"u","pass":" pw ","dbname":"d"})", 400,
       ErrorAnswer(R"(credential \"pass\")" + lost)},
      {"POST", "/api/db/connections/main/credentials", R"({"host":"h\t","pass":"pw"})", 400,
       ErrorAnswer(R"(credential \"host\")" + lost)},
      {"POST", "/api/db/connections/main/credentials", R"({"host":"h","dbname":"   "})", 400,
       ErrorAnswer(R"(credential \"dbname\")" + lost)},
  };
  ExpectExchanges(server, cases);
  // The first case also has valid fields, so the missing file shows that the values are checked
  // before anything is written.
  EXPECT_FALSE(project.Exists(".env.plivex"));

  const Reply saved =
      server.Send("POST", "/api/db/connections/main/credentials", R"({"host":"h","user":" u","pass":" p w"})");
  EXPECT_EQ(saved.status, 200);
  EXPECT_THAT(project.Read(".env.plivex"), ::testing::HasSubstr("DB_MAIN_USER= u\nDB_MAIN_PASS= p w\n"));
  Result<db::CredentialSet> read = db::LoadCredentials(project.path());
  ASSERT_TRUE(read.has_value());
  // Reading through the loader proves the round trip: the leading and inner spaces of " p w" come
  // back unchanged.
  EXPECT_EQ(db::CredentialsOf(*read, "main").pass, " p w");
  const Reply shown = server.Get("/api/db/connections/main/credentials");
  EXPECT_EQ(shown.status, 200);
  // The password that was just saved does not appear in the answer, not even as an empty field,
  // whereas the unset port and dbname are sent as empty strings.
  EXPECT_EQ(shown.body, R"({"host":"h","port":"","user":" u","dbname":""})" "\n");
}

// Of requests creating one new schema at once, one writes its file and the
// others are told it exists; the file holds the one text.
TEST(Server, OfConcurrentCreatesOfOneNameOneWinsAndItsFileStays) {
  TempDir project;
  project.Write(kProject);
  TestServer server(project.path());
  constexpr int kCreators = 8;
  for (int round = 0; round < 5; ++round) {
    // Each round takes a new name, because the file of the round before stays and would turn every
    // create into a 409.
    const std::string name = fmt::format("Race{}", round);
    SCOPED_TRACE(name);
    // Holds each thread until all eight have arrived, so the requests overlap instead of following
    // the order in which the threads were started.
    std::latch start(kCreators);
    // Sized in advance, so each thread assigns to its own element without a lock; growing the
    // vector from the threads would be a data race.
    std::vector<Reply> replies(kCreators);
    std::vector<std::thread> creators;
    for (int i = 0; i < kCreators; ++i) {
      creators.emplace_back([&, i] {
        start.arrive_and_wait();
        // In the format string doubled braces stand for single ones, and \n stays a JSON escape
        // because the literal is raw. For round 0 and i = 3 the body is
        // {"name":"Race0","rawYaml":"# creator 3\nproperties: {}\n"}.
        replies[i] = server.Send("POST", "/api/schemas",
                                 fmt::format(R"({{"name":"{}","rawYaml":"# creator {}\nproperties: {{}}\n"}})", name, i));
      });
    }
    for (std::thread& creator : creators) creator.join();
    std::vector<int> winners;
    for (int i = 0; i < kCreators; ++i) {
      if (replies[i].status == 201) {
        winners.push_back(i);
      } else {
        EXPECT_EQ(replies[i].status, 409);
        EXPECT_EQ(replies[i].body, ErrorAnswer(R"(schema \")" + name + R"(\" already exists)") + "\n");
      }
    }
    // Fatal, because the next line reads winners[0]. The creator's number in the text then ties
    // the file to the request that was answered 201.
    ASSERT_EQ(winners.size(), 1u);
    EXPECT_EQ(project.Read("schemas/" + name + ".yaml"), fmt::format("# creator {}\nproperties: {{}}\n", winners[0]));
  }
  EXPECT_EQ(server.Get("/api/schemas/Race0").status, 200);
}

// A package's schemas are shown but are the package's own: neither a
// replace nor a delete touches them, wherever the package lies.
TEST(Server, APackagesSchemasAreReadOnly) {
  TempDir root;
  // The package lies beside the project, not in it, so the refusals below cannot depend on its
  // files being under the project directory.
  root.Write({{"vendor-pkg/schemas/Invoice.yaml", "properties:\n  total:\n    type: Int\n"}});
  const std::string project = root.Join("project");
  plivex::testing::WriteTree(project, kProject);
  // Writes plivex.yaml a second time, replacing the fixture's configuration with one that names
  // the package by a path leading out of the project.
  plivex::testing::WriteTree(project, {{"plivex.yaml",
                                        "schemasDir: ./schemas\npackages:\n  - name: vendor\n"
                                        "    schemasDir: ../vendor-pkg/schemas\n    lockFile: ../vendor-pkg/lock.json\n"}});
  TestServer server(project);
  const Reply invoice = server.Get("/api/schemas/Invoice");
  EXPECT_EQ(invoice.status, 200);
  EXPECT_THAT(invoice.body, ::testing::HasSubstr(R"("package":"vendor")"));
  const std::string read_only = ErrorAnswer(R"(schema \"Invoice\" comes from package \"vendor\" and is read-only here)");
  // The two refused requests get 400 with the package named. The two after them show that having a
  // package does not make the project's own schemas read-only.
  const Exchange cases[] = {
      {"PUT", "/api/schemas/Invoice", R"({"rawYaml":"properties: {}\n"})", 400, read_only},
      {"DELETE", "/api/schemas/Invoice", "", 400, read_only},
      // The project's own schemas are written as before.
      {"PUT", "/api/schemas/Person", R"({"rawYaml":"properties: {}\n"})", 200, ""},
      {"DELETE", "/api/schemas/Comment", "", 200, ""},
  };
  ExpectExchanges(server, cases);
  EXPECT_EQ(root.Read("vendor-pkg/schemas/Invoice.yaml"), "properties:\n  total:\n    type: Int\n");
  EXPECT_EQ(root.Read("project/schemas/Person.yaml"), "properties: {}\n");
  EXPECT_FALSE(root.Exists("project/schemas/blog/Comment.yaml"));
}

// A replace and a delete of one schema at once act in one order or the
// other: the delete always finds the file, and either the replace came
// first or it finds the schema gone. Never both answered and the file back.
TEST(Server, AReplaceRacingADeleteNeverBringsTheFileBack) {
  TempDir project;
  project.Write(kProject);
  TestServer server(project.path());
  constexpr int kRounds = 100;
  int replaced_first = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Each round removes the file, so it has to be written again before the next.
    project.Write({{"schemas/Tag.yaml", fmt::format("# round {}\nproperties: {{}}\n", round)}});
    std::latch start(2);
    Reply replace;
    Reply remove;
    std::thread replacer([&] {
      start.arrive_and_wait();
      replace = server.Send("PUT", "/api/schemas/Tag", R"({"rawYaml":"# replaced\nproperties: {}\n"})");
    });
    std::thread remover([&] {
      start.arrive_and_wait();
      remove = server.Send("DELETE", "/api/schemas/Tag");
    });
    replacer.join();
    remover.join();
    // Set up after the joins, since it formats both replies, which the threads are still writing
    // before that.
    SCOPED_TRACE(fmt::format("round {}: PUT {} {}, DELETE {} {}", round, replace.status, replace.body, remove.status,
                             remove.body));
    // The delete has to succeed in either order: a replace that ran first leaves a file to delete,
    // and one that runs later cannot have removed it.
    ASSERT_EQ(remove.status, 200);
    // A 200 is right only if the replace came before the delete; otherwise it must report the
    // schema as not found and write nothing.
    if (replace.status == 200) {
      ++replaced_first;
    } else {
      ASSERT_EQ(replace.status, 404);
      ASSERT_EQ(replace.body, ErrorAnswer(R"(schema \"Tag\" not found)") + "\n");
    }
    // This is the outcome at stake: a replace that checked for the schema before the delete and
    // wrote after it would leave the file here.
    ASSERT_FALSE(project.Exists("schemas/Tag.yaml"));
  }
  // How often each order occurs depends on scheduling, so the count is recorded with the test
  // result and not asserted.
  RecordProperty("replaced_first", replaced_first);
}

// A name whose file name the file system would refuse is refused first,
// naming the limit, at every write; one at the limit is written.
TEST(Server, NamesLongerThanAFileNameMayBeAreRefused) {
  TempDir project;
  project.Write(kProject);
  TestServer server(project.path());
  // A capital followed by small letters, length bytes in total, so the byte counts below can be
  // worked out from the argument.
  const auto name = [](std::size_t length) { return "A" + std::string(length - 1, 'a'); };
  // The number is that of the file name with its ".yaml": a name of 300 bytes gives 305, and one
  // of 251 gives 256, the first length over the limit.
  const auto too_long = [](std::size_t bytes) {
    return ErrorAnswer(fmt::format(
        "schema name is too long: its file name would be {} bytes, over the limit of 255 bytes a file name may have",
        bytes));
  };
  const std::string long_group(256, 'g');
  // The last three cases use 250 bytes, which with the extension make exactly 255. They depend on
  // their order: the schema is created, replaced and then deleted. A directory name in the group
  // is measured by itself, without an extension, so 256 is too long there.
  const Exchange cases[] = {
      {"POST", "/api/schemas", R"({"name":")" + name(300) + R"("})", 400, too_long(305)},
      {"POST", "/api/schemas", R"({"name":")" + name(251) + R"("})", 400, too_long(256)},
      {"PUT", "/api/schemas/" + name(300), R"({"rawYaml":"properties: {}\n"})", 400, too_long(305)},
      {"DELETE", "/api/schemas/" + name(300), "", 400, too_long(305)},
      {"POST", "/api/schemas", R"({"name":"Tag","group":"blog/)" + long_group + R"("})", 400,
       ErrorAnswer(R"(invalid group \"blog/)" + long_group +
                   R"(\": a directory name of 256 bytes is over the limit of 255 bytes a file name may have)")},
      {"POST", "/api/schemas", R"({"name":")" + name(250) + R"("})", 201, ""},
      {"PUT", "/api/schemas/" + name(250), R"({"rawYaml":"properties: {}\n"})", 200, ""},
      {"DELETE", "/api/schemas/" + name(250), "", 200, ""},
  };
  ExpectExchanges(server, cases);
  EXPECT_FALSE(project.Exists("schemas/Tag.yaml"));
  // The create at the limit was answered 201, so the file is missing here because the delete
  // removed it.
  EXPECT_FALSE(project.Exists("schemas/" + name(250) + ".yaml"));
}

// A schema file that is a link leading out of the directory it lies in (a
// cloned project's) is never read: the answers name it, not its content;
// a link that stays inside is read like the file.
TEST(Server, SchemaFilesLinkedOutOfTheirDirectoryAreNeverRead) {
  TempDir outside;
  outside.Write({{"shadow", "root:$6$saltsalt$HASHHASH:19000:0:99999:7:::\n"},
                 {"Evil.yaml", "properties:\n  stolen:\n    type: String\n"}});
  struct Case {
    std::string link;  // in the project
    std::string target;
  };
  // Relative targets start from the directory of the link: from schemas/blog, "../../plivex.yaml"
  // is the project's configuration. Each schemas directory has its own boundary, so a link from
  // the package to a project schema is refused although both lie in the project.
  const Case cases[] = {
      {"schemas/Leak.yaml", outside.Join("shadow")},
      {"schemas/Evil.yaml", outside.Join("Evil.yaml")},
      // Into the project, but out of the schemas directory.
      {"schemas/blog/Evil.yaml", "../../plivex.yaml"},
      {"pkg/Evil.yaml", outside.Join("Evil.yaml")},
      // Into the project, but out of the package's own directory.
      {"pkg/Evil.yaml", "../schemas/User.yaml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link + " -> " + c.target);
    TempDir project;
    project.Write(kProject);
    // Replaces the configuration with one that adds a package, so links can be tried in both kinds
    // of directory. The file for Alias lies in schemas, where a link may lead.
    project.Write({{"plivex.yaml",
                    "schemasDir: ./schemas\npackages:\n  - name: shared\n    schemasDir: ./pkg\n    lockFile: ./pkg.json\n"},
                   {"pkg/Shared.yaml", "properties: {}\n"},
                   {"schemas/Alias.yaml.target", "properties:\n  kept:\n    type: String\n"}});
    ASSERT_EQ(symlink(c.target.c_str(), project.Join(c.link).c_str()), 0);
    ASSERT_EQ(symlink("Alias.yaml.target", project.Join("schemas/Alias.yaml").c_str()), 0);
    TestServer server(project.path());
    // One such link fails the whole load, so even the sound schema User and the list answer 500
    // while it is there.
    for (const char* target : {"/api/schemas", "/api/schemas/User", "/api/schemas/Evil", "/api/er"}) {
      SCOPED_TRACE(target);
      const Reply reply = server.Get(target);
      EXPECT_EQ(reply.status, 500);
      // The message names the link by its path in the project; the next two checks look for marks
      // from the outside files to show that none of their content is quoted.
      EXPECT_THAT(reply.body, ::testing::HasSubstr(project.Join(c.link) + ": it leads outside"));
      EXPECT_THAT(reply.body, ::testing::Not(::testing::HasSubstr("saltsalt")));
      EXPECT_THAT(reply.body, ::testing::Not(::testing::HasSubstr("stolen")));
    }
    // Deletes the link and not its target. The same server must then load the schemas again, so
    // the earlier failure may not be kept.
    ASSERT_EQ(std::remove(project.Join(c.link).c_str()), 0);
    const Reply alias = server.Get("/api/schemas/Alias");
    EXPECT_EQ(alias.status, 200);
    // Alias is a link as well, but its target lies beside it, so its text is read and answered as
    // usual.
    EXPECT_THAT(alias.body, ::testing::HasSubstr(R"("rawYaml":"properties:\n  kept:)"));
  }
}

}  // namespace
}  // namespace plivex::ui
