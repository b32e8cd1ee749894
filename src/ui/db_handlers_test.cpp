// The database browser's endpoints over real HTTP, against real SQLite,
// MariaDB and PostgreSQL databases (tests/README.md).

#include "ui/db_handlers.h"

#include <sys/stat.h>

#include <future>
#include <map>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/unicode.h"
#include "db/catalog.h"
#include "db/statement.h"
#include "db/test_support.h"
#include "dialect/dialect.h"
#include "json/decode.h"
#include "json/encode.h"
#include "ui/router.h"
#include "ui/test_server.h"

namespace plivex::ui {
namespace {

using db::test::Project;

// A path segment as the web client sends it (every byte outside the
// unreserved set percent-encoded).
std::string Encode(std::string_view segment) {
  std::string out;
  // The bytes are read as unsigned char because std::isalnum is undefined for negative values,
  // which a plain char can give for any byte above 127. A slash in a value becomes %2F and so does
  // not split the path: "x/y" is sent as "x%2Fy", and "é" as %C3%A9.
  for (unsigned char c : segment) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Padded to two digits, since an escape is exactly two: a NUL byte goes out as %00, which
      // the test with hostile values needs.
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The lines of a text in which each line ends in a newline, in byte order: "b\na\n" gives "a",
// "b", and an empty text gives no lines. Sorting both sides lets two listings of the same names
// compare equal whatever order each came in.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Puts a part of a parsed answer back into text, so that a whole list of rows is compared in one
// expectation. The text has no newline at its end, while the reply bodies compared directly do end
// in one.
std::string Json(const json::Value& value) { return *json::Encode(value); }

// A body that is not JSON is recorded as a failure, with the body as its message, and the test
// goes on with a default value. It is EXPECT and not ASSERT because the ASSERT macros return
// without a value and so fit only void functions.
json::Value Parse(const Reply& reply) {
  Result<json::Value> value = json::Decode(reply.body);
  EXPECT_TRUE(value) << reply.body;
  return value ? *value : json::Value();
}

// A project whose "main" connection reaches a fresh database, served over
// HTTP with the project's registry.
class Browser {
 public:
  // The steps build on each other: the engine gets its tables from the script, the project
  // directory gets its configuration, and only then does the server start and read it. No pool of
  // the served connection is open afterwards, so a test calls Connect() before it asks for tables,
  // rows or the console.
  explicit Browser(std::string_view engine, std::string_view script = "", db::Settings settings = {})
      : project_(engine, settings) {
    // Run gives back what the engine complained of, so an empty text means the script went
    // through. A script that fails is reported here and not first as a puzzling answer further on.
    EXPECT_EQ(project_.database().Run(script), "");
    // "Zed" is there to be refused: its driver is spelled "MySQL", and driver names are matched
    // with their letter case. Its capital letter also shows the order of the connection list.
    project_.dir().Write({{"plivex.yaml", fmt::format("connections:\n  main:\n    driver: {}\n  Zed:\n    driver: MySQL\n", engine)},
                          {".gitignore", ".env.plivex\n"}});
    // The hook runs while the server is being set up and puts the registry into its context before
    // a request can arrive. The registry is made from the configuration the server itself loaded,
    // with the settings the test gave to the project, such as a console timeout of one second.
    server_ = std::make_unique<TestServer>(project_.dir().path(), "plivex.yaml", RunOptions{},
                                           [this](ServerContext& sc) {
                                             manager_ = std::make_unique<db::DBManager>(sc.config, project_.dir().path(),
                                                                                        project_.manager().settings());
                                             // The context gets a plain pointer; this object keeps
                                             // the ownership in manager_.
                                             sc.db = manager_.get();
                                           });
  }

  Project& project() { return project_; }
  testing::SqlDatabase& database() { return project_.database(); }
  const TestServer& server() const { return *server_; }

  Reply Send(const std::string& method, const std::string& target, const std::string& body = "") const {
    return server_->Send(method, target, body);
  }
  // A failed connect is recorded and the reply still returned, so a test can go on to look at the
  // body. Until this has been called, requests for tables and for the console answer 400 with "not
  // connected".
  Reply Connect() const {
    Reply reply = Send("POST", "/api/db/connections/main/connect");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply;
  }
  // The request is built as JSON and not pasted together, so quotes, backslashes and line breaks
  // in the SQL arrive as written. A statement that the engine refuses still answers 200, with the
  // reason under "error"; the status alone says nothing about the SQL.
  Reply Query(const std::string& sql) const {
    return Send("POST", "/api/db/main/query", Json(json::RecordBuilder().Always("sql", sql).Build()));
  }

 private:
  Project project_;
  // Declared before the server on purpose: members are destroyed in reverse order, so the server,
  // whose context points at the registry, goes first and the registry after it. The registry also
  // has to be a constructed member already when the server's hook assigns it.
  std::unique_ptr<db::DBManager> manager_;
  std::unique_ptr<TestServer> server_;
};

// The console's answer to a text that must go through.
json::Value Answered(const Browser& browser, const std::string& sql) {
  Reply reply = browser.Query(sql);
  // Both checks are needed, since a failing statement answers 200 as well: the status shows that
  // the request was taken, the missing "error" member that the SQL ran. A failure is recorded
  // without ending the calling test.
  EXPECT_EQ(reply.status, 200);
  json::Value answer = Parse(reply);
  EXPECT_EQ(answer.Find("error"), nullptr) << reply.body;
  return answer;
}

// Runs each of its tests once per engine; the parameter is the driver name, which goes into the
// project's configuration as it stands. Expectations that differ between the engines branch on it
// inside the test.
class DBEndpoints : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test's body from running, so a machine without one of the
    // engines still runs the tests of the others, and the reason is printed.
    if (std::optional<std::string> why = testing::SqlEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  }
  // Quotes a name the way the engine under test does, for scripts that create or select names
  // which plain SQL would not take, such as "a (2)".
  std::string Quoted(std::string_view name) const {
    return dialect::QuoteIdentifier(name, dialect::ConnectionDialect(GetParam()));
  }
};

// Follows one connection through its life: listed but closed, refused, opened, closed again, then
// its stored credentials. The order matters, as the later parts rely on the connection being
// closed and on the credentials saved just before.
TEST_P(DBEndpoints, ConnectionsAndCredentials) {
  Browser browser(GetParam());
  // The list is compared as one text, so the order of the entries and of their members counts too.
  // Zed comes before main although the configuration names main first, as capitals sort before
  // small letters.
  EXPECT_EQ(browser.Send("GET", "/api/db/connections").body,
            fmt::format(R"([{{"name":"Zed","driver":"MySQL","connected":false}},)"
                        R"({{"name":"main","driver":"{}","connected":false}}])"
                        "\n",
                        GetParam()));
  // A ping of a closed connection is no failed request: the reason comes in "error" beside "ok".
  // The text has none of the markers that FriendlyDBError looks for, so it passes through
  // unchanged.
  EXPECT_EQ(browser.Send("GET", "/api/db/connections/main/ping").body,
            "{\"error\":\"connection \\\"main\\\" is not open\",\"ok\":false}\n");
  // The name is looked up in the configuration before anything is opened, hence 404 for one that
  // is not there. Zed, below, is configured, gets past that check and fails in the connect itself,
  // which answers 400.
  Reply unknown = browser.Send("POST", "/api/db/connections/nope/connect");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "{\"error\":\"connection not found\"}\n");
  Reply capitals = browser.Send("POST", "/api/db/connections/Zed/connect");
  EXPECT_EQ(capitals.status, 400);
  EXPECT_EQ(capitals.body, "{\"error\":\"unknown driver \\\"MySQL\\\" for connection \\\"Zed\\\"\"}\n");
  EXPECT_EQ(browser.Send("GET", "/api/db/main/tables").body, "{\"error\":\"not connected\"}\n");

  EXPECT_EQ(browser.Connect().body, "{\"connected\":true}\n");
  // Connecting a second time answers the same as the first, so the page may ask again without
  // first asking for the state.
  EXPECT_EQ(browser.Connect().body, "{\"connected\":true}\n");
  EXPECT_NE(browser.Send("GET", "/api/db/connections").body.find(R"("name":"main","driver":")" + GetParam() + R"(","connected":true)"),
            std::string::npos);
  // The "error" member is left out when there is none, and not sent as null.
  EXPECT_EQ(browser.Send("GET", "/api/db/connections/main/ping").body, "{\"ok\":true}\n");
  EXPECT_EQ(browser.Send("POST", "/api/db/connections/main/disconnect").body, "{\"connected\":false}\n");
  // Disconnect does not look the name up: whatever is asked for is closed afterwards, so an
  // unknown name gets the same answer as a known one.
  EXPECT_EQ(browser.Send("POST", "/api/db/connections/nope/disconnect").body, "{\"connected\":false}\n");
  EXPECT_EQ(browser.Send("GET", "/api/db/main/tables").status, 400);

