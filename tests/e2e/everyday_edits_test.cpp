// The edits a team makes every day, each on a table of its own that holds
// rows, gathered into one model per theme so that one database takes many
// edits at once: every engine, through both outputs, must end where a fresh
// build of the edited model is, keep the rows, roll the last run back to
// the database it found and migrate it again.

#include <gtest/gtest.h>

#include "e2e/model_engines.h"
#include "e2e/project.h"
#include "testing/engines.h"

namespace plivex::e2e {
namespace {

// One edit: its schemas as the first run generates them, what the second
// run writes or removes, and rows before and after.
struct Edit {
  std::string name;
  // Files of the first run, keyed by their path in the project. Together merges them with insert,
  // which keeps the entry already there, so two edits that give the same path must give it the
  // same content.
  testing::FileTree start = {};
  // Whole files, not differences: a path that start also has is replaced, so the new text must
  // repeat the properties that stay, or the run would see them as removed. A path that start lacks
  // is a new schema.
  testing::FileTree write = {};
  // Paths taken away before the second run. A schema renamed or moved needs both halves in one
  // edit: the new path in write and the old one here, as with Gadget and Widget.
  std::vector<std::string> remove = {};
  // SQL in terms of the first run's columns, such as website before it is renamed to homepage.
  // Together joins the texts of the edits into one script, so each must end its last statement
  // with a semicolon and a newline.
  std::string rows = {};        // after the first run
  // SQL in terms of the edited columns. Ids go on from those in rows (2 after 1), since the
  // earlier rows are still in a table that the edit keeps.
  std::string later_rows = {};  // after the edit's run
  // Statements the edited tables must turn down, which shows that a constraint is really there: a
  // second 'a' in a unique column, a key to user 9 when only user 1 exists, or a NULL in a key
  // made required.
  std::vector<std::string> refused = {};
  // A query and the exact text it must give, one line per row with a newline after each. Queries
  // that return several rows order them by id, and COALESCE turns a NULL into text that can be
  // compared, such as 'none' or 0.
  std::vector<KeptRows> kept = {};
  // Rolling the edit's run back gives back the table as it was. A column
  // changed in place is not changed back (the alters' down() leaves a
  // modification as it is), nor are the SQL files' index changes; their
  // runs are rolled back and migrated again by Laravel only.
  bool restorable = true;
  // An engine the edit is left out on, with a fault of its own there.
  std::string_view not_on = {};
};

// The edits side by side in one model: one first run, one run of all the
// edits, which is then rolled back and migrated again. The edits must use
// tables of their own (a schema they share, such as a key's target, is
// written alike by each).
ModelHistory Together(std::string name, const std::vector<Edit>& edits, bool restorable, std::string_view engine) {
  // Both runs exist from the start: runs[0] generates the merged start files and takes the first
  // rows, and runs[1] carries the changes of the edits. The group's restorable flag is passed on
  // as restored, so one history can't mix edits that roll back fully with edits that don't.
  ModelHistory history{.name = std::move(name), .runs = {{}, {}}, .rolled_back = true, .restored = restorable};
  for (const Edit& edit : edits) {
    // An entry that neither writes nor removes anything is not an edit but a supply of tables and
    // rows. "targets" is one: it must be in both groups, whatever its restorable flag says,
    // because edits in both hold keys to its users.
    const bool edited = !edit.write.empty() || !edit.remove.empty();
    // Skipped before anything is merged, so an edit left out adds no schema, row or check. For
    // example, "String made Text" has restorable false: with restorable true asked for, the flags
    // differ and it has a write, so it is left to the other group. An empty not_on matches no
    // named engine.
    if ((edit.restorable != restorable && edited) || edit.not_on == engine) continue;
    history.start.insert(edit.start.begin(), edit.start.end());
    // The order of the edits is the order of the INSERTs, so a row that others refer to must come
    // from an earlier edit or from earlier in the same text.
    history.runs[0].rows += edit.rows;
    // The reference stays valid because runs is not resized after it is built with two elements.
    ModelRun& run = history.runs[1];
    // Assignment replaces what an earlier edit wrote to the same path, unlike the insert used for
    // start. Two edits writing one schema would leave just the later one's version, while the rows
    // and checks of both would remain.
    for (const auto& [path, content] : edit.write) run.write[path] = content;
    run.remove.insert(run.remove.end(), edit.remove.begin(), edit.remove.end());
    run.rows += edit.later_rows;
    run.refused.insert(run.refused.end(), edit.refused.begin(), edit.refused.end());
    // The kept queries belong to the history as a whole, while refused statements belong to the
    // second run. A query here therefore has to count the rows of both runs: after "property no
    // longer unique", tickets holds one row from each, so COUNT(*) gives 2.
    history.kept.insert(history.kept.end(), edit.kept.begin(), edit.kept.end());
  }
  return history;
}

// Puts ready-made YAML entries under one properties key, in the order given. Nothing is added
// between them, so each entry must bring its own indentation and final newline. An empty string
// adds nothing, which the shop and venue lambdas below rely on when they have no further property.
std::string Props(std::initializer_list<std::string> properties) {
  std::string text = "properties:\n";
  for (const std::string& property : properties) text += property;
  return text;
}

// Plain required columns, without a default, so the INSERTs into their tables have to fill them.
// Both constants must stay above kTargets: namespace-scope objects in one source file are
// initialized in the order they are defined, and kTargets copies the text of kNameColumn while it
// is being built.
const std::string kNameColumn = ModelProperty("name", "    type: String\n");
const std::string kTitleColumn = ModelProperty("title", "    type: String\n");

// ---- Columns: added, renamed, retyped, made nullable, defaults, indexes -----

std::vector<Edit> ColumnEdits() {
  // The common part of the columns whose uniqueness or index changes. It ends in a newline so that
  // "unique: true" can be appended as a further line, and the before and after texts then differ
  // in nothing but the edit under test.
  const std::string value40 = "    type: String\n    length: 40\n";
  // Later rows are chosen to need the edit. 9000000000 is above 2147483647, the top of a 32-bit
  // integer; the new label has 28 characters where 10 were allowed; 1234567890.12 has ten digits
  // before the point where precision 8 with scale 2 leaves six. For a changed default, the old row
  // must stay at 5 while the new one takes 10. Edits of type, length, nullability, uniqueness or
  // index set restorable to false; edits of a default leave it true.
  return {
      {.name = "nullable property added",
       .start = {{"schemas/Article.yaml", Props({kTitleColumn})}},
       .write = {{"schemas/Article.yaml", Props({kTitleColumn, ModelProperty("subtitle", "    type: String\n    nullable: true\n")})}},
       .rows = "INSERT INTO articles (id, title) VALUES (1, 'first');\n",
       .later_rows = "INSERT INTO articles (id, title, subtitle) VALUES (2, 'second', 'sub');\n",
       .kept = {{"SELECT COALESCE(subtitle, 'none') FROM articles ORDER BY id;", "none\nsub\n"}}},
      {.name = "required property added with a default",
       .start = {{"schemas/Badge.yaml", Props({kNameColumn})}},
       .write = {{"schemas/Badge.yaml", Props({kNameColumn, ModelProperty("level", "    type: Int\n    default: 1\n")})}},
       .rows = "INSERT INTO badges (id, name) VALUES (1, 'gold');\n",
       .later_rows = "INSERT INTO badges (id, name, level) VALUES (2, 'silver', 2);\n",
       .kept = {{"SELECT level FROM badges ORDER BY id;", "1\n2\n"}}},
      {.name = "property renamed",
       .start = {{"schemas/Customer.yaml", Props({kNameColumn, ModelProperty("website", "    type: String\n    nullable: true\n")})}},
       .write = {{"schemas/Customer.yaml",
                  Props({kNameColumn, ModelProperty("homepage", "    type: String\n    nullable: true\n    renamedFrom: website\n")})}},
       .rows = "INSERT INTO customers (id, name, website) VALUES (1, 'ann', 'ann.example');\n",
       .kept = {{"SELECT homepage FROM customers;", "ann.example\n"}}},
      {.name = "String made Text",
       .start = {{"schemas/Doc.yaml", Props({ModelProperty("body", "    type: String\n")})}},
       .write = {{"schemas/Doc.yaml", Props({ModelProperty("body", "    type: Text\n")})}},
       .rows = "INSERT INTO docs (id, body) VALUES (1, 'hello');\n",
       .kept = {{"SELECT body FROM docs;", "hello\n"}},
       .restorable = false},
      {.name = "Int made BigInt",
       .start = {{"schemas/Counter.yaml", Props({ModelProperty("hits", "    type: Int\n")})}},
       .write = {{"schemas/Counter.yaml", Props({ModelProperty("hits", "    type: BigInt\n")})}},
       .rows = "INSERT INTO counters (id, hits) VALUES (1, 41);\n",
       .later_rows = "INSERT INTO counters (id, hits) VALUES (2, 9000000000);\n",
       .kept = {{"SELECT hits FROM counters ORDER BY id;", "41\n9000000000\n"}},
       .restorable = false},
      {.name = "String length widened",
       .start = {{"schemas/Label.yaml", Props({ModelProperty("text", "    type: String\n    length: 10\n")})}},
       .write = {{"schemas/Label.yaml", Props({ModelProperty("text", "    type: String\n    length: 200\n")})}},
       .rows = "INSERT INTO labels (id, text) VALUES (1, 'short');\n",
       .later_rows = "INSERT INTO labels (id, text) VALUES (2, 'a label much longer than ten');\n",
       .kept = {{"SELECT text FROM labels ORDER BY id;", "short\na label much longer than ten\n"}},
       .restorable = false},
      {.name = "made nullable",
       .start = {{"schemas/Member.yaml", Props({kNameColumn, ModelProperty("nick", "    type: String\n")})}},
       .write = {{"schemas/Member.yaml", Props({kNameColumn, ModelProperty("nick", "    type: String\n    nullable: true\n")})}},
       .rows = "INSERT INTO members (id, name, nick) VALUES (1, 'ann', 'a');\n",
       .later_rows = "INSERT INTO members (id, name, nick) VALUES (2, 'bob', NULL);\n",
       .kept = {{"SELECT nick FROM members WHERE id = 1;", "a\n"}},
       .restorable = false},
      {.name = "default added",
       .start = {{"schemas/Plan.yaml", Props({kNameColumn, ModelProperty("tier", "    type: String\n")})}},
       .write = {{"schemas/Plan.yaml", Props({kNameColumn, ModelProperty("tier", "    type: String\n    default: free\n")})}},
       .rows = "INSERT INTO plans (id, name, tier) VALUES (1, 'a', 'paid');\n",
       .later_rows = "INSERT INTO plans (id, name) VALUES (2, 'b');\n",
       .kept = {{"SELECT tier FROM plans ORDER BY id;", "paid\nfree\n"}}},
      {.name = "default changed",
       .start = {{"schemas/Quota.yaml", Props({kNameColumn, ModelProperty("size", "    type: Int\n    default: 5\n")})}},
       .write = {{"schemas/Quota.yaml", Props({kNameColumn, ModelProperty("size", "    type: Int\n    default: 10\n")})}},
       .rows = "INSERT INTO quotas (id, name) VALUES (1, 'a');\n",
       .later_rows = "INSERT INTO quotas (id, name) VALUES (2, 'b');\n",
       .kept = {{"SELECT size FROM quotas ORDER BY id;", "5\n10\n"}}},
      {.name = "default removed",
       .start = {{"schemas/Rank.yaml", Props({kNameColumn, ModelProperty("place", "    type: Int\n    default: 3\n")})}},
       .write = {{"schemas/Rank.yaml", Props({kNameColumn, ModelProperty("place", "    type: Int\n")})}},
       .rows = "INSERT INTO ranks (id, name) VALUES (1, 'a');\n",
       .later_rows = "INSERT INTO ranks (id, name, place) VALUES (2, 'b', 7);\n",
       .kept = {{"SELECT place FROM ranks ORDER BY id;", "3\n7\n"}}},
      {.name = "property made unique",
       .start = {{"schemas/Coupon.yaml", Props({ModelProperty("code", value40)})}},
       .write = {{"schemas/Coupon.yaml", Props({ModelProperty("code", value40 + "    unique: true\n")})}},
       .rows = "INSERT INTO coupons (id, code) VALUES (1, 'a');\n",
       .refused = {"INSERT INTO coupons (id, code) VALUES (2, 'a');"},
       .kept = {{"SELECT code FROM coupons;", "a\n"}},
       .restorable = false},
      {.name = "property no longer unique",
       .start = {{"schemas/Ticket.yaml", Props({ModelProperty("ref", value40 + "    unique: true\n")})}},
       .write = {{"schemas/Ticket.yaml", Props({ModelProperty("ref", value40)})}},
       .rows = "INSERT INTO tickets (id, ref) VALUES (1, 'a');\n",
       .later_rows = "INSERT INTO tickets (id, ref) VALUES (2, 'a');\n",
       .kept = {{"SELECT COUNT(*) FROM tickets;", "2\n"}},
       .restorable = false},
      {.name = "index added",
       .start = {{"schemas/Event.yaml", Props({ModelProperty("kind", value40)})}},
       .write = {{"schemas/Event.yaml", "options:\n  indexes:\n    - columns: [kind]\n" + Props({ModelProperty("kind", value40)})}},
       .rows = "INSERT INTO events (id, kind) VALUES (1, 'a');\n",
       .kept = {{"SELECT kind FROM events;", "a\n"}},
       .restorable = false},
      {.name = "index removed",
       .start = {{"schemas/Entry.yaml", "options:\n  indexes:\n    - columns: [kind]\n" + Props({ModelProperty("kind", value40)})}},
       .write = {{"schemas/Entry.yaml", Props({ModelProperty("kind", value40)})}},
       .rows = "INSERT INTO entries (id, kind) VALUES (1, 'a');\n",
       .kept = {{"SELECT kind FROM entries;", "a\n"}},
       .restorable = false},
      {.name = "inline enum value added",
       .start = {{"schemas/Order.yaml", Props({ModelProperty("state", "    type: Enum\n    enum: [open, closed]\n")})}},
       .write = {{"schemas/Order.yaml", Props({ModelProperty("state", "    type: Enum\n    enum: [open, closed, held]\n")})}},
       .rows = "INSERT INTO orders (id, state) VALUES (1, 'open');\n",
       .later_rows = "INSERT INTO orders (id, state) VALUES (2, 'held');\n",
       .kept = {{"SELECT state FROM orders ORDER BY id;", "open\nheld\n"}},
       .restorable = false},
      {.name = "Decimal precision widened",
       .start = {{"schemas/Price.yaml", Props({ModelProperty("amount", "    type: Decimal\n    precision: 8\n    scale: 2\n")})}},
       .write = {{"schemas/Price.yaml", Props({ModelProperty("amount", "    type: Decimal\n    precision: 12\n    scale: 2\n")})}},
       .rows = "INSERT INTO prices (id, amount) VALUES (1, 12.34);\n",
       .later_rows = "INSERT INTO prices (id, amount) VALUES (2, 1234567890.12);\n",
       .kept = {{"SELECT COUNT(*) FROM prices;", "2\n"}},
       .restorable = false},
      {.name = "Boolean with a default, Date and Json added",
       .start = {{"schemas/Task.yaml", Props({kTitleColumn})}},
       .write = {{"schemas/Task.yaml",
                  Props({kTitleColumn, ModelProperty("done", "    type: Boolean\n    default: false\n"),
                         ModelProperty("due", "    type: Date\n    nullable: true\n"),
                         ModelProperty("meta", "    type: Json\n    nullable: true\n")})}},
       .rows = "INSERT INTO tasks (id, title) VALUES (1, 'a');\n",
       .kept = {{"SELECT title FROM tasks;", "a\n"}}},
      {.name = "unique property renamed",
       .start = {{"schemas/Code.yaml", Props({ModelProperty("value", value40 + "    unique: true\n")})}},
       .write = {{"schemas/Code.yaml", Props({ModelProperty("token", value40 + "    unique: true\n    renamedFrom: value\n")})}},
       .rows = "INSERT INTO codes (id, value) VALUES (1, 'a');\n",
       .refused = {"INSERT INTO codes (id, token) VALUES (2, 'a');"},
       .kept = {{"SELECT token FROM codes;", "a\n"}}},
      {.name = "schema renamed, its table with it",
       .start = {{"schemas/Gadget.yaml", Props({kTitleColumn})}},
       .write = {{"schemas/Widget.yaml", Props({kTitleColumn})}},
       .remove = {"schemas/Gadget.yaml"},
       .rows = "INSERT INTO gadgets (id, title) VALUES (1, 'a');\n",
       .later_rows = "INSERT INTO widgets (id, title) VALUES (1, 'b');\n",
       .restorable = false},
      {.name = "schema moved to another folder",
       .start = {{"schemas/blog/Page.yaml", Props({kTitleColumn})}},
       .write = {{"schemas/Page.yaml", Props({kTitleColumn})}},
       .remove = {"schemas/blog/Page.yaml"},
       .rows = "INSERT INTO pages (id, title) VALUES (1, 'home');\n",
       .kept = {{"SELECT title FROM pages;", "home\n"}}},
  };
}

// ---- Relations of every kind switched --------------------------------------

const testing::FileTree kTargets = {{"schemas/User.yaml", Props({kNameColumn})}, {"schemas/Tag.yaml", Props({kNameColumn})}};
// User 1 and tag 1 are the rows that keys in the relation edits point at. No user 9 is inserted,
// so a statement with user_id 9 must fail on the foreign key and not for some other reason.
const std::string kTargetRows = "INSERT INTO users (id, name) VALUES (1, 'ann');\n"
                                "INSERT INTO tags (id, name) VALUES (1, 'news');\n";

// Key columns take the property's name with _id added: user gives user_id, and author renamed to
// writer turns author_id into writer_id. The INSERTs and queries depend on that, and on join
// tables named like song_tag_pivot. The "targets" entry comes first so that its rows are in place
// before rows with user_id 1 or tag_id 1 are inserted.
std::vector<Edit> RelationEdits() {
  // Builds the association under the fixed property name user, so a change of relation or of the
  // extra lines leaves the column user_id in place. The extra text has to be complete, indented
  // YAML lines, or empty.
  auto owned = [](std::string_view relation, std::string_view extra) {
    return ModelProperty("user", ModelAssociation(relation, "User", extra));
  };
  // The rows fit the constraint on each side of an edit. A second profile for user 1 goes in only
  // once OneToOne has become ManyToOne; the avatar edit goes the other way and so has a single
  // row, since two for one user would stop the unique key from being made. The invoice already has
  // its user, as a NULL there would block making the key required. With CASCADE taken off,
  // deleting user 1 must fail instead of taking the reply along.
  return {
      {.name = "targets",
       .start = kTargets,
       .rows = kTargetRows},
      {.name = "ManyToOne added",
       .start = {{"schemas/Note.yaml", Props({kTitleColumn})}},
       .write = {{"schemas/Note.yaml", Props({kTitleColumn, owned("ManyToOne", "    nullable: true\n")})}},
       .rows = "INSERT INTO notes (id, title) VALUES (1, 'first');\n",
       .later_rows = "INSERT INTO notes (id, title, user_id) VALUES (2, 'second', 1);\n",
       .refused = {"INSERT INTO notes (id, title, user_id) VALUES (3, 'none', 9);"},
       .kept = {{"SELECT COALESCE(user_id, 0) FROM notes ORDER BY id;", "0\n1\n"}},
       .restorable = false},
      {.name = "OneToOne made ManyToOne",
       .start = {{"schemas/Profile.yaml", Props({kTitleColumn, owned("OneToOne", "")})}},
       .write = {{"schemas/Profile.yaml", Props({kTitleColumn, owned("ManyToOne", "")})}},
       .rows = "INSERT INTO profiles (id, title, user_id) VALUES (1, 'a', 1);\n",
       .later_rows = "INSERT INTO profiles (id, title, user_id) VALUES (2, 'b', 1);\n",
       .kept = {{"SELECT COUNT(*) FROM profiles;", "2\n"}}},
      {.name = "ManyToOne made OneToOne",
       .start = {{"schemas/Avatar.yaml", Props({kTitleColumn, owned("ManyToOne", "")})}},
       .write = {{"schemas/Avatar.yaml", Props({kTitleColumn, owned("OneToOne", "")})}},
       .rows = "INSERT INTO avatars (id, title, user_id) VALUES (1, 'a', 1);\n",
       .kept = {{"SELECT user_id FROM avatars;", "1\n"}}},
      {.name = "key made required",
       .start = {{"schemas/Invoice.yaml", Props({kTitleColumn, owned("ManyToOne", "    nullable: true\n")})}},
       .write = {{"schemas/Invoice.yaml", Props({kTitleColumn, owned("ManyToOne", "")})}},
       .rows = "INSERT INTO invoices (id, title, user_id) VALUES (1, 'a', 1);\n",
       .refused = {"INSERT INTO invoices (id, title, user_id) VALUES (2, 'b', NULL);"},
       .kept = {{"SELECT user_id FROM invoices;", "1\n"}},
       .restorable = false},
      {.name = "onDelete taken off",
       .start = {{"schemas/Reply.yaml", Props({kTitleColumn, owned("ManyToOne", "    onDelete: CASCADE\n")})}},
       .write = {{"schemas/Reply.yaml", Props({kTitleColumn, owned("ManyToOne", "")})}},
       .rows = "INSERT INTO replies (id, title, user_id) VALUES (1, 'a', 1);\n",
       .refused = {"DELETE FROM users WHERE id = 1;"},
       .kept = {{"SELECT user_id FROM replies;", "1\n"}},
       .restorable = false},
      {.name = "OneToMany added to the other side",
       .start = {{"schemas/Team.yaml", Props({kNameColumn})},
                 {"schemas/Player.yaml",
                  Props({kNameColumn, ModelProperty("team", ModelAssociation("ManyToOne", "Team", "    nullable: true\n"))})}},
       .write = {{"schemas/Team.yaml",
                  Props({kNameColumn, ModelProperty("players", ModelAssociation("OneToMany", "Player", "    mappedBy: team\n"))})}},
       .rows = "INSERT INTO teams (id, name) VALUES (1, 'red');\n"
               "INSERT INTO players (id, name, team_id) VALUES (1, 'ann', 1);\n",
       .kept = {{"SELECT team_id FROM players;", "1\n"}}},
      // The SQLite file keeps the key's index under the old column's name.
      {.name = "ManyToOne renamed",
       .start = {{"schemas/Memo.yaml", Props({kTitleColumn, ModelProperty("author", ModelAssociation("ManyToOne", "User"))})}},
       .write = {{"schemas/Memo.yaml",
                  Props({kTitleColumn, ModelProperty("writer", ModelAssociation("ManyToOne", "User", "    renamedFrom: author\n"))})}},
       .rows = "INSERT INTO memos (id, title, author_id) VALUES (1, 'a', 1);\n",
       .refused = {"INSERT INTO memos (id, title, writer_id) VALUES (2, 'b', 9);"},
       .kept = {{"SELECT writer_id FROM memos;", "1\n"}}},
      {.name = "MorphMany added on the target",
       .start = {{"schemas/Photo.yaml", Props({kTitleColumn})},
                 {"schemas/Remark.yaml",
                  Props({kTitleColumn, ModelProperty("subject", "    type: Association\n    relation: MorphTo\n    targets: [Photo]\n"
                                                               "    morphName: subject\n    nullable: true\n")})}},
       .write = {{"schemas/Photo.yaml",
                  Props({kTitleColumn, ModelProperty("remarks", "    type: Association\n    relation: MorphMany\n    target: Remark\n"
                                                               "    morphName: subject\n")})}},
       .rows = "INSERT INTO photos (id, title) VALUES (1, 'a');\n"
               "INSERT INTO remarks (id, title, subject_type, subject_id) VALUES (1, 'nice', 'Photo', 1);\n",
       .kept = {{"SELECT subject_id FROM remarks;", "1\n"}}},
      {.name = "ManyToOne made ManyToMany",
       .start = {{"schemas/Reel.yaml", Props({kTitleColumn, ModelProperty("tag", ModelAssociation("ManyToOne", "Tag", "    nullable: true\n"))})}},
       .write = {{"schemas/Reel.yaml", Props({kTitleColumn, ModelProperty("tag", ModelAssociation("ManyToMany", "Tag"))})}},
       .rows = "INSERT INTO reels (id, title, tag_id) VALUES (1, 'a', 1);\n",
       .kept = {{"SELECT title FROM reels;", "a\n"}}},
      {.name = "ManyToMany made ManyToOne",
       .start = {{"schemas/Clip.yaml", Props({kTitleColumn, ModelProperty("tag", ModelAssociation("ManyToMany", "Tag"))})}},
       .write = {{"schemas/Clip.yaml",
                  Props({kTitleColumn, ModelProperty("tag", ModelAssociation("ManyToOne", "Tag", "    nullable: true\n"))})}},
       .rows = "INSERT INTO clips (id, title) VALUES (1, 'a');\n",
       .later_rows = "INSERT INTO clips (id, title, tag_id) VALUES (2, 'b', 1);\n",
       .kept = {{"SELECT COUNT(*) FROM clips;", "2\n"}}},
      {.name = "ManyToMany added",
       .start = {{"schemas/Song.yaml", Props({kTitleColumn})}},
       .write = {{"schemas/Song.yaml", Props({kTitleColumn, ModelProperty("tags", ModelAssociation("ManyToMany", "Tag"))})}},
       .rows = "INSERT INTO songs (id, title) VALUES (1, 'la');\n",
       .later_rows = "INSERT INTO song_tag_pivot (id, song_id, tag_id) VALUES (1, 1, 1);\n",
       .refused = {"INSERT INTO song_tag_pivot (id, song_id, tag_id) VALUES (2, 9, 1);"},
       .kept = {{"SELECT title FROM songs;", "la\n"}}},
      // Its join table goes (the pivot schema generate wrote goes with the
      // association); rolled back, it comes back empty with its keys.
      {.name = "ManyToMany removed",
       .start = {{"schemas/Album.yaml", Props({kTitleColumn, ModelProperty("tags", ModelAssociation("ManyToMany", "Tag"))})}},
       .write = {{"schemas/Album.yaml", Props({kTitleColumn})}},
       .rows = "INSERT INTO albums (id, title) VALUES (1, 'a');\n"
               "INSERT INTO album_tag_pivot (id, album_id, tag_id) VALUES (1, 1, 1);\n",
       .kept = {{"SELECT title FROM albums;", "a\n"}}},
      {.name = "ManyToMany removed with its pivot schema's own column",
       .start = {{"schemas/Film.yaml", Props({kTitleColumn, ModelProperty("tags", ModelAssociation("ManyToMany", "Tag"))})},
                 {"schemas/FilmTag.yaml", "kind: pivot\npivotFor: [Film, Tag]\n" +
                                              Props({ModelProperty("weight", "    type: Int\n    default: 1\n")})}},
       .write = {{"schemas/Film.yaml", Props({kTitleColumn})}},
       .remove = {"schemas/FilmTag.yaml"},
       .rows = "INSERT INTO films (id, title) VALUES (1, 'a');\n"
               "INSERT INTO film_tag_pivot (id, film_id, tag_id, weight) VALUES (1, 1, 1, 2);\n",
       .kept = {{"SELECT title FROM films;", "a\n"}}},
      {.name = "ManyToMany removed with a pivot schema not named after its sides",
       .start = {{"schemas/Post.yaml", Props({kTitleColumn, ModelProperty("tags", ModelAssociation("ManyToMany", "Tag"))})},
                 {"schemas/Tagging.yaml", "kind: pivot\npivotFor: [Post, Tag]\n" +
                                              Props({ModelProperty("weight", "    type: Int\n    default: 1\n")})}},
       .write = {{"schemas/Post.yaml", Props({kTitleColumn})}},
       .remove = {"schemas/Tagging.yaml"},
       .rows = "INSERT INTO posts (id, title) VALUES (1, 'a');\n"
               "INSERT INTO post_tag_pivot (id, post_id, tag_id, weight) VALUES (1, 1, 1, 2);\n",
       .kept = {{"SELECT title FROM posts;", "a\n"}}},
      {.name = "MorphToMany removed",
       .start = {{"schemas/Video.yaml",
                  Props({kTitleColumn, ModelProperty("tags", "    type: Association\n    relation: MorphToMany\n"
                                                             "    target: Tag\n    morphName: taggable\n")})}},
       .write = {{"schemas/Video.yaml", Props({kTitleColumn})}},
       .rows = "INSERT INTO videos (id, title) VALUES (1, 'a');\n",
       .kept = {{"SELECT title FROM videos;", "a\n"}}},
  };
}

// ---- Tables that go with what made them -------------------------------------

// Each goes with its rows; rolled back, it comes back empty as the run
// before made it (columns, keys, indexes), and migrating again drops it once
// more. The rows stay in the main tables: the SQL output keeps no
// translation or audits table.
std::vector<Edit> TablesDroppedWithTheirCause() {
  // A translatable title still has its column in the main table, which is why the rows below can
  // insert it there. Brochure starts with two translatable properties and makes both plain in the
  // same run, so no reason for its translations table is left.
  const std::string translated = ModelProperty("title", "    type: String\n    translatable: true\n");
  // A top-level options block placed in front of the properties block. Switching the log off drops
  // this block and leaves the columns as they were, so the ledger row must come through untouched.
  const std::string logged = "options:\n  audit:\n    log: true\n";
  // These leave restorable at true, so they go into the history that must roll back to what the
  // run found. Leaflet has no kept query because its own table is gone after the run and there is
  // nothing left to select from.
  return {
      {.name = "last translatable property made plain",
       .start = {{"schemas/Brochure.yaml", Props({translated, ModelProperty("body", "    type: Text\n    nullable: true\n    translatable: true\n")})}},
       .write = {{"schemas/Brochure.yaml", Props({ModelProperty("title", "    type: String\n    nullable: true\n"),
                                                  ModelProperty("body", "    type: Text\n    nullable: true\n")})}},
       .rows = "INSERT INTO brochures (id, title) VALUES (1, 'a');\n",
       .kept = {{"SELECT title FROM brochures;", "a\n"}}},
      {.name = "translated schema removed",
       .start = {{"schemas/Leaflet.yaml", Props({translated})}},
       .remove = {"schemas/Leaflet.yaml"},
       .rows = "INSERT INTO leaflets (id, title) VALUES (1, 'a');\n"},
      {.name = "audit log switched off",
       .start = {{"schemas/Ledger.yaml", logged + Props({kTitleColumn})}},
       .write = {{"schemas/Ledger.yaml", Props({kTitleColumn})}},
       .rows = "INSERT INTO ledgers (id, title) VALUES (1, 'a');\n",
       .kept = {{"SELECT title FROM ledgers;", "a\n"}}},
  };
}

// ---- Renames that reuse or pass on a name ----------------------------------

// A property renamed while a new property takes its old name, and a chain
// (b renamed to c, a to b) in one run: the values move with the names. A
// third run leaves renamedFrom on and adds a column: nothing moves again.
ModelHistory RenamesPassingOnNames() {
  // Nullable because the new website column is added to a shop that already has a row and gets no
  // value for it: shop 1 must read NULL there, shown as 'none' by the query.
  const std::string nullable = "    type: String\n    nullable: true\n";
  // The old website becomes link, and a new, unrelated website takes the freed name. Shop 1 had
  // website 'a.example', so afterwards its link is 'a.example' and its website is NULL. Shop 2 is
  // inserted after the rename and fills both columns.
  auto shop = [&](std::string_view more) {
    return Props({kNameColumn, ModelProperty("link", nullable + "    renamedFrom: website\n"),
                  ModelProperty("website", nullable), std::string(more)});
  };
  // A chain: label becomes note while the old note becomes remark. The old note has to move out
  // first, or two columns would claim one name. Venue 1 starts with label 'hall' and note 'big'
  // and must end with note 'hall' and remark 'big'. The new note is required, which holds because
  // it takes the values of the required label.
  auto venue = [&](std::string_view more) {
    return Props({ModelProperty("note", "    type: String\n    renamedFrom: label\n"),
                  ModelProperty("remark", nullable + "    renamedFrom: note\n"), std::string(more)});
  };
  // Gives the third run a change of its own to migrate while the renamedFrom lines stay in the
  // schemas. Without it the shop and venue files would be the same as in the second run.
  const std::string phone = ModelProperty("phone", nullable);
  // The queries are read against the data after three runs, so they also catch a rename applied
  // twice. If the third run moved website into link again, shop 2's link would read 'b.site'
  // instead of 'b.example', and shop 1 would lose 'a.example'.
  return {
      .name = "renames passing on names",
      .start = {{"schemas/Shop.yaml", Props({kNameColumn, ModelProperty("website", nullable)})},
                {"schemas/Venue.yaml", Props({ModelProperty("label", "    type: String\n"), ModelProperty("note", nullable)})}},
      .runs = {{.rows = "INSERT INTO shops (id, name, website) VALUES (1, 'a', 'a.example');\n"
                        "INSERT INTO venues (id, label, note) VALUES (1, 'hall', 'big');\n"},
               {.write = {{"schemas/Shop.yaml", shop("")}, {"schemas/Venue.yaml", venue("")}},
                .rows = "INSERT INTO shops (id, name, link, website) VALUES (2, 'b', 'b.example', 'b.site');\n"},
               {.write = {{"schemas/Shop.yaml", shop(phone)}, {"schemas/Venue.yaml", venue(phone)}}}},
      .kept = {{"SELECT link FROM shops ORDER BY id;", "a.example\nb.example\n"},
               {"SELECT COALESCE(website, 'none') FROM shops ORDER BY id;", "none\nb.site\n"},
               {"SELECT note FROM venues;", "hall\n"},
               {"SELECT remark FROM venues;", "big\n"}},
      .rolled_back = true,
      .restored = true,
  };
}

// The parameter is the name of the engine. The fixture keeps no state: each test builds its own
// history, so the tests can run in any order or alone.
class EverydayEdits : public ::testing::TestWithParam<std::string_view> {};

// One list serves both tests that call it, and Together splits it by the restorable flag. An edit
// that changes something thus lands in exactly one of the two histories, unless not_on leaves it
// out, and a new edit needs no registration beyond its entry in one of the three lists.
std::vector<Edit> AllEdits() {
  std::vector<Edit> edits = ColumnEdits();
  // The returned vector lives until the loop ends, so its elements can be moved out one by one
  // instead of copying their file trees.
  for (Edit& edit : RelationEdits()) edits.push_back(std::move(edit));
  for (Edit& edit : TablesDroppedWithTheirCause()) edits.push_back(std::move(edit));
  return edits;
}

// The edits whose run rolls back to the tables it found, through both
// outputs.
TEST_P(EverydayEdits, RolledBackToWhatTheRunFound) {
  // GTEST_SKIP leaves the test at once, so on a machine without this engine no project is
  // generated and the reason is reported as a skip, not a failure.
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  // The engine is needed twice: Together drops the edits that are not for it, and the check then
  // runs the merged history on it.
  ExpectMigratedMatchesFresh(Together("edits rolled back", AllEdits(), /*restorable=*/true, GetParam()), GetParam());
}

// The other half of the edits: columns, keys and indexes altered where they stand. Their history
// has restored set to false, since going back does not bring the earlier definition of such a
// column back, but the rows and constraints after the edit are checked all the same.
TEST_P(EverydayEdits, ChangedInPlace) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(Together("edits changed in place", AllEdits(), /*restorable=*/false, GetParam()), GetParam());
}

// Kept apart from the merged edits because it needs three runs, while Together builds histories of
// two.
TEST_P(EverydayEdits, RenamesPassingOnNames) {
  if (std::optional<std::string> why = ModelEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  ExpectMigratedMatchesFresh(RenamesPassingOnNames(), GetParam());
}

// The lambda makes the engine's name the suffix of the test name, so an engine called sqlite can
// be picked with a filter on /sqlite. GoogleTest accepts only letters, digits and underscores
// there, and the names must differ from one another.
INSTANTIATE_TEST_SUITE_P(Engines, EverydayEdits, ::testing::ValuesIn(testing::kEngines),
                         [](const auto& info) { return std::string(info.param); });

// Two properties swapping names cannot be told from a swap made already:
// generate refuses, says how to make it, and writes nothing.
TEST(EverydayEditsRefused, NamesSwappedThroughRenamedFrom) {
  // Both properties have the same type, so after a swap the names and types are what they were
  // before. Nothing but the renamedFrom lines tells the two states apart.
  const std::string start = Props({ModelProperty("zip", "    type: String\n"), ModelProperty("phone", "    type: String\n")});
  // Both outputs are configured, so the comparison of files at the end covers Laravel migrations
  // and SQL files alike.
  Project project({{"plivex.yaml",
                    "connections:\n  default:\n    driver: sqlite\n    migrations:\n"
                    "      - type: laravel\n        path: database/migrations\n"
                    "      - type: sql\n        path: database/sql\n"},
                   {"schemas/Contact.yaml", start}});
  // An assertion that ends the test, because the refusal means something only when an earlier run
  // has already recorded zip and phone.
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  // Taken after the first run and before the schema is rewritten, so it holds the files that run
  // generated together with the old Contact.yaml.
  const testing::FileTree before = project.Files();
  project.Write({{"schemas/Contact.yaml", Props({ModelProperty("zip", "    type: String\n    renamedFrom: phone\n"),
                                                 ModelProperty("phone", "    type: String\n    renamedFrom: zip\n")})}});
  const testing::RunResult result = project.Run({"generate"});
  // Expectations rather than assertions from here on, so one failing run shows the status, the
  // messages and any stray files together.
  EXPECT_NE(result.status, 0);
  // Matched as a part of the error output: text around it may change, but the schema and both
  // property names must be given.
  EXPECT_NE(result.err.find("Contact: zip and phone take one another's names through renamedFrom"), std::string::npos)
      << result.out << result.err;
  // The advice goes through a spare name in two runs. With zip holding A and phone holding B, the
  // first run gives zip_old A and zip B, and the second gives phone A, which completes the swap.
  // Each step is a rename that can be told from its own result.
  EXPECT_NE(result.err.find("first zip_old renamedFrom zip while zip is renamedFrom phone, then phone renamedFrom zip_old"),
            std::string::npos)
      << result.err;
  testing::FileTree after = project.Files();
  // The test itself rewrote this schema after the snapshot, so it is left out on both sides;
  // otherwise the trees would differ even when generate touched nothing.
  after.erase("schemas/Contact.yaml");
  testing::FileTree unchanged = before;
  unchanged.erase("schemas/Contact.yaml");
  // Whole trees are compared, paths and contents, so a file that was added, changed or deleted by
  // the refused run would show up here.
  EXPECT_EQ(after, unchanged) << "generate wrote files";
}

}  // namespace
}  // namespace plivex::e2e


