// `plivex generate` writes an alter that adds a required column as the
// model asks, and warns that the rows a table already holds will refuse it.

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

// Laravel and SQL migrations of one connection: the warning is about the
// table, so it comes once whatever the outputs.
const std::string kBothOutputsConfig = R"(connections:
  default:
    driver: postgres
    migrations:
      - type: laravel
        path: database/migrations
        stableTimestamps: true
      - type: sql
        path: database/sql
)";

// What a run that alters the one table prints, with its warnings; all.sql
// counts when the alter changes it.
std::string AlterWrittenWith(std::string_view warnings, bool all_sql_changed = true) {
  // An alter writes one Laravel file, one numbered SQL file and schemas.json, which makes 3 files;
  // a changed all.sql raises the SQL count to 2 and the total to 4. Callers compare the whole
  // output with this text, so it also fixes the place of the warnings, after the SQL line and
  // before the schemas line. The lock goes to v2 because the project's first run made v1.
  return fmt::format("Laravel: 1 migration(s) written to database/migrations\n"
                     "SQL: {} file(s) written to database/sql\n"
                     "{}"
                     "Schemas: database/plivex/schemas.json\n"
                     "Generated {} file(s). Lock file updated (v2).\n",
                     all_sql_changed ? 2 : 1, warnings, all_sql_changed ? 4 : 3);
}

// A project generated from `start` (with `config`), then edited (`edit`
// written, `remove` removed) and generated again: that run prints each of
// `lines` once, and no other warning.
void ExpectEditWarnsOnceEach(const testing::FileTree& start, const testing::FileTree& edit,
                             const std::vector<std::string>& remove, const std::vector<std::string>& lines,
                             const std::string& config = kBothOutputsConfig) {
  // The configuration is put over a copy of the start files, so a plivex.yaml among them would be
  // replaced by `config`.
  testing::FileTree files = start;
  files["plivex.yaml"] = config;
  Project project(files);
  RunResult first = project.Run({"generate"});
  // A failed ASSERT returns from this helper only; a caller that loops over cases goes on with the
  // next one.
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  project.Write(edit);
  // Removals come before the second run, so that run compares the recorded schemas with a project
  // in which these files are gone.
  for (const std::string& path : remove) project.Remove(path);
  RunResult second = project.Run({"generate"});
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  std::size_t warnings = 0;
  // Counts warnings by their sign. The sign takes several bytes in UTF-8, so going on from the
  // next byte cannot find the same one again.
  for (std::size_t at = second.out.find("⚠"); at != std::string::npos; at = second.out.find("⚠", at + 1)) ++warnings;
  // The equal count is what catches a warning nobody listed. With no lines given it demands a run
  // without warnings.
  EXPECT_EQ(warnings, lines.size()) << second.out;
  for (const std::string& line : lines) {
    EXPECT_NE(second.out.find(line), std::string::npos) << second.out;
    // The first and the last match are the same position only if the line occurs once. A missing
    // line would pass this test too, as both searches then give npos, so the check above it is
    // needed.
    EXPECT_EQ(second.out.find(line), second.out.rfind(line)) << second.out;
  }
}