  // Credentials: the password is stored but never sent back; a save without
  // "pass" keeps it, an empty "pass" empties it.
  const std::string path = browser.project().dir().Join(".env.plivex");
  // Two liberties of the request body are covered here: "HOST" in capitals is taken for "host", as
  // the read below shows, and the unknown member "other" is ignored.
  Reply saved = browser.Send("POST", "/api/db/connections/main/credentials",
                             R"({"HOST":"h","port":"1","user":"u","pass":"s3cret","dbname":"d","other":1})");
  EXPECT_EQ(saved.body, "{\"saved\":true}\n");
  // The file holds the password as plain text, so only its owner may read or write it: mode 0600,
  // whatever the umask of the test run would have given. The word "struct" is needed because stat
  // is also the name of the function.
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  Reply read = browser.Send("GET", "/api/db/connections/main/credentials");
  // The whole body is compared, so a password member under whatever name would show up here. The
  // search for the value after it states the rule by itself.
  EXPECT_EQ(read.body, "{\"host\":\"h\",\"port\":\"1\",\"user\":\"u\",\"dbname\":\"d\"}\n");
  EXPECT_EQ(read.body.find("s3cret"), std::string::npos);
  browser.Send("POST", "/api/db/connections/main/credentials", R"({"host":"h2"})");
  // The file is read directly because the API does not tell whether a password is kept. Its keys
  // carry the connection's name in capitals: main's password stands under DB_MAIN_PASS.
  EXPECT_NE(testing::ReadFile(path).find("DB_MAIN_PASS=s3cret\n"), std::string::npos);
  browser.Send("POST", "/api/db/connections/main/credentials", R"({"host":"h2","pass":""})");
  EXPECT_NE(testing::ReadFile(path).find("DB_MAIN_PASS=\n"), std::string::npos);
  // The first three bodies do not decode and get one fixed text. The last one decodes: its \n is a
  // JSON escape for a line break, which in the file would begin a new line and so set the password
  // of the connection Zed. The store refuses it, and its own text reaches the page.
  struct BadBody {
    std::string body;
    int status;
    std::string want;
  } bad[] = {
      {"", 400, "invalid request body"},
      {"{\"host\": 5}", 400, "invalid request body"},
      {"[1]", 400, "invalid request body"},
      {"{\"host\":\"a\\nDB_ZED_PASS=x\"}", 400, "credential values cannot hold line breaks"},
  };
  for (const BadBody& b : bad) {
    SCOPED_TRACE(b.body);
    Reply reply = browser.Send("POST", "/api/db/connections/main/credentials", b.body);
    EXPECT_EQ(reply.status, b.status);
    EXPECT_EQ(reply.body, "{\"error\":\"" + b.want + "\"}\n");
  }
  EXPECT_EQ(browser.Send("GET", "/api/db/connections/nope/credentials").status, 404);
  EXPECT_EQ(browser.Send("POST", "/api/db/connections/nope/credentials", "{}").status, 404);
  // Wrong credentials: the connect fails with the friendly text, without
  // the password.
  if (GetParam() == "mysql") {
    // The host may also be the path of the server's socket, as given here. The connection was
    // closed further up, so this connect works with the credentials just saved; the fixed answer
    // names neither the user nor the password.
    browser.Send("POST", "/api/db/connections/main/credentials",
                 fmt::format(R"({{"host":"{}","user":"nobody","pass":"wrong-secret","dbname":"x"}})",
                             db::test::Env("PLIVEX_TEST_MYSQL_SOCKET")));
    Reply denied = browser.Send("POST", "/api/db/connections/main/connect");
    EXPECT_EQ(denied.status, 400);
    EXPECT_EQ(denied.body, "{\"error\":\"connection failed: access denied — check username and password\"}\n");
  }
}

// Compares the table list and one table's structure with what the script created and with the
// engine's own listing. Parent is written with capitals so that the engines' different treatment
// of letter case shows.
TEST_P(DBEndpoints, TablesAndStructure) {
  Browser browser(GetParam(),
                  "CREATE TABLE Parent (ID INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL);\n"
                  "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES Parent (ID));\n"
                  "CREATE INDEX child_parent ON child (parent_id);\n");
  browser.Connect();
  json::Value tables = Parse(browser.Send("GET", "/api/db/main/tables"));
  std::string listed;
  for (const json::Value& table : tables.as_array()) listed += table.Find("name")->as_string() + "\n";
  // The client sorts in the server's collation, which may ignore case.
  EXPECT_EQ(SortedLines(listed), SortedLines(browser.database().Tables()));

  Reply structure = browser.Send("GET", "/api/db/main/tables/child/structure");
  ASSERT_EQ(structure.status, 200) << structure.body;
  json::Value body = Parse(structure);
  EXPECT_EQ(body.as_object().begin()->key, "columns");
  ASSERT_EQ(body.Find("columns")->as_array().size(), 2u);
  const json::Value& id = body.Find("columns")->as_array()[0];
  EXPECT_EQ(id.Find("name")->as_string(), "id");
  EXPECT_TRUE(id.Find("primaryKey")->as_bool());
  // "default" is present and null for a column without one; a missing member would make Find
  // return a null pointer.
  EXPECT_TRUE(id.Find("default")->is_null());
  const json::Array& keys = body.Find("foreignKeys")->as_array();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].Find("column")->as_string(), "parent_id");
  // PostgreSQL folds unquoted names to lower case.
  EXPECT_EQ(ToLower(keys[0].Find("referencedColumn")->as_string()), "id");
  // The script does not name the foreign key. MariaDB and PostgreSQL then make up a name
  // themselves, SQLite has none to report, and the member is left out.
  EXPECT_EQ(keys[0].Find("constraintName") != nullptr, GetParam() != "sqlite");
  bool indexed = false;
  // The engine may list further indexes, such as the primary key's, so the one created by the
  // script is searched for and not expected at a position.
  for (const json::Value& index : body.Find("indexes")->as_array()) indexed |= index.Find("name")->as_string() == "child_parent";
  EXPECT_TRUE(indexed);

  // Another letter case finds the catalogue's spelling; an unknown table is 404.
  Reply other_case = browser.Send("GET", "/api/db/main/tables/parent/structure");
  EXPECT_EQ(other_case.status, 200) << other_case.body;
  Reply missing = browser.Send("GET", "/api/db/main/tables/nope/structure");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "{\"error\":\"table not found\"}\n");
}

