// The grid's row edits against real SQLite, MariaDB and PostgreSQL
// databases: which rows a request can address, that an edit touches one
// row or none, and that binary cells keep their bytes. (That statements
// reach the table of the schema the catalogue listed is shown through the
// endpoints, src/ui/db_handlers_test.cpp.)

#include <functional>
#include <memory>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/catalog.h"
#include "db/query.h"
#include "db/row_edit.h"
#include "db/statement.h"
#include "db/test_support.h"
#include "testing/testing.h"

namespace plivex::db {
namespace {

using test::Project;

// Each test runs once per engine name given at the end of the file, and builds its own database
// through Fresh, so no test sees another's rows.
class GridOnEngine : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so the bodies may take a working
    // engine for granted.
    if (std::optional<std::string> why = testing::SqlEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  }

  // Runs the script on a new project's database; Run answers "" when all went well. A function
  // that returns a value cannot use ASSERT, so a failing script is recorded and the test still
  // goes on with the project.
  std::unique_ptr<Project> Fresh(std::string_view script) {
    auto project = std::make_unique<Project>(GetParam());
    EXPECT_EQ(project->database().Run(script), "");
    return project;
  }

  bool Is(std::string_view engine) const { return GetParam() == engine; }
};

// A catalogue failure is recorded here and gives an empty list, so the caller goes on to fail on
// its own checks instead of reading a missing value.
std::vector<ColumnInfo> Columns(Pool& pool, std::string_view table) {
  Result<std::vector<ColumnInfo>> columns = GetColumns(pool, table);
  EXPECT_TRUE(columns) << columns.error().message();
  return columns.value_or(std::vector<ColumnInfo>{});
}

// The pivot table the generator writes for a many-to-many association.
constexpr std::string_view kPivot =
    "CREATE TABLE post_tag (post_id INTEGER NOT NULL, tag_id INTEGER NOT NULL, note VARCHAR(20),\n"
    "  PRIMARY KEY (post_id, tag_id));\n"
    "INSERT INTO post_tag VALUES (1, 1, 'a'), (1, 2, 'b'), (1, 3, 'c'), (2, 1, 'd');\n";

// One note per line in key order, so a single string shows which rows were changed, removed or
// left alone.
constexpr std::string_view kPivotRows = "SELECT note FROM post_tag ORDER BY post_id, tag_id;";

// The cases share one table and run in order: each expected `notes` is the state left by the cases
// before it. The second delete of (1, 3) therefore finds nothing and answers 0, which is a success
// and not a refusal.
TEST_P(GridOnEngine, APivotRowIsAddressedByItsWholeKey) {
  auto project = Fresh(kPivot);
  Pool& pool = project->Connect();
  const std::vector<ColumnInfo> columns = Columns(pool, "post_tag");
  Result<RowKey> key = RowKeyOf(pool, "post_tag", columns);
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(key->columns, (std::vector<std::string>{"post_id", "tag_id"}));
  EXPECT_EQ(key->read_only, "");

  // The edit is kept as a function so that it runs inside the loop, after the case before it was
  // checked. One case names the key as TAG_ID, post_id: neither letter case nor order matters.
  struct Case {
    std::string what;
    std::function<Result<std::int64_t>()> edit;
    std::optional<std::int64_t> touched;  // none: refused
    std::string notes;                    // the notes afterwards
  } cases[] = {
      {"update by the first key column alone",
       [&] { return UpdateRow(pool, "post_tag", {{"post_id", "1"}}, {{"note", "x"}}, columns); }, std::nullopt,
       "a\nb\nc\nd\n"},
      {"delete by the first key column alone", [&] { return DeleteRow(pool, "post_tag", {{"post_id", "1"}}, columns); },
       std::nullopt, "a\nb\nc\nd\n"},
      {"update by the key and another column",
       [&] {
         // These three values match exactly one row, (1, 2, 'b'), and are refused all the same:
         // the rule is about which columns are named, not about how many rows they find.
         return UpdateRow(pool, "post_tag", {{"post_id", "1"}, {"tag_id", "2"}, {"note", "b"}}, {{"note", "x"}},
                          columns);
       },
       std::nullopt, "a\nb\nc\nd\n"},
      {"update of one row by its whole key",
       [&] { return UpdateRow(pool, "post_tag", {{"TAG_ID", "2"}, {"post_id", "1"}}, {{"note", "x"}}, columns); }, 1,
       "a\nx\nc\nd\n"},
      {"delete of one row by its whole key",
       [&] { return DeleteRow(pool, "post_tag", {{"post_id", "1"}, {"tag_id", "3"}}, columns); }, 1, "a\nx\nd\n"},
      {"delete of a row that is not there",
       [&] { return DeleteRow(pool, "post_tag", {{"post_id", "1"}, {"tag_id", "3"}}, columns); }, 0, "a\nx\nd\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::int64_t> edited = c.edit();
    if (c.touched) {
      // The message is asked for only when the edit failed, since a successful result has no error
      // to read.
      EXPECT_EQ(edited, *c.touched) << (edited ? "" : edited.error().message());
    } else {
      // Fatal, because the lines below read the error of a result that must have failed.
      ASSERT_FALSE(edited);
      EXPECT_EQ(edited.error().kind(), ErrorKind::kInvalid);
      EXPECT_EQ(edited.error().message(),
                "a row of post_tag is addressed by its key (post_id, tag_id) and by no other column");
    }
    // A refused edit is followed by this read as well, which shows that the refusal came without a
    // change to the rows.
    EXPECT_EQ(project->database().Query(kPivotRows), c.notes);
  }
}

// Without a primary key, a unique key of NOT NULL columns addresses a row;
// with neither, the table is read-only and says why.
TEST_P(GridOnEngine, ATableWithoutAPrimaryKeyIsAddressedByAUniqueKeyOrNotAtAll) {
  // In `coded` the unique index on the nullable `maybe` is created first, and both rows hold NULL
  // there, which a unique index admits; only `code` can tell them apart. In `logs` the NOT NULL
  // column repeats 't1' and the unique one may be NULL, so neither will do.
  auto project = Fresh(
      "CREATE TABLE coded (code VARCHAR(10) NOT NULL, maybe VARCHAR(10), note VARCHAR(10));\n"
      "CREATE UNIQUE INDEX coded_maybe ON coded (maybe);\n"
      "CREATE UNIQUE INDEX coded_code ON coded (code);\n"
      "INSERT INTO coded VALUES ('k1', NULL, 'a'), ('k2', NULL, 'b');\n"
      "CREATE TABLE logs (at VARCHAR(10) NOT NULL, what VARCHAR(10));\n"
      "CREATE UNIQUE INDEX logs_what ON logs (what);\n"
      "INSERT INTO logs VALUES ('t1', 'x'), ('t1', 'y');\n");
  Pool& pool = project->Connect();
  const std::vector<ColumnInfo> coded = Columns(pool, "coded");
  Result<RowKey> coded_key = RowKeyOf(pool, "coded", coded);
  ASSERT_TRUE(coded_key) << coded_key.error().message();
  EXPECT_EQ(coded_key->columns, std::vector<std::string>{"code"});
  EXPECT_EQ(UpdateRow(pool, "coded", {{"code", "k2"}}, {{"note", "z"}}, coded), 1);
  EXPECT_EQ(project->database().Query("SELECT note FROM coded ORDER BY code;"), "a\nz\n");

  const std::vector<ColumnInfo> logs = Columns(pool, "logs");
  Result<RowKey> logs_key = RowKeyOf(pool, "logs", logs);
  ASSERT_TRUE(logs_key) << logs_key.error().message();
  // Having no key is not a failure of RowKeyOf: it succeeds with no columns and gives the reason
  // in read_only, the same text the edits are refused with.
  EXPECT_TRUE(logs_key->columns.empty());
  const std::string why =
      "logs has no primary key and no unique key of NOT NULL columns: nothing tells its rows apart, so the grid "
      "only shows them";
  EXPECT_EQ(logs_key->read_only, why);
  // Both edits have run by the time the loop body starts. Their key value 't1' matches both rows,
  // so one that got through would show in the read after the loop.
  for (Result<std::int64_t> edited : {UpdateRow(pool, "logs", {{"at", "t1"}}, {{"what", "z"}}, logs),
                                      DeleteRow(pool, "logs", {{"at", "t1"}}, logs)}) {
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().message(), why);
  }
  EXPECT_EQ(project->database().Query("SELECT what FROM logs ORDER BY what;"), "x\ny\n");
}

// Whatever statement an edit runs, one that touches several rows is
// undone and answers how many it would have been.
TEST_P(GridOnEngine, AnEditThatWouldTouchSeveralRowsChangesNothing) {
  auto project = Fresh(kPivot);
  Pool& pool = project->Connect();
  // PostgreSQL numbers its placeholders, the other two engines take a question mark.
  const std::string p = Is("pgsql") ? "$1" : "?";
  // The statements go straight to EditOneRow, past the key check of UpdateRow and DeleteRow, so
  // that the row count alone has to stop them. With the pivot rows, post_id 1 matches three rows,
  // tag_id 1 matches two, (1, 1) and (2, 1), and post_id 2 matches one.
  struct Case {
    std::string sql;
    std::string param;
    std::int64_t touched;
    std::string notes;
  } cases[] = {
      {"UPDATE post_tag SET note = 'x' WHERE post_id = " + p, "1", 3, "a\nb\nc\nd\n"},
      {"DELETE FROM post_tag WHERE tag_id = " + p, "1", 2, "a\nb\nc\nd\n"},
      {"DELETE FROM post_tag WHERE post_id = " + p, "2", 1, "a\nb\nc\n"},
      {"UPDATE post_tag SET note = 'y' WHERE post_id = " + p, "9", 0, "a\nb\nc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const Param params[] = {c.param};
    Result<std::int64_t> edited = EditOneRow(pool, c.sql, params);
    // No row and one row are both answers; from two on the edit is a conflict, and the notes below
    // must be those of the case before.
    if (c.touched <= 1) {
      EXPECT_EQ(edited, c.touched);
    } else {
      ASSERT_FALSE(edited);
      EXPECT_EQ(edited.error().kind(), ErrorKind::kConflict);
      EXPECT_EQ(edited.error().message(),
                fmt::format("the edit would change {} rows, not one; nothing was changed", c.touched));
    }
    EXPECT_EQ(project->database().Query(kPivotRows), c.notes);
  }
}

// A binary cell is read as the base64 of its bytes, and what the page sends
// back in that form is stored as those bytes, also in a key.
TEST_P(GridOnEngine, BinaryCellsKeepTheirBytes) {
  // `hex` has the engine itself spell out the stored bytes, so the check does not lean on the
  // base64 code under test. The text column holds 'AAH/', which is also the base64 of 00 01 FF: a
  // text cell decoded by mistake would show.
  std::string script, hex;
  if (Is("sqlite")) {
    script =
        "CREATE TABLE bin (k BLOB PRIMARY KEY, data BLOB, note TEXT);\n"
        "INSERT INTO bin VALUES (X'0001FF', X'0001FF', 'AAH/');\n";
    // NULL is spelled out because joining a NULL to a string gives NULL and would lose the whole
    // line.
    hex = "SELECT hex(k) || ' ' || iif(data IS NULL, 'NULL', hex(data)) || ' ' || note FROM bin ORDER BY k;";
  } else if (Is("mysql")) {
    script =
        "CREATE TABLE bin (k VARBINARY(8) PRIMARY KEY, data BLOB, note VARCHAR(10), flags BIT(8));\n"
        "INSERT INTO bin VALUES (0x0001FF, 0x0001FF, 'AAH/', b'10000001');\n";
    hex = "SELECT CONCAT(HEX(k), ' ', IFNULL(HEX(data), 'NULL'), ' ', note, ' ', HEX(flags)) FROM bin ORDER BY k;";
  } else {
    script =
        "CREATE TABLE bin (k BYTEA PRIMARY KEY, data BYTEA, note TEXT);\n"
        "INSERT INTO bin VALUES ('\\x0001ff', '\\x0001ff', 'AAH/');\n";
    // PostgreSQL's encode writes lower-case digits; upper makes the line equal to that of the
    // other engines.
    hex = "SELECT upper(encode(k, 'hex')) || ' ' || coalesce(upper(encode(data, 'hex')), 'NULL') || ' ' || note "
          "FROM bin ORDER BY k;";
  }
  auto project = Fresh(script);
  Pool& pool = project->Connect();
  const std::vector<ColumnInfo> columns = Columns(pool, "bin");
  for (const ColumnInfo& column : columns) {
    SCOPED_TRACE(column.name);
    // The BIT column that exists on MySQL counts as binary too; only `note` does not.
    EXPECT_EQ(column.binary, column.name != "note");
  }
  // The bits 10000001 are hexadecimal 81. No case sets the column, so the suffix stays the same
  // through all of them.
  const std::string flags = Is("mysql") ? " 81" : "";

  Result<Page> page = FetchRows(pool, "bin", "k", "asc", 10, 0, {});
  ASSERT_TRUE(page) << page.error().message();
  ASSERT_EQ(page->rows.size(), 1u);
  EXPECT_EQ(*page->rows[0].Find("data"), json::Value("AAH/"));

  // Again the cases build on each other. "/wA=" decodes to FF 00. "AAH" lacks its padding and
  // "0001FF" has six characters, so both are refused, the latter not taken for hexadecimal. "AAAA"
  // is three zero bytes, and "" stores zero bytes rather than NULL, hence the two spaces in the
  // last line.
  struct Case {
    std::string what;
    RowValues key;
    RowValues values;
    std::string want;  // the row afterwards, or the refusal
  } cases[] = {
      {"saved as read", {{"k", "AAH/"}}, {{"data", "AAH/"}, {"note", "AAH/"}}, "0001FF 0001FF AAH/" + flags},
      {"new bytes", {{"k", "AAH/"}}, {{"data", "/wA="}}, "0001FF FF00 AAH/" + flags},
      {"empty and NULL", {{"k", "AAH/"}}, {{"data", std::nullopt}}, "0001FF NULL AAH/" + flags},
      {"not base64", {{"k", "AAH/"}}, {{"data", "AAH"}}, "the value for \"data\" is not base64: the bytes of a binary "
                                                          "column are sent as base64"},
      {"a key not in base64", {{"k", "0001FF"}}, {{"note", "x"}}, "the value for \"k\" is not base64: the bytes of a "
                                                                  "binary column are sent as base64"},
      {"a new key", {{"k", "AAH/"}}, {{"k", "AAAA"}, {"data", ""}}, "000000  AAH/" + flags},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::int64_t> edited = UpdateRow(pool, "bin", c.key, c.values, columns);
    // Stored rows start with hexadecimal digits, so this prefix is enough to tell an expected
    // refusal from an expected row.
    if (c.want.starts_with("the value")) {
      ASSERT_FALSE(edited);
      EXPECT_EQ(edited.error().message(), c.want);
      EXPECT_EQ(edited.error().kind(), ErrorKind::kInvalid);
      continue;
    }
    // One is expected also for "saved as read", which writes the values already there: on MySQL
    // this rests on the driver counting matched rows rather than changed ones.
    EXPECT_EQ(edited, 1) << (edited ? "" : edited.error().message());
    EXPECT_EQ(project->database().Query(hex), c.want + "\n");
  }
  if (Is("mysql")) {
    EXPECT_EQ(UpdateRow(pool, "bin", {{"k", "AAAA"}}, {{"flags", "Dw=="}}, columns), 1);
    // "Dw==" is the byte 0F; HEX of a BIT value works on the number and drops the leading zero, so
    // it prints F.
    EXPECT_EQ(project->database().Query(hex), "000000  AAH/ F\n");
    // A BIT key addresses its row as the bytes it was read as.
    ASSERT_EQ(project->database().Run("CREATE TABLE bits (b BIT(8) PRIMARY KEY, n INTEGER);\n"
                                      "INSERT INTO bits VALUES (b'10000001', 1), (b'00000001', 2);\n"),
              "");
    const std::vector<ColumnInfo> bits = Columns(pool, "bits");
    // Sorted by n, the first row is the one with the bits 10000001, byte 81, which reads as
    // "gQ==".
    Result<Page> read = FetchRows(pool, "bits", "n", "asc", 10, 0, {});
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read->rows[0].Find("b"), json::Value("gQ=="));
    EXPECT_EQ(UpdateRow(pool, "bits", {{"b", "gQ=="}}, {{"n", "3"}}, bits), 1);
    // Here the BIT column is both key and new value: "AQ==" finds byte 01 and "Ag==" makes it 02,
    // which leaves the row with n = 2 as "2 2".
    EXPECT_EQ(UpdateRow(pool, "bits", {{"b", "AQ=="}}, {{"b", "Ag=="}}, bits), 1);
    EXPECT_EQ(project->database().Query("SELECT CONCAT(HEX(b), ' ', n) FROM bits ORDER BY n;"), "2 2\n81 3\n");
  }
  // "Cg==" is the byte 0A. It sorts after the key 000000 left by the cases, so the new row is the
  // second one read below.
  RowValues added = {{"k", "Cg=="}, {"data", "AAH/"}, {"note", "n"}};
  if (Is("mysql")) added.emplace_back("flags", "AQ==");
  EXPECT_EQ(InsertRow(pool, "bin", added, columns), 1);
  Result<Page> after = FetchRows(pool, "bin", "k", "asc", 10, 0, {});
  ASSERT_TRUE(after) << after.error().message();
  ASSERT_EQ(after->rows.size(), 2u);
  EXPECT_EQ(*after->rows[1].Find("data"), json::Value("AAH/"));
  EXPECT_EQ(*after->rows[1].Find("k"), json::Value("Cg=="));
  if (Is("mysql")) {
    EXPECT_EQ(*after->rows[1].Find("flags"), json::Value("AQ=="));
  }
  // The key is given just as the page showed it, which closes the circle: inserted, read and
  // deleted in the same form.
  EXPECT_EQ(DeleteRow(pool, "bin", {{"k", "Cg=="}}, columns), 1);
}

// The engine name also becomes the last part of the test's name, where GoogleTest takes only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, GridOnEngine, ::testing::Values("sqlite", "mysql", "pgsql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace plivex::db