// Adds one property to a Note whose table the first run has already created. A column that is NOT
// NULL and has no default must warn; a nullable one or one with a default expects an empty warning
// text, and the comparison of the whole output then proves that nothing was printed.
TEST(AlterWarnings, ARequiredColumnAddedToAnExistingTableIsWrittenWithAWarning) {
  struct Case {
    std::string name;
    std::string added;  // properties added to Note
    std::string warnings;
  };
  // The association shows why a warning uses two names: the property owner becomes the column
  // owner_id, so the table side reads notes.owner_id while the advice names Note.owner, the place
  // to edit. Its text also lists MySQL and MariaDB, which the text for the plain String column
  // leaves out.
  const std::vector<Case> cases = {
      {"required without a default",
       "  title:\n    type: String\n",
       "⚠ notes.title is added NOT NULL without a default: PostgreSQL and SQLite refuse the migration while notes "
       "holds rows. Give Note.title a default or make it nullable.\n"},
      {"a required key column, named by its column and its property",
       "  owner:\n    type: Association\n    relation: ManyToOne\n    target: User\n",
       "⚠ notes.owner_id is added NOT NULL without a default: PostgreSQL, SQLite, MySQL and MariaDB (whose key "
       "refuses the 0 they fill in) refuse the migration while notes holds rows. Give Note.owner a default or make it "
       "nullable.\n"},
      {"nullable", "  title:\n    type: String\n    nullable: true\n", ""},
      {"with a default", "  views:\n    type: Int\n    default: 0\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a project of its own, so its first run starts without a lock. User is present
    // in all of them, though only the association refers to it, and so the added property is the
    // only difference between the runs.
    Project project({{"plivex.yaml", kBothOutputsConfig},
                     {"schemas/User.yaml", kUser},
                     {"schemas/Note.yaml", kNote}});
    RunResult first = project.Run({"generate"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    // The first run creates the tables, and a required column in a new table is no risk, so no
    // sign may appear yet.
    EXPECT_EQ(first.out.find("⚠"), std::string::npos) << first.out;

    // The added text is indented by two spaces, which makes it one more property at the end of
    // Note's properties.
    project.Write({{"schemas/Note.yaml", kNote + c.added}});
    RunResult second = project.Run({"generate"});
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(second.out, AlterWrittenWith(c.warnings));
    // The migrations are written all the same.
    bool alter = false;
    // Looks for the part of the name that tells what the migration does; whatever stands before it
    // is left open. One match is enough.
    for (const std::string& name : project.List("database/migrations")) {
      alter = alter || name.find("_alter_notes_table.php") != std::string::npos;
    }
    EXPECT_TRUE(alter);
  }
}

// Rows may hold a value an inline enum no longer takes: the warning names
// the column and each value taken away, once whatever the outputs.
TEST(AlterWarnings, EnumValuesTakenAwayAreNamed) {
  // Builds the whole Note file around a list of values, so the start and the edited file differ in
  // that list alone.
  auto note = [](std::string_view values) {
    return kNote + "  mood:\n    type: Enum\n    enum: [" + std::string(values) + "]\n";
  };
  struct Case {
    std::string name, file, warnings;
    // A PostgreSQL enum is a text column in the SQL files: the whole schema
    // reads the same whatever its values.
    bool all_sql_changed = true;
  };
  // The start is calm, angry, sad. Replacing angry by furious takes one value away, and the new
  // value is not mentioned; keeping only calm takes two away, which turns "hold it" into "hold
  // them". Adding glad takes nothing away and gives no warning. The three enum edits leave all.sql
  // as it was, so 1 SQL file and 3 files in all are expected; the change to String rewrites it,
  // which gives 2 and 4.
  const std::vector<Case> cases = {
      {"a value renamed", note("calm, furious, sad"),
       "⚠ notes.mood no longer takes angry: a column that checks its values (MySQL's ENUM) refuses the migration "
       "while rows of notes hold it. Move those rows to a value Note.mood keeps first.\n",
       false},
      {"two values removed", note("calm"),
       "⚠ notes.mood no longer takes angry, sad: a column that checks its values (MySQL's ENUM) refuses the "
       "migration while rows of notes hold them. Move those rows to a value Note.mood keeps first.\n",
       false},
      {"a value added", note("calm, angry, sad, glad"), "", false},
      // A text column takes every value.
      {"made a String", kNote + "  mood:\n    type: String\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project({{"plivex.yaml", kBothOutputsConfig}, {"schemas/Note.yaml", note("calm, angry, sad")}});
    RunResult first = project.Run({"generate"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    project.Write({{"schemas/Note.yaml", c.file}});
    RunResult second = project.Run({"generate"});
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    // The whole output is compared, so a second copy of the warning, one for each migration entry,
    // would fail here.
    EXPECT_EQ(second.out, AlterWrittenWith(c.warnings, c.all_sql_changed));
  }
}

// What a run drops goes with its values: one line a column or table, and
// soft delete switched off says what becomes of the rows it hid.
TEST(AlterWarnings, WhatARunDropsIsNamed) {
  // Both texts build on kNote, so going back to plain kNote is the edit that drops the title or
  // switches soft delete off.
  const std::string titled = kNote + "  title:\n    type: String\n";
  const std::string soft = "options:\n  softDelete: true\n" + kNote;
  struct Case {
    std::string name;
    testing::FileTree start;
    testing::FileTree edit;
    std::vector<std::string> remove;
    std::vector<std::string> lines;  // each printed once
  };
  // Timestamps are on unless switched off, so a plain Note has both columns and turning them off
  // gives two lines. Soft delete has a wording of its own, and since the helper counts the signs,
  // the general line about dropped values may not come beside it. For the removed schema the edit
  // is empty and only the `remove` list acts; the warning then names the table and the schema, not
  // its columns.
  const std::vector<Case> cases = {
      {"a property removed", {{"schemas/Note.yaml", titled}}, {{"schemas/Note.yaml", kNote}}, {},
       {"⚠ notes.title is dropped: its values go with it.\n"}},
      {"a key column removed", {{"schemas/User.yaml", kUser},
        {"schemas/Note.yaml", kNote + "  owner:\n    type: Association\n    relation: ManyToOne\n    target: User\n"}},
       {{"schemas/Note.yaml", kNote}}, {},
       {"⚠ notes.owner_id is dropped: its values go with it.\n"}},
      {"timestamps switched off", {{"schemas/Note.yaml", kNote}},
       {{"schemas/Note.yaml", "options:\n  timestamps: false\n" + kNote}}, {},
       {"⚠ notes.created_at is dropped: its values go with it.\n",
        "⚠ notes.updated_at is dropped: its values go with it.\n"}},
      {"softDelete switched off", {{"schemas/Note.yaml", soft}}, {{"schemas/Note.yaml", kNote}}, {},
       {"⚠ notes.deleted_at is dropped with softDelete: the rows soft-deleted so far become live rows again.\n"}},
      {"a schema removed", {{"schemas/Note.yaml", kNote}, {"schemas/Tag.yaml", kTag}}, {}, {"schemas/Tag.yaml"},
       {"⚠ tags is dropped with Tag: its rows go with it.\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Uses the default configuration with both Laravel and SQL entries, so a warning given once
    // for each entry would be counted twice and fail.
    ExpectEditWarnsOnceEach(c.start, c.edit, c.remove, c.lines);
  }
}

// Covers the two ways in which a required column without a default reaches a migration and still
// needs no warning, because the table is created and not altered.
TEST(AlterWarnings, NoWarningForANewTableOrAForcedRun) {
  // Note is left out of the first run on purpose, so that the second run meets it as a new table
  // beside an existing one.
  Project project({{"plivex.yaml", kBothOutputsConfig}, {"schemas/User.yaml", kUser}});
  RunResult first = project.Run({"generate"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  // A new table has no rows yet.
  project.Write({{"schemas/Note.yaml", kNote + "  title:\n    type: String\n"}});
  RunResult created = project.Run({"generate"});
  ASSERT_EQ(created.status, 0) << created.out << created.err;
  // The same title column draws a warning when it is added to a notes table that already exists,
  // so silence here comes from the table being new.
  EXPECT_EQ(created.out.find("⚠"), std::string::npos) << created.out;
  // A forced run creates every table again.
  project.Write({{"schemas/Note.yaml", kNote + "  title:\n    type: String\n  subtitle:\n    type: String\n"}});
  // By now notes is recorded, so without --force the new subtitle would be a required column added
  // to an existing table and would warn.
  RunResult forced = project.Run({"generate", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.out << forced.err;
  EXPECT_EQ(forced.out.find("⚠"), std::string::npos) << forced.out;
}

// One schema set, read from sets/app, and one project of the same name that uses it. Tests with
// this configuration must write their schema files under sets/app, not under schemas. There is a
// single Laravel entry and no SQL one, so the output differs from that of kBothOutputsConfig.
const std::string kWorkspaceConfig = R"(connections:
  default:
    driver: sqlite
    migrations:
      - type: laravel
        path: database/migrations
        stableTimestamps: true
workspace:
  schemas:
    app:
      path: sets/app
  projects:
    app:
      schemas: app
)";

// A workspace project's migrations warn alike, indented under the project.
TEST(AlterWarnings, AWorkspaceProjectWarnsToo) {
  // The first run has to come before the title is added: it creates the notes table that the
  // second run then alters.
  Project project({{"plivex.yaml", kWorkspaceConfig}, {"sets/app/User.yaml", kUser}, {"sets/app/Note.yaml", kNote}});
  RunResult first = project.Run({"generate"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(first.out.find("⚠"), std::string::npos) << first.out;
  project.Write({{"sets/app/Note.yaml", kNote + "  title:\n    type: String\n"}});
  RunResult second = project.Run({"generate"});
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  // The line break and the two spaces are part of the searched text, so the indentation is checked
  // as well. The text stops before the engine names, which leaves the rest of the message to the
  // test of the plain project.
  EXPECT_NE(second.out.find("\n  ⚠ notes.title is added NOT NULL without a default"), std::string::npos)
      << second.out;
}

// The id's type changed on a table that exists: no statement converts a
// key and the key columns that refer to it; the run says what stays.
TEST(AlterWarnings, AnIdTypeChangeSaysWhatTheDatabaseKeeps) {
  // The ManyToMany association makes the join table post_tag_pivot, whose tag_id column refers to
  // tags.id. That gives the first case a key column outside the edited table.
  const std::string post = "properties:\n  title:\n    type: String\n  tags:\n    type: Association\n"
                           "    relation: ManyToMany\n    target: Tag\n";
  struct Case {
    std::string name;
    testing::FileTree edit;
    std::string warning;
  };
  // Neither edited schema named an id type before, and the messages show that this means BigInt.
  // Changing Tag must also name post_tag_pivot.tag_id, which keeps the old type along with
  // tags.id. Nothing refers to Note, so its message goes from "stays BigInt" straight to the
  // advice.
  const std::vector<Case> cases = {
      {"a table a join table refers to",
       {{"schemas/Tag.yaml", "options:\n  id: Uuid\n" + kTag}},
       "⚠ Tag: the id type changed from BigInt to Uuid, which no alter converts: tags.id stays BigInt, and so do the "
       "key columns post_tag_pivot.tag_id that refer to it. Convert the column and its values with a migration of "
       "your own, or rebuild the table.\n"},
      {"a table nothing refers to",
       {{"schemas/Note.yaml", "options:\n  id: Int\n" + kNote}},
       "⚠ Note: the id type changed from BigInt to Int, which no alter converts: notes.id stays BigInt. Convert the "
       "column and its values with a migration of your own, or rebuild the table.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All three schemas are present in both cases, so the table that is referred to and the one
    // that is not live in the same project and only the edit decides the text.
    Project project({{"plivex.yaml", kBothOutputsConfig},
                     {"schemas/Tag.yaml", kTag},
                     {"schemas/Post.yaml", post},
                     {"schemas/Note.yaml", kNote}});
    RunResult first = project.Run({"generate"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    project.Write(c.edit);
    RunResult second = project.Run({"generate"});
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    // Only the warning is searched for; the other lines of the run are left open, unlike in the
    // tests that compare the whole output.
    EXPECT_NE(second.out.find(c.warning), std::string::npos) << second.out;
  }
}

// A primary key written in place of the automatic id of an existing table
// (or the id back in place of the key) is refused before anything is
// written; a forced run, which creates tables only, writes it.
TEST(AlterWarnings, AKeyInPlaceOfTheAutomaticIdIsRefused) {
  // Names body as the primary key, so the table would have no automatic id. The property has the
  // same name as the one in kNote, and the advice in the refusal can therefore speak of making
  // body unique.
  const std::string keyed = "options:\n  primaryKey: [body]\nproperties:\n  body:\n    type: String\n";
  Project project({{"plivex.yaml", kBothOutputsConfig}, {"schemas/Note.yaml", kNote}});
  RunResult first = project.Run({"generate"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  // Taken after the first run and before the edit, as the state the refused run must leave behind.
  const testing::FileTree before = project.Files();
  project.Write({{"schemas/Note.yaml", keyed}});
  RunResult refused = project.Run({"generate"});
  EXPECT_EQ(refused.status, 1);
  // The error stream is compared as a whole: the banner, then one error that gives the reason and
  // the ways out. Changing any word of the message means changing it here too.
  EXPECT_EQ(refused.err,
            std::string(kBannerText) +
            "Error: Note: primaryKey [body] would replace the automatic id of table notes, which no alter does on a "
            "table that holds rows (the id and its values go, keys of other tables may refer to it, SQLite drops no "
            "key column in place). Keep the id and make body unique instead (options.unique), or remove the schema "
            "in one run and add it again in the next (the table is dropped and created), or run `plivex generate "
            "--force` where no database holds the table yet\n");
  // The edited Note.yaml is the one difference the test itself made. With its old text put back in
  // the copy, the two trees must be equal, which shows that the refused run neither added, changed
  // nor removed a file among them.
  testing::FileTree after = project.Files();
  after["schemas/Note.yaml"] = before.at("schemas/Note.yaml");
  EXPECT_EQ(after, before);

  // The forced run does more than show that the key can be written: it also records the keyed
  // Note, and the step back to kNote below needs that as its starting point.
  RunResult forced = project.Run({"generate", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.out << forced.err;
  // And back: the id in place of the key.
  project.Write({{"schemas/Note.yaml", kNote}});
  RunResult back = project.Run({"generate"});
  EXPECT_EQ(back.status, 1);
  // Searches for the start of the message only; the advice that follows is not fixed by this
  // check.
  EXPECT_NE(back.err.find("Error: Note: the automatic id would take the place of primaryKey [body] of table notes"),
            std::string::npos)
      << back.err;

  // The automatic id back in place of a key first made without it: each
  // refusal names what keeps the table as it is.
  struct Back {
    std::string name;
    std::string keyed;  // Note's first file
    std::string error;  // the start of the refusal
  };
  // The key can be declared in two ways, and the refusal follows the declaration. With the
  // primaryKey option it quotes the option and its columns. With `id: false` and a property marked
  // primary there is no such option to quote, so it speaks of the key of the table and advises
  // keeping `id: false`.
  const std::vector<Back> backs = {
      {"from primaryKey", keyed,
       "Error: Note: the automatic id would take the place of primaryKey [body] of table notes"},
      {"from a property marked primary",
       "options:\n  id: false\nproperties:\n  body:\n    type: String\n    primary: true\n",
       "Error: Note: the automatic id would take the place of the key of table notes, which no alter does on a "
       "table that holds rows (SQLite adds no key column in place). Keep `id: false`, or remove the schema"},
  };
  for (const Back& b : backs) {
    SCOPED_TRACE(b.name);
    // Starts a new project whose first run already has the key, so the refusal is checked without
    // a forced run in its history.
    Project keyed_first({{"plivex.yaml", kBothOutputsConfig}, {"schemas/Note.yaml", b.keyed}});
    RunResult made = keyed_first.Run({"generate"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    keyed_first.Write({{"schemas/Note.yaml", kNote}});
    RunResult refused_back = keyed_first.Run({"generate"});
    EXPECT_EQ(refused_back.status, 1);
    EXPECT_NE(refused_back.err.find(b.error), std::string::npos) << refused_back.err;
  }

  // A workspace project refuses it too, naming the project.
  Project workspace({{"plivex.yaml", kWorkspaceConfig}, {"sets/app/Note.yaml", kNote}});
  RunResult created = workspace.Run({"generate"});
  ASSERT_EQ(created.status, 0) << created.out << created.err;
  workspace.Write({{"sets/app/Note.yaml", keyed}});
  RunResult refused_there = workspace.Run({"generate"});
  EXPECT_EQ(refused_there.status, 1);
  // The project name stands between "Error:" and the schema name, which tells a workspace with
  // several projects where the refusal comes from. The text after it is the same as for a plain
  // project, up to the point where the search ends.
  EXPECT_NE(refused_there.err.find("Error: project \"app\": Note: primaryKey [body] would replace the automatic id"),
            std::string::npos)
      << refused_there.err;
}

// Edits the rows a table holds may refuse, or that cut their values: one
// line each, once whatever the outputs. Those about translation tables
// come only where an output keeps them (the Laravel migrations).
TEST(AlterWarnings, RiskyColumnEditsAreNamed) {
  // Has no Laravel entry, so nothing keeps translation tables. Cases with this configuration
  // repeat a translation edit and expect the lines about such tables to be gone.
  const std::string sql_only = R"(connections:
  default:
    driver: postgres
    migrations:
      - type: sql
        path: database/sql
)";
  // The explicit length gives the shortening case a number to start from: 100 to 5 warns and 100
  // to 200 does not.
  const std::string titled = "properties:\n  title:\n    type: String\n    length: 100\n";
  // Gives neither precision nor scale; the messages show that this means DECIMAL(8, 2). Precision
  // 6 with scale 2 leaves four digits before the point, hence the limit 9999.99. Precision 10 with
  // scale 4 keeps six digits before the point, as many as 8 and 2 do, and so loses nothing and
  // must not warn.
  const std::string priced = "properties:\n  amount:\n    type: Decimal\n";
  // Two translatable fields let one case remove a single field, which drops a column of
  // post_translations, and another remove both, which drops the whole table.
  const std::string translated = "properties:\n  title:\n    type: String\n    translatable: true\n"
                                 "  body:\n    type: Text\n    translatable: true\n";
  // The type is pasted in with a line break after it, so a caller can pass "Int\n    unsigned:
  // true" to add a second attribute at the same depth.
  const auto counted = [](std::string_view type) { return fmt::format("properties:\n  hits:\n    type: {}\n", type); };
  // Fills the one message for a narrowed integer; the range is that of the new type. A change
  // counts as narrowing when some old value falls outside the new range: Int to unsigned Int warns
  // because negative values no longer fit, although the upper limit grows. Unsigned TinyInt ends
  // at 255 and fits into Int, so that change stays silent.
  const auto narrowed = [](std::string_view from, std::string_view to, std::string_view range) {
    return fmt::format("⚠ notes.hits is narrowed from {} to {}: MySQL and MariaDB in strict mode (their default) "
                       "refuse the migration while a row of notes holds a value outside {} (without strict mode they "
                       "cut it to fit; PostgreSQL refuses only a value its new column cannot hold, and SQLite, which "
                       "checks no range, keeps it). Make those values fit first.\n",
                       from, to, range);
  };
  // The last three fields have defaults, so a case may stop after the fields it needs. They are
  // filled by position: a case that sets only `config` still has to write out `remove` and
  // `lines`, and an empty `lines` means that no warning may come.
  struct Case {
    std::string name;
    testing::FileTree start;
    testing::FileTree edit;
    std::vector<std::string> remove = {};
    std::vector<std::string> lines = {};  // each printed once, and nothing else
    std::string config = kBothOutputsConfig;
  };
  // A new unique column warns only with a default, since every row would get the same value;
  // without one the rows get nulls, which a unique index accepts more than once. A translated
  // field has a column in posts as well as in post_translations, so removing it gives two lines,
  // while making it plain keeps posts.body and gives only the line about the translations.
  // Removing the same field with the SQL entry alone leaves just the line about posts.body.
  const std::vector<Case> cases = {
      {"unique on a column that may hold repeats", {{"schemas/Note.yaml", titled}},
       {{"schemas/Note.yaml", titled + "    unique: true\n"}}, {},
       {"⚠ notes.title is made unique: the migration fails while two rows of notes hold the same value. Make the "
        "values of Note.title unique first.\n"}},
      {"a new unique column with a default", {{"schemas/Note.yaml", titled}},
       {{"schemas/Note.yaml", titled + "  code:\n    type: String\n    unique: true\n    default: none\n"}}, {},
       {"⚠ notes.code is added unique with the default 'none': every row of notes gets it, so the migration fails "
        "while notes holds two rows. Add Note.code without the default (nullable), fill it, then make it unique.\n"}},
      {"a new unique column without a default", {{"schemas/Note.yaml", titled}},
       {{"schemas/Note.yaml", titled + "  code:\n    type: String\n    unique: true\n    nullable: true\n"}}, {}, {}},
      {"length 100 to 5", {{"schemas/Note.yaml", titled}},
       {{"schemas/Note.yaml", "properties:\n  title:\n    type: String\n    length: 5\n"}}, {},
       {"⚠ notes.title is shortened from 100 to 5 characters: the migration fails while a row of notes holds a longer "
        "value (SQLite, which checks no length, keeps it). Shorten those values first.\n"}},
      {"length 100 to 200", {{"schemas/Note.yaml", titled}},
       {{"schemas/Note.yaml", "properties:\n  title:\n    type: String\n    length: 200\n"}}, {}, {}},
      {"Text to String(50)", {{"schemas/Note.yaml", kNote}},
       {{"schemas/Note.yaml", "properties:\n  body:\n    type: String\n    length: 50\n"}}, {},
       {"⚠ notes.body is shortened from Text to 50 characters: the migration fails while a row of notes holds a "
        "longer value (SQLite, which checks no length, keeps it). Shorten those values first.\n"}},
      {"Decimal scale 2 to 0", {{"schemas/Price.yaml", priced}},
       {{"schemas/Price.yaml", priced + "    scale: 0\n"}}, {},
       {"⚠ prices.amount keeps 0 decimal places instead of 2: the values rows of prices hold are rounded to 0 places, "
        "and the digits after them are lost (SQLite, which checks no scale, keeps them).\n"}},
      {"Decimal scale 2 to 4", {{"schemas/Price.yaml", priced}},
       {{"schemas/Price.yaml", priced + "    precision: 10\n    scale: 4\n"}}, {}, {}},
      {"Decimal precision 8 to 6", {{"schemas/Price.yaml", priced}},
       {{"schemas/Price.yaml", priced + "    precision: 6\n"}}, {},
       {"⚠ prices.amount is narrowed from DECIMAL(8, 2) to DECIMAL(6, 2): PostgreSQL, and MySQL and MariaDB in strict "
        "mode (their default), refuse the migration while a row of prices holds a value beyond ±9999.99 (without "
        "strict mode MySQL and MariaDB cut it to ±9999.99; SQLite, which checks no precision, keeps it). Make those "
        "values fit first.\n"}},
      {"BigInt to Int", {{"schemas/Note.yaml", counted("BigInt")}}, {{"schemas/Note.yaml", counted("Int")}}, {},
       {narrowed("BigInt", "Int", "-2147483648 to 2147483647")}},
      {"Int to TinyInt", {{"schemas/Note.yaml", counted("Int")}}, {{"schemas/Note.yaml", counted("TinyInt")}}, {},
       {narrowed("Int", "TinyInt", "-128 to 127")}},
      {"unsigned Int to Int", {{"schemas/Note.yaml", counted("Int\n    unsigned: true")}},
       {{"schemas/Note.yaml", counted("Int")}}, {}, {narrowed("unsigned Int", "Int", "-2147483648 to 2147483647")}},
      {"Int to unsigned Int", {{"schemas/Note.yaml", counted("Int")}},
       {{"schemas/Note.yaml", counted("Int\n    unsigned: true")}}, {}, {narrowed("Int", "unsigned Int", "0 to 4294967295")}},
      {"Int to BigInt", {{"schemas/Note.yaml", counted("Int")}}, {{"schemas/Note.yaml", counted("BigInt")}}, {}, {}},
      {"unsigned TinyInt to Int", {{"schemas/Note.yaml", counted("TinyInt\n    unsigned: true")}},
       {{"schemas/Note.yaml", counted("Int")}}, {}, {}},
      {"a unique constraint over two columns", {{"schemas/Note.yaml", titled + "  code:\n    type: String\n"}},
       {{"schemas/Note.yaml", "options:\n  unique: [[title, code]]\n" + titled + "  code:\n    type: String\n"}}, {},
       {"⚠ notes(title, code) is made unique by options.unique: the migration fails while two rows of notes hold the "
        "same values in those columns. Make their combinations unique first.\n"}},
      {"an index made unique", {{"schemas/Note.yaml", "options:\n  indexes:\n    - columns: [title]\n" + titled}},
       {{"schemas/Note.yaml", "options:\n  indexes:\n    - columns: [title]\n      unique: true\n" + titled}}, {},
       {"⚠ the index of notes(title) is made unique: the migration fails while two rows of notes hold the same value "
        "there. Make its values unique first.\n"}},
      {"the translatable fields removed", {{"schemas/Post.yaml", translated}},
       {{"schemas/Post.yaml", "properties:\n  slug:\n    type: String\n    nullable: true\n"}}, {},
       {"⚠ posts.title is dropped: its values go with it.\n", "⚠ posts.body is dropped: its values go with it.\n",
        "⚠ post_translations is dropped with the last translatable field of Post: every translation goes with it.\n"}},
      {"a translated field removed while another stays", {{"schemas/Post.yaml", translated}},
       {{"schemas/Post.yaml", "properties:\n  title:\n    type: String\n    translatable: true\n"}}, {},
       {"⚠ posts.body is dropped: its values go with it.\n",
        "⚠ post_translations.body is dropped: every translation of it goes with it.\n"}},
      {"a translated field made plain while another stays", {{"schemas/Post.yaml", translated}},
       {{"schemas/Post.yaml", "properties:\n  title:\n    type: String\n    translatable: true\n"
                              "  body:\n    type: Text\n"}}, {},
       {"⚠ post_translations.body is dropped: every translation of it goes with it.\n"}},
      {"a translated field removed without a translation table", {{"schemas/Post.yaml", translated}},
       {{"schemas/Post.yaml", "properties:\n  title:\n    type: String\n    translatable: true\n"}}, {},
       {"⚠ posts.body is dropped: its values go with it.\n"}, sql_only},
      {"a schema with translations removed", {{"schemas/Post.yaml", translated}, {"schemas/Note.yaml", kNote}}, {},
       {"schemas/Post.yaml"},
       {"⚠ posts is dropped with Post: its rows go with it.\n",
        "⚠ post_translations is dropped with Post: its rows go with it.\n"}},
      {"an existing column made translatable", {{"schemas/Note.yaml", kNote}},
       {{"schemas/Note.yaml", kNote + "    translatable: true\n"}}, {},
       {"⚠ notes.body is made translatable: its values stay in notes, and note_translations gets no rows for them. "
        "Copy them into the default locale's rows with a migration of your own.\n"}},
      {"made translatable without a translation table", {{"schemas/Note.yaml", kNote}},
       {{"schemas/Note.yaml", kNote + "    translatable: true\n"}}, {}, {}, sql_only},
      {"the id type of a schema with translations", {{"schemas/Post.yaml", translated}},
       {{"schemas/Post.yaml", "options:\n  id: Uuid\n" + translated}}, {},
       {"⚠ Post: the id type changed from BigInt to Uuid, which no alter converts: posts.id stays BigInt, and so do "
        "the key columns post_translations.post_id that refer to it. Convert the column and its values with a "
        "migration of your own, or rebuild the table.\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The configuration is passed on for each case because the SQL-only ones depend on it. The
    // helper counts the warnings, so these cases also prove that no line about a translation table
    // is printed.
    ExpectEditWarnsOnceEach(c.start, c.edit, c.remove, c.lines, c.config);
  }
}

}  // namespace
}  // namespace plivex::e2e