// Asks the API for pages of 100,000 rows and the engine itself for the same selection, and
// compares the two. The engine is the reference, so the expected keys are not written down here
// and hold for each engine's own sorting of text.
TEST_P(DBEndpoints, PagesSortsAndFiltersOfALargeTable) {
  Browser browser(GetParam(), db::test::BigTableScript(GetParam(), 100'000));
  browser.Connect();
  for (const db::test::PageCase& c : db::test::PageCases()) {
    SCOPED_TRACE(c.Trace());
    std::string target = fmt::format("/api/db/main/tables/big/data?page={}&perPage={}&sortCol={}&sortDir={}", c.page,
                                     c.per_page, Encode(c.sort), Encode(c.dir));
    for (const db::Filter& filter : c.filters) {
      // Each filter adds all three parameters, also when one of them is empty. The handler pairs
      // them by position, so leaving one out would shift the operators or values of the filters
      // after it.
      target += fmt::format("&filterCol={}&filterOp={}&filterVal={}", Encode(filter.col), Encode(filter.op),
                            Encode(filter.val));
    }
    Reply reply = browser.Send("GET", target);
    ASSERT_EQ(reply.status, 200) << reply.body;
    json::Value page = Parse(reply);
    EXPECT_EQ(Json(*page.Find("columns")), R"(["id","num","grp","name","note","score"])");
    EXPECT_EQ(*page.Find("page"), json::Value(c.page));
    EXPECT_EQ(*page.Find("perPage"), json::Value(c.per_page));
    // The engine's client ends its output with a newline, which is added to the number here so
    // that the two compare as text.
    EXPECT_EQ(std::to_string(page.Find("total")->as_int()) + "\n", c.EngineTotal(browser.database()));
    EXPECT_EQ(db::test::Column(page.Find("rows")->as_array(), c.key), c.EngineKeys(browser.database()));
  }
  // Defaults: page 1 of 50 rows sorted by id; bad numbers fall back to them.
  json::Value defaults = Parse(browser.Send("GET", "/api/db/main/tables/BIG/data?page=-3&perPage=x"));
  EXPECT_EQ(*defaults.Find("page"), json::Value(1));
  EXPECT_EQ(*defaults.Find("perPage"), json::Value(50));
  EXPECT_EQ(defaults.Find("rows")->as_array().size(), 50u);
  EXPECT_EQ(*defaults.Find("rows")->as_array()[0].Find("id"), json::Value(1));
  // These are mistakes in the request, yet they answer 500, which is what the browser's API gives
  // for whatever stops a page. A filter without an operator is not dropped but refused as the
  // operator "". In the last case the offset would be 9223372036854775806 * 2, which does not fit
  // in 64 bits, and the request ends before a statement is sent.
  struct Bad {
    std::string query;
    int status;
    std::string want;
  } bad[] = {
      {"sortDir=up", 500, "invalid sort direction \\\"up\\\": must be ASC or DESC"},
      {"sortCol=nope", 500, "identifier \\\"nope\\\" is not in the allowed set"},
      {"filterCol=id&filterOp=between&filterVal=1", 500, "invalid filter operator \\\"between\\\""},
      {"filterCol=id", 500, "invalid filter operator \\\"\\\""},
      {"filterCol=nope&filterOp=%3D&filterVal=1", 500,
       "invalid filter column: identifier \\\"nope\\\" is not in the allowed set"},
      {"page=9223372036854775807&perPage=2", 500, "page out of range"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.query);
    Reply reply = browser.Send("GET", "/api/db/main/tables/big/data?" + b.query);
    EXPECT_EQ(reply.status, b.status);
    EXPECT_EQ(reply.body, "{\"error\":\"" + b.want + "\"}\n");
  }
  EXPECT_EQ(browser.Send("GET", "/api/db/main/tables/nope/data").status, 404);
  // A filter value the column's type does not take: PostgreSQL refuses the
  // statement, the others compare the value as it is.
  Reply typed = browser.Send("GET", "/api/db/main/tables/big/data?filterCol=id&filterOp=%3D&filterVal=abc");
  EXPECT_EQ(typed.status, GetParam() == "pgsql" ? 500 : 200) << typed.body;
}

// Every occurrence of the three filter parameters counts, in query order,
// also where a column or an operator comes twice.
TEST_P(DBEndpoints, RepeatedFiltersAreAllApplied) {
  Browser browser(GetParam(),
                  "CREATE TABLE items (id INTEGER PRIMARY KEY, sku VARCHAR(10), name VARCHAR(20), price INTEGER);\n"
                  "INSERT INTO items VALUES (1, 'A1', 'Kettle', 5), (2, 'B2', 'Toaster', 15), (3, 'C3', 'Mixer', 12), "
                  "(4, 'D4', 'Tray', 25), (5, 'E5', 'Kettle', 18);\n");
  browser.Connect();
  // The filters are joined by AND. For the first case the prices 15, 12 and 18 lie from 10 up to
  // 20, so rows 2, 3 and 5 remain; if the second filter on price replaced the first, row 1 with
  // its price of 5 would come too. In the fourth case C3 costs 12 and not 15, so no row is left.
  struct Case {
    std::vector<db::Filter> filters;
    std::string ids;
  } cases[] = {
      {{{"price", ">=", "10"}, {"price", "<", "20"}}, "2\n3\n5\n"},
      {{{"name", "!=", "Kettle"}, {"name", "not like", "T%"}}, "3\n"},
      {{{"sku", "=", "C3"}, {"price", "=", "12"}}, "3\n"},
      {{{"sku", "=", "C3"}, {"price", "=", "15"}}, ""},
      {{{"price", "<", "20"}, {"price", "<", "20"}, {"name", "=", "Kettle"}}, "1\n5\n"},
  };
  for (const Case& c : cases) {
    std::string target = "/api/db/main/tables/items/data?sortCol=id";
    for (const db::Filter& filter : c.filters) {
      target += fmt::format("&filterCol={}&filterOp={}&filterVal={}", Encode(filter.col), Encode(filter.op),
                            Encode(filter.val));
    }
    SCOPED_TRACE(target);
    Reply reply = browser.Send("GET", target);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(db::test::Column(Parse(reply).Find("rows")->as_array(), "id"), c.ids);
  }
  // The i-th operator and value belong to the i-th column, wherever they stand.
  Reply apart = browser.Send("GET",
                             "/api/db/main/tables/items/data?filterCol=price&filterCol=name&filterOp=%3E&filterOp=%3D"
                             "&filterVal=10&filterVal=Kettle");
  EXPECT_EQ(db::test::Column(Parse(apart).Find("rows")->as_array(), "id"), "5\n");
}

// Takes one row through insert, update and delete, and checks after the edits that the answer's
// count or status matches what the table holds.
TEST_P(DBEndpoints, RowEditsAnswerWithRealCounts) {
  Browser browser(GetParam(),
                  "CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(50) NOT NULL, qty INTEGER, "
                  "code VARCHAR(50));\n");
  browser.Connect();
  // Cell values travel as text or null, also for an INTEGER column, where the engine converts "1"
  // itself. A null becomes SQL's NULL and not an empty text, which the count below confirms.
  Reply inserted = browser.Send("POST", "/api/db/main/tables/items/rows", R"({"id":"1","name":"a","code":"x/y","qty":null})");
  EXPECT_EQ(inserted.status, 201) << inserted.body;
  EXPECT_EQ(inserted.body, "{\"success\":true}\n");
  EXPECT_EQ(browser.database().Query("SELECT COUNT(*) FROM items WHERE qty IS NULL;"), "1\n");
  // A column that is not the key addresses no row, however few hold its value.
  Reply by_code = browser.Send("PUT", "/api/db/main/tables/items/rows/code/x%2Fy", R"({"qty":"4"})");
  EXPECT_EQ(by_code.status, 400) << by_code.body;
  EXPECT_EQ(by_code.body, "{\"error\":\"a row of items is addressed by its key (id) and by no other column\"}\n");
  Reply updated = browser.Send("PUT", "/api/db/main/tables/items/rows/id/1", R"({"qty":"4"})");
  EXPECT_EQ(updated.status, 200) << updated.body;
  EXPECT_EQ(updated.body, "{\"affected\":1,\"success\":true}\n");
  // An update that matches nothing affects 0 rows and answers 404, so the page can tell it from an
  // edit that landed.
  Reply absent = browser.Send("PUT", "/api/db/main/tables/items/rows/id/999", R"({"qty":"4"})");
  EXPECT_EQ(absent.status, 404);
  EXPECT_EQ(absent.body, "{\"error\":\"row not found\"}\n");
  // "ID" is accepted for the column id. If it were not, the answer would be 400 for an invalid key
  // column instead of 404 for a missing row.
  EXPECT_EQ(browser.Send("DELETE", "/api/db/main/tables/items/rows/ID/999").status, 404);
  // The order of the checks decides the answer. The pool comes first, so the name "other", which
  // is not even configured, gets "not connected" and not 404. The table comes before the key and
  // the body, and the key before the body. Both {} and null decode to a row without values, which
  // the writer refuses; a number such as 4 or an empty body does not decode at all.
  struct Bad {
    std::string method;
    std::string target;
    std::string body;
    int status;
    std::string want;
  } bad[] = {
      {"POST", "/api/db/main/tables/items/rows", "{}", 400, "no data provided for insert"},
      {"PUT", "/api/db/main/tables/items/rows/id/1", "null", 400, "no data provided for update"},
      {"POST", "/api/db/main/tables/items/rows", R"({"qty":4})", 400, "invalid request body"},
      {"POST", "/api/db/main/tables/items/rows", "", 400, "invalid request body"},
      {"POST", "/api/db/main/tables/items/rows", R"({"nope":"1"})", 400,
       "identifier \\\"nope\\\" is not in the allowed set"},
      {"PUT", "/api/db/main/tables/items/rows/nope/1", R"({"qty":"1"})", 400, "invalid pk column"},
      {"DELETE", "/api/db/main/tables/nope/rows/id/1", "", 404, "table not found"},
      {"POST", "/api/db/other/tables/items/rows", "{}", 400, "not connected"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.method + " " + b.target + " " + b.body);
    Reply reply = browser.Send(b.method, b.target, b.body);
    EXPECT_EQ(reply.status, b.status);
    EXPECT_EQ(reply.body, "{\"error\":\"" + b.want + "\"}\n");
  }
  // Row 1 is still there, so its primary key stops the insert. Just the status is compared, since
  // each engine words this error differently.
  Reply duplicate = browser.Send("POST", "/api/db/main/tables/items/rows", R"({"id":"1","name":"again"})");
  EXPECT_EQ(duplicate.status, 400);
  Reply deleted = browser.Send("DELETE", "/api/db/main/tables/items/rows/id/1");
  EXPECT_EQ(deleted.body, "{\"affected\":1,\"success\":true}\n");
  EXPECT_EQ(browser.database().Query("SELECT COUNT(*) FROM items;"), "0\n");
}

// The table has 1,200 rows, more than the console's limit of 1,000, and the timeout is one second,
// so that the limit and the cancelling are both reached quickly.
TEST_P(DBEndpoints, ConsoleAnswersRowsCountsAndErrors) {
  Browser browser(GetParam(), db::test::BigTableScript(GetParam(), 1200),
                  db::Settings{.console_timeout = std::chrono::seconds(1)});
  browser.Connect();
  // 1,000 of the 1,200 rows come back, and "limited" tells the page that the list is cut.
  json::Value limited = Parse(browser.Query("select id from big"));
  EXPECT_EQ(limited.Find("rows")->as_array().size(), 1000u);
  EXPECT_EQ(*limited.Find("limited"), json::Value(true));
  EXPECT_EQ(Json(*limited.Find("columns")), R"(["id"])");
  EXPECT_TRUE(limited.Find("duration")->as_string().ends_with("s"));
  json::Value semicolon = Parse(browser.Query("SELECT id FROM big WHERE id < 3 ORDER BY id;"));
  EXPECT_EQ(Json(*semicolon.Find("rows")), R"([{"id":1},{"id":2}])");
  EXPECT_EQ(*semicolon.Find("limited"), json::Value(false));
  // A statement without a result still has "columns" and "rows", as empty lists, so the page needs
  // no special case for it.
  json::Value update = Parse(browser.Query("UPDATE big SET grp = 0 WHERE id <= 5"));
  EXPECT_EQ(*update.Find("affected"), json::Value(5));
  EXPECT_EQ(Json(*update.Find("columns")), "[]");
  EXPECT_EQ(Json(*update.Find("rows")), "[]");
  EXPECT_EQ(*Parse(browser.Query("CREATE TABLE made (x INTEGER)")).Find("affected"), json::Value(0));
  // The table made through the console is found at once by the structure endpoint, on a connection
  // that was opened before the table existed.
  EXPECT_EQ(Parse(browser.Send("GET", "/api/db/main/tables/made/structure")).Find("columns")->as_array().size(), 1u);
  // For a text of several statements the answer joins them: the rows are the SELECT's, the count
  // of 1 is the INSERT's.
  json::Value script = Parse(browser.Query("INSERT INTO made VALUES (7); SELECT x FROM made"));
  EXPECT_EQ(Json(*script.Find("rows")), R"([{"x":7}])");
  EXPECT_EQ(*script.Find("affected"), json::Value(1));
  // The limit holds past a trailing comment; "limited" only when rows were
  // left out.
  json::Value commented = Parse(browser.Query("select id from big -- all of them"));
  EXPECT_EQ(commented.Find("rows")->as_array().size(), 1000u);
  EXPECT_EQ(*commented.Find("limited"), json::Value(true));
  // Exactly as many rows as the limit allows, and none beyond them. A check for "1,000 rows came
  // back" alone would wrongly call this result cut.
  json::Value exact = Parse(browser.Query("select id from big where id <= 1000"));
  EXPECT_EQ(exact.Find("rows")->as_array().size(), 1000u);
  EXPECT_EQ(*exact.Find("limited"), json::Value(false));
  // A text of several statements is undone at a failure, and says so.
  json::Value undone = Parse(browser.Query("INSERT INTO made VALUES (8); SELEC broken"));
  EXPECT_TRUE(undone.Find("error")->as_string().ends_with("\nNothing of the text was applied."))
      << Json(undone);
  // The row 7 from the earlier text is the only one: the INSERT of 8 stood before the broken
  // statement and was undone with it.
  EXPECT_EQ(browser.database().Query("SELECT COUNT(*) FROM made;"), "1\n");
  Reply syntax = browser.Query("SELEC 1");
  EXPECT_EQ(syntax.status, 200);
  json::Value error = Parse(syntax);
  // On an error the answer has the one member "error", so the page can tell the two forms apart by
  // it.
  EXPECT_EQ(error.as_object().size(), 1u);
  EXPECT_NE(error.Find("error")->as_string().find("syntax"), std::string::npos);
  EXPECT_EQ(browser.Query(db::test::EndlessStatement(GetParam())).body, "{\"error\":\"query timed out after 1s and was cancelled\"}\n");
  // A text of blanks only is refused before it reaches the engine. This and the two bodies that do
  // not decode are faults of the request and answer 400, unlike a failing statement, which answers
  // 200.
  EXPECT_EQ(browser.Send("POST", "/api/db/main/query", "{\"sql\": \"  \\n \"}").body, "{\"error\":\"empty query\"}\n");
  EXPECT_EQ(browser.Send("POST", "/api/db/main/query", "{\"sql\": 5}").body, "{\"error\":\"invalid request\"}\n");
  EXPECT_EQ(browser.Send("POST", "/api/db/main/query", "nonsense").status, 400);
}

// A session goes back to the pool only outside a transaction: one that a
// console text left open is rolled back, the answer says so, and the row
// edits and pages after it run on their own, seen at once by another client.
TEST_P(DBEndpoints, ATransactionTheConsoleLeftOpenIsRolledBack) {
  // A procedure that turns autocommit off and writes.
  const std::string procedure = GetParam() == "mysql" ? "DELIMITER //\nCREATE PROCEDURE off_and_insert() BEGIN "
                                                        "SET autocommit = 0; INSERT INTO items VALUES (100, 'console'); "
                                                        "END//\nDELIMITER ;\n"
                                                      : "";
  Browser browser(GetParam(), "CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(20));\n" + procedure);
  browser.Connect();
  struct Case {
    std::string sql;
    bool error;  // the text fails after opening its transaction
    // Whether a transaction was open at the end of the text; one that only
    // left autocommit off, with nothing run after its commit, had none.
    bool open = true;
  };
  // BEGIN alone counts as well: nothing was written, but the session would go back inside a
  // transaction. The last case fails after its transaction was opened, so the answer is an error,
  // and the row 100 must be gone all the same.
  std::vector<Case> cases = {
      {"BEGIN", false},
      {"BEGIN; INSERT INTO items VALUES (100, 'console')", false},
      {"BEGIN;\nINSERT INTO items VALUES (100, 'console');\nUPDATE items SET name = 'console'", false},
      {"BEGIN; INSERT INTO items VALUES (100, 'console'); SELEC broken", true},
  };
  if (GetParam() != "sqlite") {
    cases.push_back({"START TRANSACTION", false});
    cases.push_back({"START TRANSACTION; INSERT INTO items VALUES (100, 'console')", false});
  }
  if (GetParam() == "mysql") {
    // With autocommit off, the first statement that touches a table opens a transaction. Setting
    // it off and nothing more leaves none open, and neither does a text whose last step is COMMIT,
    // so those two cases expect no "rolledBack". The procedure hides the same switch from a check
    // that would read only the text.
    cases.insert(cases.end(), {{"SET autocommit = 0", false, false},
                               {"SET autocommit = 0; INSERT INTO items VALUES (300, 'kept'); COMMIT", false, false},
                               {"SET autocommit = 0; INSERT INTO items VALUES (100, 'console')", false},
                               {"SET autocommit = 0; INSERT INTO items VALUES (100, 'console'); SELEC broken", true},
                               {"CALL off_and_insert()", false},
                               {"SELECT 1 AS one; CALL off_and_insert()", false}});
  }
  if (GetParam() == "sqlite") {
    // In SQLite a SAVEPOINT outside a transaction opens one. In the second case the INSERT stands
    // before it, and it still must not remain.
    cases.insert(cases.end(), {{"SAVEPOINT a; INSERT INTO items VALUES (100, 'console')", false},
                               {"INSERT INTO items VALUES (100, 'console'); SAVEPOINT a", false}});
  }
  // Numbers the rows the loop writes itself: the page's row gets id, the other client's 1000 + id.
  // Both ranges stay clear of 100, 200 and 300, which the console texts use.
  int id = 0;
  int kept = 0;  // rows a text committed itself
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Reply answer = browser.Query(c.sql);
    ASSERT_EQ(answer.status, 200) << answer.body;
    json::Value body = Parse(answer);
    if (c.error) {
      ASSERT_NE(body.Find("error"), nullptr) << answer.body;
    } else if (c.open) {
      const json::Value* rolled_back = body.Find("rolledBack");
      EXPECT_TRUE(rolled_back != nullptr && *rolled_back == json::Value(true)) << answer.body;
    } else {
      EXPECT_EQ(body.Find("rolledBack"), nullptr) << answer.body;
    }
    // Read from the database and not counted along, since only some engines have a case that
    // commits a row of its own.
    kept = std::stoi(browser.database().Query("SELECT COUNT(*) FROM items WHERE name = 'kept';"));
    // A row edit and another client's write after it: both kept, neither
    // waiting for the console's transaction.
    ++id;
    Reply inserted = browser.Send("POST", "/api/db/main/tables/items/rows",
                                  fmt::format(R"({{"id":"{}","name":"page"}})", id));
    EXPECT_EQ(inserted.status, 201) << inserted.body;
    // Asked through the engine's own client and not through the pool: a row visible there was
    // committed, and not written into a transaction that the console left behind.
    EXPECT_EQ(browser.database().Query(fmt::format("SELECT name FROM items WHERE id = {};", id)), "page\n");
    // An empty answer means the write went through, so no lock of the console's transaction was in
    // its way.
    EXPECT_EQ(browser.database().Run(fmt::format("INSERT INTO items VALUES ({}, 'other');", 1000 + id)), "");
    EXPECT_EQ(browser.database().Query("SELECT COUNT(*) FROM items WHERE name = 'console' OR id = 100;"), "0\n");
    Reply page = browser.Send("GET", "/api/db/main/tables/items/data?sortCol=id");
    ASSERT_EQ(page.status, 200) << page.body;
    // Each round adds two rows, the page's and the other client's. After the eighth round on
    // MariaDB, where one text committed the row 300 itself, that makes 2 * 8 + 1 = 17 rows; a row
    // left over from a console text would raise the total.
    EXPECT_EQ(Json(*Parse(page).Find("total")), std::to_string(2 * id + kept));
  }
  if (GetParam() == "mysql") {
    EXPECT_EQ(browser.database().Query("SELECT name FROM items WHERE id = 300;"), "kept\n");
  }
  // A text that ends its own transaction answers as before.
  json::Value committed = Parse(browser.Query("BEGIN; INSERT INTO items VALUES (200, 'kept'); COMMIT"));
  EXPECT_EQ(committed.Find("rolledBack"), nullptr) << Json(committed);
  EXPECT_EQ(browser.database().Query("SELECT name FROM items WHERE id = 200;"), "kept\n");
  EXPECT_EQ(Json(*Parse(browser.Query("SELECT name FROM items WHERE id = 200")).Find("rows")), R"([{"name":"kept"}])");
  if (GetParam() == "sqlite") {
    // So does one whose outermost savepoint opened the transaction and
    // whose RELEASE commits it.
    json::Value released = Parse(browser.Query("SAVEPOINT a; INSERT INTO items VALUES (201, 'kept'); RELEASE a"));
    EXPECT_EQ(released.Find("rolledBack"), nullptr) << Json(released);
    EXPECT_EQ(browser.database().Query("SELECT name FROM items WHERE id = 201;"), "kept\n");
  }
}

// The table that the tests of a session's state browse and edit: one row,
// with a text outside ASCII and a time that the engine keeps by its zone
// (MariaDB's TIMESTAMP, PostgreSQL's TIMESTAMPTZ).
std::string ItemsScript(std::string_view engine) {
  // NULL is spelled out for MariaDB, which can otherwise make the first TIMESTAMP column NOT NULL
  // and set it to the current time on each update. An edit of the name alone would then change the
  // time too.
  const std::string at = engine == "mysql" ? "TIMESTAMP NULL" : engine == "pgsql" ? "TIMESTAMPTZ" : "TIMESTAMP";
  const std::string zone = engine == "mysql" ? "SET time_zone = '+00:00';\n" : "";
  // The time is the same instant on each engine, noon UTC: MariaDB reads the literal in the
  // session's zone, set just before, PostgreSQL takes the +00 at its end, and SQLite keeps the
  // text as it is.
  return fmt::format("CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(50), at {});\n{}"
                     "INSERT INTO items VALUES (1, 'café', '2024-01-02 12:00:00{}');\n",
                     at, zone, engine == "pgsql" ? "+00" : "");
}

// A page of `items` and an edit of its row, each a few times so that every
// pooled session serves some: the page shows the configured database's row
// as the pool reads it (UTF-8, times in UTC, RFC 3339), and the edit lands
// there as sent. The row is put back afterwards.
void PagesAndEditsLandAsConfigured(Browser& browser, std::string_view engine) {
  // The time is read back as seconds since 1970, which do not depend on the zone or date style of
  // the session that asks. Reading it as text could hide a shift by the same zone on both sides.
  const std::string epoch = engine == "mysql"   ? "UNIX_TIMESTAMP(at)"
                            : engine == "pgsql" ? "extract(epoch FROM at)::bigint"
                                                : "strftime('%s', at)";
  // Our own reads and writes wait at most 5 seconds for a lock.
  const std::string bound = engine == "mysql"   ? "SET SESSION lock_wait_timeout = 5;\n"
                            : engine == "pgsql" ? "SET lock_timeout = '5s';\n"
                                                : "";
  const std::string zone = engine == "mysql" ? "SET time_zone = '+00:00';\n" : "";
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    Reply page = browser.Send("GET", "/api/db/main/tables/items/data?sortCol=id");
    ASSERT_EQ(page.status, 200) << page.body;
    // One comparison covers several settings of the session: a wrong database or a temporary table
    // shows another row, a wrong character set changes the "é", and a wrong zone or date style
    // changes the time.
    EXPECT_EQ(Json(*Parse(page).Find("rows")), R"([{"at":"2024-01-02T12:00:00Z","id":1,"name":"café"}])");
    Reply edit =
        browser.Send("PUT", "/api/db/main/tables/items/rows/id/1", R"({"name":"naïve €","at":"2024-03-04 12:00:00"})");
    EXPECT_EQ(edit.status, 200) << edit.body;
    EXPECT_EQ(browser.database().Query(bound + "SELECT name FROM items WHERE id = 1;"), "naïve €\n");
    // 1709553600 is 2024-03-04 12:00:00 UTC. A session left at +09:00 would have stored an instant
    // nine hours earlier.
    EXPECT_EQ(browser.database().Query(bound + "SELECT " + epoch + " FROM items WHERE id = 1;"), "1709553600\n");
    // Puts the starting row back for the next round and for the next text of the calling test.
    // This is an ASSERT because each later comparison depends on that row.
    ASSERT_EQ(browser.database().Run(bound + zone + "UPDATE items SET name = 'café', at = '2024-01-02 12:00:00" +
                                     (engine == "pgsql" ? "+00" : "") + "' WHERE id = 1;"),
              "");
  }
}

// A statement that fails after the rows the console keeps fails the text:
// the engine's error is the answer, and nothing of the text stays.
TEST_P(DBEndpoints, AStatementFailingPastTheRowLimitFailsTheText) {
  if (GetParam() != "mysql") GTEST_SKIP() << "only MariaDB streams the rest of a result to its end";
  // The 3,000 rows put the failure at row 2001 well past the 1,000 that the console keeps, while
  // counts shows whether a part of the text was applied.
  Browser browser(GetParam(), db::test::BigTableScript(GetParam(), 3000) + ItemsScript(GetParam()) +
                                  "CREATE TABLE counts (n INTEGER);\nINSERT INTO counts VALUES (0);\n");
  browser.Connect();
  // Fails at row 2001, when its subquery finds two rows.
  const std::string failing =
      "SELECT id, (SELECT 1 FROM big b WHERE b.id IN (big.id, big.id + 1) AND big.id = 2001) AS v FROM big";
  // In the first text, one statement stands before the failing one and one after it, so a counter
  // of 1 or 11 would show that a part stayed. The other two end in FOR UPDATE, where the rows are
  // cut as they arrive and not by an added LIMIT.
  const std::string texts[] = {
      "UPDATE counts SET n = n + 1; " + failing + "; UPDATE counts SET n = n + 10",
      failing + " FOR UPDATE",
      "UPDATE counts SET n = n + 1; " + failing + " FOR UPDATE",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Reply reply = browser.Query(text);
    EXPECT_EQ(reply.status, 200);
    json::Value answer = Parse(reply);
    // The rows before the failure had already been read. The answer must still be the error, and
    // not those rows with "limited" set.
    ASSERT_NE(answer.Find("error"), nullptr) << reply.body.substr(0, 300);
    EXPECT_NE(answer.Find("error")->as_string().find("Subquery returns more than 1 row"), std::string::npos)
        << answer.Find("error")->as_string();
    EXPECT_EQ(browser.database().Query("SELECT n FROM counts;"), "0\n");
    // The failed text must also leave the sessions usable: no result half read, no lock kept on
    // the tables.
    PagesAndEditsLandAsConfigured(browser, GetParam());
  }
}

// A session goes back to the pool as the pool opened it: what a console
// text sets on its session (the database or schema, the character set, the
// time zone or date style, a read-only mode, a temporary table named like a
// real one) ends with the text, and the pages and edits after it read and
// write the configured database.
TEST_P(DBEndpoints, SessionStateAConsoleTextSetsEndsWithTheText) {
  Browser browser(GetParam(), ItemsScript(GetParam()));
  // A second database for the USE statement. It has a table items as well, so a session left in it
  // would find a row and an edit would quietly land there.
  testing::SqlDatabase other(GetParam());
  if (GetParam() == "mysql") {
    ASSERT_EQ(other.Run(ItemsScript("mysql") + "UPDATE items SET name = 'other';\n"), "");
  }
  // A PostgreSQL session cannot change its database, so a second schema takes that part, reached
  // through search_path.
  if (GetParam() == "pgsql") {
    ASSERT_EQ(browser.database().Run("CREATE SCHEMA other;\nCREATE TABLE other.items (id INTEGER PRIMARY KEY, "
                                     "name VARCHAR(50), at TIMESTAMPTZ);\nINSERT INTO other.items VALUES (1, 'other', "
                                     "'2000-01-01 00:00:00+00');\n"),
              "");
  }
  browser.Connect();
  std::vector<std::string> texts;
  // Each text changes one thing that would outlive it on the session. A temporary table is found
  // before the real one of the same name, and the read-only modes would make the next edit fail.
  if (GetParam() == "sqlite") {
    texts = {"CREATE TEMP TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(50), at TIMESTAMP); "
             "INSERT INTO items VALUES (1, 'temporary', '2000-01-01 00:00:00')",
             "PRAGMA query_only = ON"};
  } else if (GetParam() == "mysql") {
    texts = {fmt::format("USE `{}`", other.name()), "SET NAMES latin1", "SET time_zone = '+09:00'",
             "SET SESSION TRANSACTION READ ONLY",
             "CREATE TEMPORARY TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(50), at TIMESTAMP NULL); "
             "INSERT INTO items VALUES (1, 'temporary', '2000-01-01 00:00:00')"};
  } else {
    texts = {"SET search_path = other", "SET client_encoding = 'LATIN1'", "SET DateStyle = 'SQL, DMY'",
             "SET TimeZone = 'Asia/Tokyo'", "SET default_transaction_read_only = on",
             "CREATE TEMP TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(50), at TIMESTAMPTZ); "
             "INSERT INTO items VALUES (1, 'temporary', '2000-01-01 00:00:00+00')"};
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The text has to succeed first; one that the engine refused would change nothing, and the
    // checks after it would pass without proving anything.
    Answered(browser, text);
    PagesAndEditsLandAsConfigured(browser, GetParam());
  }
  if (GetParam() == "mysql") {
    // The rows under the other name are untouched: no edit went there while the pages looked
    // right.
    EXPECT_EQ(other.Query("SELECT name FROM items;"), "other\n");
  } else if (GetParam() == "pgsql") {
    EXPECT_EQ(browser.database().Query("SELECT name FROM other.items;"), "other\n");
  }
}

// A lock that a console text takes ends with the text: another program
// gets the table or the named lock at once, and the pages and edits go on.
TEST_P(DBEndpoints, LocksAConsoleTextTakesEndWithTheText) {
  Browser browser(GetParam(), ItemsScript(GetParam()));
  browser.Connect();
  struct Case {
    std::string text;
    std::string other;  // another program's script, which waits at most 5 seconds for a lock
    std::string want;   // what it prints
  };
  std::vector<Case> cases;
  // Leaves the table as it found it, with the row 1 alone, because the page check that follows
  // compares the complete list of rows.
  const std::string write = "INSERT INTO items VALUES (2, 'other', NULL);\nDELETE FROM items WHERE id = 2;\n";
  if (GetParam() == "sqlite") {
    // A connection in exclusive locking mode keeps its locks until it closes.
    cases = {{"PRAGMA locking_mode = EXCLUSIVE; SELECT COUNT(*) AS n FROM items",
              "PRAGMA busy_timeout = 5000;\n" + write + "SELECT 'done';", "5000\ndone\n"}};
  } else if (GetParam() == "mysql") {
    // GET_LOCK gives 1 when the lock was obtained and 0 when the time ran out; with a timeout of 0
    // it does not wait, so a lock still held shows at once.
    cases = {{"LOCK TABLES items WRITE", "SET SESSION lock_wait_timeout = 5;\n" + write + "SELECT 'done';", "done\n"},
             {"SELECT GET_LOCK('deploy', 0) AS got", "SELECT GET_LOCK('deploy', 0);", "1\n"}};
  } else {
    // The try form answers t or f without waiting. In the second case the console's lock is a
    // shared one, which would still block the exclusive lock asked for here, and a further
    // statement follows it, so the last statement of the text is not the one that locked.
    cases = {{"SELECT pg_advisory_lock(42)", "SELECT pg_try_advisory_lock(42);", "t\n"},
             {"SELECT pg_advisory_lock_shared(7); SELECT 1 AS n", "SELECT pg_try_advisory_lock(7);", "t\n"}};
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Answered(browser, c.text);
    // The other program is tried before the pages and edits below, so the lock must be gone when
    // the answer arrives and not only once the session is used again.
    EXPECT_EQ(browser.database().Query(c.other), c.want);
    PagesAndEditsLandAsConfigured(browser, GetParam());
  }
}

// The console runs the texts that the engine's own client runs: its row
// limit is added to a text only where the clause is certainly valid, and
// every other result is cut as it streams in, so a long one stays small.
TEST_P(DBEndpoints, ConsoleRunsWhatTheEnginesOwnClientRuns) {
  Browser browser(GetParam(), db::test::BigTableScript(GetParam(), 1200) + ItemsScript(GetParam()));
  browser.Connect();
  struct Case {
    std::string sql;
    std::size_t rows;
    bool limited;
  };
  // "for update" inside a string is no clause of the statement; the result is cut at the limit
  // like a plain SELECT's.
  std::vector<Case> cases = {
      {"SELECT id FROM big WHERE id <= 3 ORDER BY id", 3, false},
      {"SELECT id FROM big WHERE name <> 'for update'", 1000, true},
  };
  // SQLite has neither FOR UPDATE nor FETCH FIRST, so these run on the other two engines.
  if (GetParam() != "sqlite") {
    // A LIMIT added behind a clause like these would turn a valid text into a syntax error or a
    // different query. FETCH FIRST 1100 allows more than the console keeps, so 1,000 rows come
    // back and the result counts as cut; with FETCH FIRST 2 nothing is left out.
    cases.insert(cases.end(), {
                                  {"SELECT id FROM big WHERE id <= 3 FOR UPDATE", 3, false},
                                  {"SELECT id FROM big FOR UPDATE", 1000, true},
                                  {"SELECT id FROM big ORDER BY id FETCH FIRST 2 ROWS ONLY", 2, false},
                                  {"SELECT id FROM big ORDER BY id OFFSET 1 ROWS FETCH NEXT 2 ROWS ONLY", 2, false},
                                  {"SELECT id FROM big ORDER BY id FETCH FIRST 1100 ROWS ONLY", 1000, true},
                              });
  }
  if (GetParam() == "mysql") {
    cases.insert(cases.end(), {
                                  {"SELECT id FROM big WHERE id <= 3 FOR UPDATE NOWAIT", 3, false},
                                  {"SELECT id FROM big WHERE id <= 3 FOR UPDATE SKIP LOCKED", 3, false},
                                  {"SELECT id FROM big WHERE id <= 3 FOR UPDATE WAIT 5", 3, false},
                                  {"SELECT id FROM big WHERE id <= 3 LOCK IN SHARE MODE", 3, false},
                                  {"SELECT id FROM big /*!FOR UPDATE */", 1000, true},
                              });
  }
  if (GetParam() == "pgsql") {
    // Of 1,200 rows, an offset of 1190 leaves the last 10.
    cases.insert(cases.end(), {
                                  {"SELECT id FROM big WHERE id <= 3 FOR SHARE SKIP LOCKED", 3, false},
                                  {"SELECT id FROM big ORDER BY id OFFSET 1190", 10, false},
                              });
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    json::Value answer = Answered(browser, c.sql);
    ASSERT_NE(answer.Find("rows"), nullptr);
    EXPECT_EQ(answer.Find("rows")->as_array().size(), c.rows);
    EXPECT_EQ(*answer.Find("limited"), json::Value(c.limited));
  }
  // Many rows made by the engine, under a clause of the text's own: the
  // answer stays small.
  if (GetParam() != "sqlite") {
    // The rows are produced by the engine, from MariaDB's sequence tables or PostgreSQL's
    // generate_series, so no large table has to be filled first.
    Reply many = browser.Query(GetParam() == "mysql"
                                   ? "SELECT seq, CONCAT('row ', seq) AS t FROM seq_1_to_10000 FETCH FIRST 10000 ROWS ONLY"
                                   : "SELECT x, 'row ' || x AS t FROM generate_series(1, 10000) AS x "
                                     "FETCH FIRST 10000 ROWS ONLY");
    ASSERT_EQ(many.status, 200);
    // A row takes under 30 bytes here, so 1,000 of them stay well below the bound, while all
    // 10,000 would need more than 200,000 bytes.
    EXPECT_LT(many.body.size(), 100'000u);
    json::Value answer = Parse(many);
    ASSERT_NE(answer.Find("rows"), nullptr) << many.body.substr(0, 500);
    EXPECT_EQ(answer.Find("rows")->as_array().size(), 1000u);
    EXPECT_EQ(*answer.Find("limited"), json::Value(true));
  }
  PagesAndEditsLandAsConfigured(browser, GetParam());
}

// Every result that returns rows keeps at most 1,000 of them, whatever the
// text says; "limited" only when rows were left out. A table page holds at
// most 1,000 rows, whatever it asks for.
TEST_P(DBEndpoints, ConsoleRowLimitHoldsWhateverTheText) {
  Browser browser(GetParam(), db::test::BigTableScript(GetParam(), 1200));
  browser.Connect();
  struct Case {
    std::string sql;
    std::size_t rows;
    bool limited;
  };
  // The word "limit" as part of a column name or inside a string must not pass for a clause, and a
  // LIMIT 5000 of the text's own does not raise the bound. Of two statements the last one's result
  // is shown, and "limited" speaks of that one: a lone row is not cut even if the SELECT before it
  // was. The cases with 1000 and 1001 stand on either side of the border.
  std::vector<Case> cases = {
      {"WITH t AS (SELECT id FROM big) SELECT id FROM t", 1000, true},
      {"-- every row\nSELECT id FROM big", 1000, true},
      {"/* every row */ SELECT id FROM big", 1000, true},
      {"SELECT id AS speed_limit FROM big", 1000, true},
      {"SELECT id FROM big LIMIT 5000", 1000, true},
      {"select id from big where name <> 'LIMIT'", 1000, true},
      {"SELECT id FROM big UNION ALL SELECT id FROM big", 1000, true},
      {"SELECT 1 AS n; SELECT id FROM big", 1000, true},
      {"SELECT id FROM big; SELECT 1 AS n", 1, false},
      {"SELECT id FROM big WHERE id <= 1000", 1000, false},
      {"SELECT id FROM big WHERE id <= 1001", 1000, true},
      {"VALUES (1), (2)", 2, false},
  };
  // SQLite takes no SELECT in parentheses, MariaDB no TABLE statement.
  if (GetParam() != "sqlite") cases.push_back({"(SELECT id FROM big)", 1000, true});
  if (GetParam() == "pgsql") cases.push_back({"TABLE big", 1000, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    json::Value answer = Answered(browser, c.sql);
    ASSERT_NE(answer.Find("rows"), nullptr);
    EXPECT_EQ(answer.Find("rows")->as_array().size(), c.rows);
    EXPECT_EQ(*answer.Find("limited"), json::Value(c.limited));
  }
  // Many rows made by the engine: the answer stays small.
  const std::string generated =
      GetParam() == "sqlite" ? "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < 200000) "
                               "SELECT x, 'row ' || x AS t FROM s"
      : GetParam() == "mysql" ? "WITH s AS (SELECT seq AS x, CONCAT('row ', seq) AS t FROM seq_1_to_200000) SELECT * FROM s"
                              : "WITH s AS (SELECT x, 'row ' || x AS t FROM generate_series(1, 200000) AS x) SELECT * FROM s";
  Reply many = browser.Query(generated);
  ASSERT_EQ(many.status, 200);
  // All 200,000 rows would take several megabytes, so this fails if the rows are not cut before
  // the answer is written.
  EXPECT_LT(many.body.size(), 100'000u);
  json::Value answer = Parse(many);
  ASSERT_NE(answer.Find("rows"), nullptr) << many.body.substr(0, 500);
  EXPECT_EQ(answer.Find("rows")->as_array().size(), 1000u);
  EXPECT_EQ(*answer.Find("limited"), json::Value(true));

  // The size is brought down to 1,000 before the offset is worked out. perPage=1001 with page=2
  // therefore starts at row 1,000 and shows the last 200 of 1,200; with 999 nothing is cut down,
  // the page starts at row 999 and shows 201. The answer reports the size that was used, not the
  // one asked for.
  struct PageCase {
    std::string query;
    std::int64_t per_page;
    std::size_t rows;
  } pages[] = {
      {"perPage=100000000", 1000, 1000},
      {"perPage=1000", 1000, 1000},
      {"perPage=1001&page=2", 1000, 200},
      {"perPage=999&page=2", 999, 201},
  };
  for (const PageCase& p : pages) {
    SCOPED_TRACE(p.query);
    Reply reply = browser.Send("GET", "/api/db/main/tables/big/data?" + p.query);
    ASSERT_EQ(reply.status, 200) << reply.body;
    json::Value page = Parse(reply);
    EXPECT_EQ(*page.Find("perPage"), json::Value(p.per_page));
    EXPECT_EQ(page.Find("rows")->as_array().size(), p.rows);
    EXPECT_EQ(*page.Find("total"), json::Value(1200));
  }
  // A SELECT that writes its rows elsewhere writes them all.
  if (GetParam() == "pgsql") {
    // SELECT INTO looks like a query but fills a table. A limit added to it would have copied only
    // 1,000 of the 1,200 rows without a word.
    EXPECT_EQ(*Parse(browser.Query("SELECT id INTO big_copy FROM big")).Find("affected"), json::Value(1200));
    EXPECT_EQ(browser.database().Query("SELECT COUNT(*) FROM big_copy;"), "1200\n");
  }
  EXPECT_EQ(Json(*Parse(browser.Query("SELECT id FROM big WHERE id = 7")).Find("rows")), R"([{"id":7}])");
}

// Columns of one name keep every value: a later one is numbered, in the
// column list and in the row objects alike.
TEST_P(DBEndpoints, ColumnsOfOneNameKeepEveryValue) {
  Browser browser(GetParam(),
                  "CREATE TABLE users (id INTEGER PRIMARY KEY, name VARCHAR(20));\n"
                  "CREATE TABLE posts (id INTEGER PRIMARY KEY, user_id INTEGER, title VARCHAR(20));\n"
                  "INSERT INTO users VALUES (7, 'Ann');\n"
                  "INSERT INTO posts VALUES (1, 7, 'Hello');\n");
  browser.Connect();
  // "columns" keeps the order of the SELECT list, while the members of a row object come in key
  // order, so the page has to take the order of the columns from the list. In the last case the
  // second "a" would become "a (2)", but the third column already has that name, so the number
  // goes on to "a (3)".
  struct Case {
    std::string sql;
    std::string columns;
    std::string rows;
  } cases[] = {
      {"SELECT p.id, u.id, p.title, u.name AS title FROM posts p JOIN users u ON u.id = p.user_id",
       R"j(["id","id (2)","title","title (2)"])j", R"j([{"id":1,"id (2)":7,"title":"Hello","title (2)":"Ann"}])j"},
      {"SELECT * FROM posts p JOIN users u ON u.id = p.user_id", R"j(["id","user_id","title","id (2)","name"])j",
       R"j([{"id":1,"id (2)":7,"name":"Ann","title":"Hello","user_id":7}])j"},
      {"SELECT 1 AS a, 2 AS a, 3 AS a", R"j(["a","a (2)","a (3)"])j", R"j([{"a":1,"a (2)":2,"a (3)":3}])j"},
      // A name that is already the result's own is not taken again.
      {fmt::format("SELECT 1 AS a, 2 AS a, 3 AS {}", Quoted("a (2)")), R"j(["a","a (3)","a (2)"])j",
       R"j([{"a":1,"a (2)":3,"a (3)":2}])j"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    json::Value answer = Answered(browser, c.sql);
    ASSERT_NE(answer.Find("columns"), nullptr);
    EXPECT_EQ(Json(*answer.Find("columns")), c.columns);
    EXPECT_EQ(Json(*answer.Find("rows")), c.rows);
  }
  // A table's own columns have distinct names, so its page shows them without numbers.
  Reply page = browser.Send("GET", "/api/db/main/tables/posts/data");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(Json(*Parse(page).Find("rows")), R"([{"id":1,"title":"Hello","user_id":7}])");
}

// Names and values with quotes, backticks, semicolons, comments and NUL,
// through every endpoint: the canary table survives and nothing else runs.
// The page addresses a pivot row by both key columns: the path's and the
// query string's. Anything less addresses no row, and a table without a
// key is read-only, as its structure says.
TEST_P(DBEndpoints, APivotRowIsEditedAndDeletedAlone) {
  Browser browser(GetParam(),
                  "CREATE TABLE post_tag (post_id INTEGER NOT NULL, tag_id INTEGER NOT NULL, note VARCHAR(20),\n"
                  "  PRIMARY KEY (post_id, tag_id));\n"
                  "INSERT INTO post_tag VALUES (1, 1, 'a'), (1, 2, 'b'), (1, 3, 'c'), (2, 1, 'd');\n"
                  "CREATE TABLE logs (at VARCHAR(10), what VARCHAR(10));\n"
                  "INSERT INTO logs VALUES ('t1', 'x');\n");
  browser.Connect();
  const std::string notes = "SELECT note FROM post_tag ORDER BY post_id, tag_id;";
  const std::string refused = "{\"error\":\"a row of post_tag is addressed by its key (post_id, tag_id) and by no "
                              "other column\"}\n";
  // The cases run in this order on one table, and the last field holds the notes that are left
  // after each. The path's column alone, post_id = 1, would match three rows, so it is refused and
  // not applied to all of them. With tag_id = 2 added only the note "b" changes. The order of the
  // key columns is free: the delete names tag_id first, and repeated it finds no row and answers
  // 404.
  struct Case {
    std::string method;
    std::string target;
    std::string body;
    int status;
    std::string answer;
    std::string notes;
  } cases[] = {
      {"PUT", "/rows/post_id/1", R"({"note":"x"})", 400, refused, "a\nb\nc\nd\n"},
      {"DELETE", "/rows/post_id/1", "", 400, refused, "a\nb\nc\nd\n"},
      {"PUT", "/rows/post_id/1?keyCol=tag_id", R"({"note":"x"})", 400,
       "{\"error\":\"invalid row key: a key column has no value\"}\n", "a\nb\nc\nd\n"},
      {"PUT", "/rows/post_id/1?keyCol=nope&keyVal=2", R"({"note":"x"})", 400, "{\"error\":\"invalid pk column\"}\n",
       "a\nb\nc\nd\n"},
      {"PUT", "/rows/post_id/1?keyCol=tag_id&keyVal=2", R"({"note":"x"})", 200,
       "{\"affected\":1,\"success\":true}\n", "a\nx\nc\nd\n"},
      {"DELETE", "/rows/tag_id/3?keyCol=post_id&keyVal=1", "", 200, "{\"affected\":1,\"success\":true}\n",
       "a\nx\nd\n"},
      {"DELETE", "/rows/tag_id/3?keyCol=post_id&keyVal=1", "", 404, "{\"error\":\"row not found\"}\n", "a\nx\nd\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    Reply reply = browser.Send(c.method, "/api/db/main/tables/post_tag" + c.target, c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.answer);
    EXPECT_EQ(browser.database().Query(notes), c.notes);
  }

  json::Value structure = Parse(browser.Send("GET", "/api/db/main/tables/post_tag/structure"));
  ASSERT_NE(structure.Find("rowKey"), nullptr);
  EXPECT_EQ(Json(*structure.Find("rowKey")), R"(["post_id","tag_id"])");
  // "readOnly" is left out when the rows can be edited; when present it holds the reason as text.
  EXPECT_EQ(structure.Find("readOnly"), nullptr);
  json::Value logs = Parse(browser.Send("GET", "/api/db/main/tables/logs/structure"));
  ASSERT_NE(logs.Find("rowKey"), nullptr);
  // "rowKey" is there also without a key, as an empty list, and "readOnly" says why. The edit
  // below is refused with the same text, so the page and the writer agree.
  EXPECT_EQ(Json(*logs.Find("rowKey")), "[]");
  const std::string why =
      "logs has no primary key and no unique key of NOT NULL columns: nothing tells its rows apart, so the grid only "
      "shows them";
  ASSERT_NE(logs.Find("readOnly"), nullptr);
  EXPECT_EQ(*logs.Find("readOnly"), json::Value(why));
  Reply edit = browser.Send("PUT", "/api/db/main/tables/logs/rows/at/t1", R"({"what":"y"})");
  EXPECT_EQ(edit.status, 400);
  EXPECT_EQ(edit.body, "{\"error\":\"" + why + "\"}\n");
  EXPECT_EQ(browser.database().Query("SELECT what FROM logs;"), "x\n");
}

// A binary cell arrives as the base64 of its bytes; saved as it arrived, it
// keeps them, and other base64 stores the bytes it stands for.
TEST_P(DBEndpoints, BinaryCellsSavedAsReadKeepTheirBytes) {
  const bool pg = GetParam() == "pgsql";
  const std::string type = pg ? "BYTEA" : GetParam() == "mysql" ? "VARBINARY(8)" : "BLOB";
  // Each engine spells the bytes 00 01 FF in its own way. They are chosen because they are no
  // readable text: a NUL, and FF, which does not occur in UTF-8.
  const std::string bytes = pg ? "'\\x0001ff'" : GetParam() == "mysql" ? "0x0001FF" : "X'0001FF'";
  const std::string hex = pg ? "SELECT upper(encode(data, 'hex')) FROM bin;" : "SELECT hex(data) FROM bin;";
  Browser browser(GetParam(), fmt::format("CREATE TABLE bin (id INTEGER PRIMARY KEY, data {});\n"
                                          "INSERT INTO bin VALUES (1, {});\n",
                                          type, bytes));
  browser.Connect();
  Reply page = browser.Send("GET", "/api/db/main/tables/bin/data");
  ASSERT_EQ(page.status, 200) << page.body;
  // The bytes 00 01 FF give the base64 "AAH/". This is the text that the first case below sends
  // back.
  EXPECT_EQ(Json(*Parse(page).Find("rows")), R"([{"data":"AAH/","id":1}])");
  json::Value structure = Parse(browser.Send("GET", "/api/db/main/tables/bin/structure"));
  EXPECT_NE(Json(structure.Find("columns")->as_array()[1]).find(R"("binary":true)"), std::string::npos);
  // The first value is the one just read and must leave the bytes alone; if it were stored as
  // text, the column would hold the four letters instead. "/wA=" stands for FF 00. "AAH" lacks its
  // padding and is refused, so the bytes of the case before it remain.
  struct Case {
    std::string body;
    int status;
    std::string hex;
  } cases[] = {
      {R"({"data":"AAH/"})", 200, "0001FF\n"},
      {R"({"data":"/wA="})", 200, "FF00\n"},
      {R"({"data":"AAH"})", 400, "FF00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Reply reply = browser.Send("PUT", "/api/db/main/tables/bin/rows/id/1", c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(browser.database().Query(hex), c.hex);
  }
}

// With a schema named after the login, PostgreSQL's default search path
// finds that schema's table first; the grid shows and changes the table of
// "public" that it lists.
TEST(DBEndpointsOnPostgres, TheGridWorksOnTheTableItLists) {
  // This test runs for one engine only and not through the fixture, so it checks by itself whether
  // PostgreSQL can be reached.
  if (std::optional<std::string> why = testing::SqlEngineUnavailable("pgsql")) GTEST_SKIP() << *why;
  Browser browser("pgsql");
  const std::string login = browser.database().Query("SELECT current_user;");
  ASSERT_FALSE(login.empty());
  // The client's output ends in a newline, which is cut off here. The name is then quoted so that
  // PostgreSQL keeps its letter case and takes characters that a plain name cannot have.
  const std::string own = "\"" + login.substr(0, login.size() - 1) + "\"";
  ASSERT_EQ(browser.database().Run(fmt::format(
                "CREATE TABLE public.users (id INTEGER PRIMARY KEY, name TEXT);\n"
                "INSERT INTO public.users VALUES (1, 'public one'), (2, 'public two');\n"
                "CREATE SCHEMA {0};\n"
                "CREATE TABLE {0}.users (id INTEGER PRIMARY KEY, name TEXT);\n"
                "INSERT INTO {0}.users VALUES (1, 'own one'), (2, 'own two'), (3, 'own three');\n",
                own)),
            "");
  browser.Connect();
  Reply page = browser.Send("GET", "/api/db/main/tables/users/data");
  ASSERT_EQ(page.status, 200) << page.body;
  // The two tables differ in size so that the total tells them apart: two rows in public, three in
  // the login's own schema.
  EXPECT_EQ(Json(*Parse(page).Find("total")), "2");
  EXPECT_EQ(browser.Send("PUT", "/api/db/main/tables/users/rows/id/1", R"({"name":"edited"})").status, 200);
  EXPECT_EQ(browser.Send("DELETE", "/api/db/main/tables/users/rows/id/2").status, 200);
  EXPECT_EQ(browser.Send("POST", "/api/db/main/tables/users/rows", R"({"id":"5","name":"added"})").status, 201);
  EXPECT_EQ(browser.database().Query("SELECT id || ' ' || name FROM public.users ORDER BY id;"),
            "1 edited\n5 added\n");
  // The table that the search path would find first is exactly as it was created, so no edit went
  // by the bare name.
  EXPECT_EQ(browser.database().Query(fmt::format("SELECT id || ' ' || name FROM {}.users ORDER BY id;", own)),
            "1 own one\n2 own two\n3 own three\n");
}

// Sends names and values full of quoting and comment characters through the structure, page and
// edit endpoints. They must come back unchanged as data, and the set of tables must be the same at
// the end as at the start.
TEST_P(DBEndpoints, HostileNamesAndValuesThroughEveryEndpoint) {
  // Between them the two names hold the backtick, the double quote and the single quote, so
  // whichever character the engine quotes names with also occurs inside the name and has to be
  // doubled.
  const std::string table = "in`j\"e'ct;-- x /* y */";
  const std::string column = "co`l\"'; DROP TABLE canary; --";
  Browser browser(GetParam(), fmt::format("CREATE TABLE canary (id INTEGER PRIMARY KEY, v VARCHAR(20));\n"
                                          "INSERT INTO canary VALUES (1, 'alive');\n"
                                          "CREATE TABLE {} (id INTEGER PRIMARY KEY, {} VARCHAR(100));\n",
                                          Quoted(table), Quoted(column)));
  browser.Connect();
  const std::string tables_before = browser.database().Tables();
  const std::string base = "/api/db/main/tables/" + Encode(table);
  EXPECT_EQ(browser.Send("GET", base + "/structure").status, 200);
  // The length is given for the last value because a string made from the literal alone would end
  // at its NUL.
  const std::vector<std::string> values = {"x'); DROP TABLE canary; --", "a`b\"c\\", "/* c */ ; -- d",
                                           std::string("n\0l", 3)};
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    json::Object row = json::Object::Map();
    row.Set("id", std::to_string(i + 1));
    row.Set(column, values[i]);
    Reply inserted = browser.Send("POST", base + "/rows", Json(json::Value(row)));
    // PostgreSQL's text types cannot hold a NUL, so the insert is refused there. Without a row
    // there is nothing to read back, and the rest of the round is left out.
    if (values[i].find('\0') != std::string::npos && GetParam() == "pgsql") {
      EXPECT_EQ(inserted.status, 400);
      continue;
    }
    EXPECT_EQ(inserted.status, 201) << inserted.body;
    // The value serves as a filter here, so it has to reach the statement as a value and match
    // exactly the row that was inserted.
    Reply page = browser.Send("GET", base + "/data?sortCol=" + Encode(column) + "&filterCol=" + Encode(column) +
                                         "&filterOp=%3D&filterVal=" + Encode(values[i]));
    ASSERT_EQ(page.status, 200) << page.body;
    json::Value rows = *Parse(page).Find("rows");
    ASSERT_EQ(rows.as_array().size(), 1u);
    EXPECT_EQ(*rows.as_array()[0].Find(column), json::Value(values[i]));
    // The row is sent back as it is. The 200 therefore asks that matched rows are counted: MariaDB
    // by default counts only the rows whose values really changed, which would be 0 here and
    // answer 404.
    Reply updated = browser.Send("PUT", base + "/rows/id/" + std::to_string(i + 1), Json(json::Value(row)));
    EXPECT_EQ(updated.status, 200) << updated.body;
  }
  // The row 1 has to go before the last case below. MariaDB compares a text with an integer by the
  // number it begins with, so "1 OR 1=1" could match the id 1.
  EXPECT_EQ(browser.Send("DELETE", base + "/rows/id/1").status, 200);
  // The status shows where each name was stopped: an unknown table is 404, a sort or filter column
  // outside the table's own is 500 like other page failures, and a wrong key column is 400. The
  // last target holds a key value, which is compared and not run: PostgreSQL refuses it as an
  // integer, the others find no such row.
  struct Hostile {
    std::string method;
    std::string target;
    int status;
  } hostile[] = {
      {"GET", "/api/db/main/tables/" + Encode("canary; DROP TABLE canary") + "/structure", 404},
      {"GET", base + "/data?sortCol=" + Encode("id; DROP TABLE canary"), 500},
      {"GET", base + "/data?filterCol=" + Encode("id` = 1 OR 1=1 --") + "&filterOp=%3D&filterVal=1", 500},
      {"DELETE", base + "/rows/" + Encode("id; DROP TABLE canary") + "/1", 400},
      {"DELETE", base + "/rows/id/" + Encode("1 OR 1=1"), GetParam() == "pgsql" ? 400 : 404},
  };
  for (const Hostile& h : hostile) {
    SCOPED_TRACE(h.target);
    EXPECT_EQ(browser.Send(h.method, h.target).status, h.status);
  }
  EXPECT_EQ(browser.database().Query("SELECT v FROM canary;"), "alive\n");
  EXPECT_EQ(browser.database().Tables(), tables_before);
}

// The third argument makes the engine's name the ending of each test's name, as in
// Engines/DBEndpoints.TablesAndStructure/sqlite, so that one engine can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Engines, DBEndpoints, ::testing::Values("sqlite", "mysql", "pgsql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The rules are tried in order and without regard to letter case: the first text holds both
// "Access denied" and "timeout" and gets the answer for the former. A text with an "@" is replaced
// only if it also looks like a connection string, with "tcp(" or "://" in it, since such a string
// can hold the login; "user@host gone" stays as it is.
TEST(FriendlyDBError, ShortTextsForConnectionFailures) {
  struct Case {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"Error 1045 (28000): Access denied for user, timeout", "connection failed: access denied — check username and password"},
      {"dial: Connection refused", "connection failed: server not reachable — check host and port"},
      {"lookup db: no such host", "connection failed: hostname not found"},
      {"i/o timeout", "connection failed: connection timed out"},
      {"password authentication failed for user x", "connection failed: authentication failed — check credentials"},
      {"user@host gone", "user@host gone"},
      {"at tcp(db:3306) user@x", "connection failed: check credentials and server settings"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FriendlyDBError(c.text), c.want);
  }
}

}  // namespace
}  // namespace plivex::ui
