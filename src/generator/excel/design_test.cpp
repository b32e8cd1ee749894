/*
 * Checks how loaded schemas are turned into the contents of an Excel design workbook: sheet names,
 * table list, column rows, foreign keys, unique constraints and indexes. Most tests write schemas
 * as small YAML strings, decode them into a collection, let CollectTables pick and describe the
 * tables, and pass one TableInfo on to BuildColumnRows or, through IndexNames, to the unique and
 * index collectors. The TableInfo carries what was resolved from the configuration, such as
 * connection and index naming, so it has to be collected with the configuration under test before
 * anything is derived from it. Column rows are flattened to one text line each, so an expected
 * table reads as a list of strings.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "compound/registry.h"
#include "config/config.h"
#include "generator/excel/design.h"
#include "schema/definition.h"

namespace plivex::generator::excel {
namespace {

// Decodes one YAML text and gives the result its schema name, which the YAML itself does not hold.
// A text that does not decode marks the test as failed and yields a schema with nothing but its
// name, so the caller goes on and may report follow-up mismatches; the first failure is the one to
// read.
schema::LoadedSchema ParseSchema(std::string name, std::string_view yaml) {
  Result<schema::SchemaDefinition> definition = schema::DecodeSchema(yaml);
  // EXPECT rather than ASSERT, because the fatal macros return without a value and so do not
  // compile in a function that returns a schema. The error message is evaluated only when the
  // check fails, so error() is not called on a good result.
  EXPECT_TRUE(definition.has_value()) << name << ": " << definition.error().message();
  schema::LoadedSchema loaded;
  // Assigns through the base class, so just the decoded part is overwritten and the members
  // LoadedSchema adds keep their defaults.
  if (definition) static_cast<schema::SchemaDefinition&>(loaded) = *definition;
  // The name is moved last because the failure message above still reads it.
  loaded.name = std::move(name);
  return loaded;
}

// Builds the collection the generator functions take, using each map key both as the collection's
// key and as the schema's name. The std::map argument means the order in which a test writes its
// schemas is lost, so no expectation can depend on it; of two entries with the same name the first
// would be kept.
schema::SchemaCollection Collection(const std::map<std::string, std::string>& yaml_by_name) {
  schema::SchemaCollection schemas;
  for (const auto& [name, yaml] : yaml_by_name) schemas[name] = ParseSchema(name, yaml);
  return schemas;
}

// "<no> <column>" and the fields that are set, marks by their name alone:
// "1 id; logic=ID; type=BIGINT; unsigned; ai; pk; remark=AUTO INCREMENT".
std::string Line(const ColumnRow& row) {
  std::string line = fmt::format("{} {}", row.no, row.phys_name);
  // Appends one field in the order of the calls below, so that order is part of every expected
  // string. An empty value is left out, which means an expected line also asserts that the fields
  // it does not mention are empty. With length "100" it adds "; length=100", with the mark in the
  // unsigned field just "; unsigned".
  auto field = [&](std::string_view name, const std::string& value) {
    if (value.empty()) return;
    line += value == "○" ? fmt::format("; {}", name) : fmt::format("; {}={}", name, value);
  };
  field("logic", row.logic_name);
  field("type", row.data_type);
  field("length", row.length);
  field("unsigned", row.is_unsigned);
  field("null", row.nullable);
  field("default", row.default_value);
  field("ai", row.auto_increment);
  field("pk", row.pk);
  field("fk", row.fk);
  field("remark", row.remark);
  return line;
}

// Finds a table by schema name, not by table name, under a configuration that has a default
// connection name and nothing else. A missing name is a non-fatal failure and gives an empty
// TableInfo, so the caller's comparison still runs.
TableInfo TableOf(const schema::SchemaCollection& schemas, std::string_view name) {
  const config::PlivexConfig config{.default_connection = "default"};
  // The loop keeps the returned vector alive while it runs, and the matching element is copied out
  // by the return, so nothing refers to the vector afterwards.
  for (TableInfo& table : CollectTables(schemas, config)) {
    if (table.schema_name == name) return table;
  }
  ADD_FAILURE() << "no table for " << name;
  return {};
}

// The limit counts characters, not bytes: the kana case keeps 31 characters, which are 93 bytes of
// UTF-8, and the ASCII case keeps 31 bytes. Each forbidden character becomes its own underscore
// and runs are not merged, so "]*" in the third case gives "__".
TEST(SanitizeSheetName, ReplacesForbiddenCharactersAndKeeps31Characters) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"顧客", "顧客"},
      {"売上/返品:集計", "売上_返品_集計"},
      {"[a]*b?c\\d", "_a__b_c_d"},
      {"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめも", "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほま"},
      {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz01234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SanitizeSheetName(c.in), c.want);
  }
}

TEST(ResolveSheetNames, NamesAreUniqueValidAndReadable) {
  // The two names are 35 characters long and differ in the last one alone, so cutting them to 31
  // makes them equal.
  const std::string long_a = "とても長い表示名のテーブルでこれは四十文字を超えるように書いた名前のA";
  const std::string long_b = "とても長い表示名のテーブルでこれは四十文字を超えるように書いた名前のB";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> tables;  // display name, table name
    std::vector<std::string> want;
  };
  // Equal base names both get their table name in parentheses, while names that differ just in
  // letter case keep their text and the later one gets "_2". A suffix has to fit the limit too:
  // for long_b 29 characters of 3 bytes each are kept, and "_2" brings the name back to 31. A
  // neutral name takes its number from the table's position, so the refused second table in the
  // last case becomes "Table2", finds that name taken by the first, and ends as "Table2_2".
  const std::vector<Case> cases = {
      {"display name, else table name", {{"顧客", "customers"}, {"", "orders"}}, {"顧客", "orders"}},
      {"a shared display name takes the table name",
       {{"顧客", "customers"}, {"顧客", "clients"}, {"注文", "orders"}},
       {"顧客(customers)", "顧客(clients)", "注文"}},
      {"the list sheet's name is taken", {{"テーブル一覧", "tables"}}, {"テーブル一覧_2"}},
      {"forbidden characters", {{"売上/返品", "returns"}}, {"売上_返品"}},
      {"long names sharing 31 characters, then a suffix",
       {{long_a, "alpha"}, {long_b, "beta"}},
       {SanitizeSheetName(long_a + "(alpha)"), SanitizeSheetName(long_a).substr(0, 29 * 3) + "_2"}},
      {"names differing only in letter case are one name", {{"Users", "users"}, {"", "users"}},
       {"Users", "users_2"}},
      {"case folding beyond ASCII", {{"ÄRGER", "a"}, {"ärger", "b"}}, {"ÄRGER", "ärger_2"}},
      {"the sanitised table name collides with a display name",
       {{"orders", "x"}, {"", "orders"}},
       {"orders(x)", "orders(orders)"}},
      {"a name the writer refuses becomes neutral",
       {{"'quoted'", "quoted"}, {"History", "history"}, {"O'Brien", "obrien"}},
       {"Table1", "Table2", "O'Brien"}},
      {"a neutral name is unique too", {{"Table2", "t"}, {"'x", "x"}}, {"Table2", "Table2_2"}},
  };
  // The callback ignores what it is handed and returns a default Status, since the test needs the
  // book for its naming rules and not for its output.
  Book book([](std::string_view) -> Status { return {}; });
  // The list sheet has to exist before names are resolved, or the case expecting "テーブル一覧_2" would
  // find the name free. It is an ASSERT because the cases mean nothing without that sheet.
  ASSERT_TRUE(book.AddSheet(kListSheetName).has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TableInfo> tables;
    for (const auto& [display, table] : c.tables) tables.push_back({.table_name = table, .display_ja = display});
    // The same book serves all cases, so resolving must not reserve names in it: "Table2" is an
    // expected result in both of the last two cases.
    ResolveSheetNames(tables, book);
    std::vector<std::string> got;
    for (const TableInfo& table : tables) {
      got.push_back(table.sheet_name);
      // Asks the writer's own check as well, so an expected name that the workbook would refuse
      // cannot pass by mere agreement with the table above.
      EXPECT_TRUE(book.CheckSheetName(table.sheet_name).has_value()) << table.sheet_name;
    }
    EXPECT_EQ(got, c.want);
  }
}

// Enum, partial and extend schemas give no table; object and pivot schemas do, and a schema
// without a kind counts as an object. Ungrouped tables come first, then groups in order, and
// inside a group the schema name decides by byte value: "Banana" precedes "apple" because upper
// case sorts first, although its table is called "yellow". The pivot stays ungrouped even though
// both schemas it joins are in "blog".
TEST(CollectTables, ObjectsAndPivotsByGroupThenSchemaName) {
  const schema::SchemaCollection schemas = Collection({
      {"Zebra", "kind: object\n"},
      {"apple", "group: fruit\n"},
      {"Banana", "group: fruit\noptions:\n  tableName: yellow\n"},
      {"Status", "kind: enum\nvalues: [a, b]\n"},
      {"Extra", "kind: partial\ntarget: Zebra\n"},
      {"Old", "kind: extend\ntarget: Zebra\n"},
      {"Audit", "connection: logs\ndisplayName:\n  en: Audit\n  ja: 監査\n"},
      {"Note", "displayName:\n  en: Note\n"},
      {"Post", "group: blog\n"},
      {"Tag", "group: blog\n"},
      {"PostTag", "kind: pivot\npivotFor: [Post, Tag]\n"},
  });
  // The default connection is called "main" so that the result shows which tables fell back to it;
  // Audit names "logs" itself and keeps it. Display names fall back in a similar way: Note has
  // just an English one, and that fills display_ja.
  const config::PlivexConfig config{.default_connection = "main"};
  std::vector<std::string> got;
  for (const TableInfo& table : CollectTables(schemas, config)) {
    got.push_back(fmt::format("{}|{}|{}|{}|{}|{}", table.group, table.schema_name, table.table_name, table.kind,
                              table.display_ja, table.connection));
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "|Audit|audits|object|監査|logs",
                     "|Note|notes|object|Note|main",
                     "|PostTag|post_tag_pivot|pivot||main",
                     "|Zebra|zebras|object||main",
                     "blog|Post|posts|object||main",
                     "blog|Tag|tags|object||main",
                     "fruit|Banana|yellow|object||main",
                     "fruit|apple|apples|object||main",
                 }));
}

struct ColumnCase {
  std::string name;
  std::map<std::string, std::string> schemas;  // the first table is "T"
  std::vector<std::string> want;
};

// Builds the rows of the schema "T" in each case and compares them with the expected lines. The
// other schemas of a case are there to be referred to and get no rows of their own, so every case
// needs a "T". The registry is a parameter because expanding compound types depends on what is
// registered in it.
void RunColumnCases(const std::vector<ColumnCase>& cases, const compound::Registry& registry) {
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.name);
    const schema::SchemaCollection schemas = Collection(c.schemas);
    const TableInfo table = TableOf(schemas, "T");
    std::vector<std::string> got;
    for (const ColumnRow& row : BuildColumnRows(registry, schemas, table)) got.push_back(Line(row));
    EXPECT_EQ(got, c.want);
  }
}

// Covers the columns that come from a table's options instead of its properties. The expected
// order is id, properties, timestamps, soft delete, and then audit or nested set columns, numbered
// from 1 without gaps whichever of them are switched off.
TEST(BuildColumnRows, KeysAndFixedColumns) {
  // A composite key is matched against finished column names: "tenantRef" in primaryKey does not
  // mark the column tenant_ref, while "code" does mark code. Unsigned is shown in two ways: id and
  // audit columns have type BIGINT plus the unsigned mark, whereas nested set columns carry it
  // inside the type, as in "BIGINT UNSIGNED", and have no mark. Audit columns copy the type of the
  // table's id, so a Uuid table gets CHAR(36) and an automatic id gives an unsigned BIGINT without
  // the auto-increment mark.
  RunColumnCases(
      {
          {"automatic id, property, timestamps",
           {{"T", "properties:\n  name:\n    type: String\n"}},
           {"1 id; logic=ID; type=BIGINT; unsigned; ai; pk; remark=AUTO INCREMENT", "2 name; type=VARCHAR(255)",
            "3 created_at; logic=作成日時; type=TIMESTAMP; null", "4 updated_at; logic=更新日時; type=TIMESTAMP; null"}},
          {"no id: the first property is number 1",
           {{"T", "options:\n  id: false\n  timestamps: false\nproperties:\n  code:\n    type: String\n    length: 10\n"}},
           {"1 code; type=VARCHAR(10); length=10"}},
          {"composite primary key marks its columns by column name",
           {{"T",
             "options:\n  primaryKey: [tenant_id, code, tenantRef]\n  timestamps: false\nproperties:\n"
             "  tenant_id:\n    type: BigInt\n  code:\n    type: String\n  tenantRef:\n    type: Int\n"}},
           {"1 tenant_id; type=BIGINT; pk", "2 code; type=VARCHAR(255); pk", "3 tenant_ref; type=INT"}},
          {"id type Uuid", {{"T", "options:\n  id: Uuid\n  timestamps: false\n"}}, {"1 id; logic=ID; type=CHAR(36); pk; remark=UUID v4"}},
          {"id type Ulid", {{"T", "options:\n  id: Ulid\n  timestamps: false\n"}}, {"1 id; logic=ID; type=CHAR(26); pk; remark=ULID"}},
          {"id type Int",
           {{"T", "options:\n  id: Int\n  timestamps: false\n"}},
           {"1 id; logic=ID; type=INT; unsigned; ai; pk; remark=AUTO INCREMENT"}},
          {"id type String",
           {{"T", "options:\n  id: String\n  timestamps: false\n"}},
           {"1 id; logic=ID; type=VARCHAR(255); pk; remark=String PK"}},
          {"soft delete and nested set after the timestamps",
           {{"T", "options:\n  id: false\n  softDelete: true\n  nestedSet: true\n"}},
           {"1 created_at; logic=作成日時; type=TIMESTAMP; null", "2 updated_at; logic=更新日時; type=TIMESTAMP; null",
            "3 deleted_at; logic=削除日時; type=TIMESTAMP; null; remark=論理削除",
            "4 _lft; logic=左値; type=INT UNSIGNED; default=0; remark=Nested Set",
            "5 _rgt; logic=右値; type=INT UNSIGNED; default=0; remark=Nested Set",
            "6 parent_id; logic=親ID; type=BIGINT UNSIGNED; null; remark=Nested Set"}},
          {"audit columns after soft delete, holding the table's own id type",
           {{"T", "options:\n  id: Uuid\n  timestamps: false\n  softDelete: true\n"
                  "  audit:\n    createdBy: true\n    updatedBy: true\n"}},
           {"1 id; logic=ID; type=CHAR(36); pk; remark=UUID v4",
            "2 deleted_at; logic=削除日時; type=TIMESTAMP; null; remark=論理削除",
            "3 created_by_id; logic=作成者ID; type=CHAR(36); null", "4 updated_by_id; logic=更新者ID; type=CHAR(36); null"}},
          {"an audit column of an automatic id",
           {{"T", "options:\n  timestamps: false\n  audit:\n    deletedBy: true\n"}},
           {"1 id; logic=ID; type=BIGINT; unsigned; ai; pk; remark=AUTO INCREMENT",
            "2 deleted_by_id; logic=削除者ID; type=BIGINT; unsigned; null"}},
      },
      compound::Registry());
}

TEST(BuildColumnRows, PropertyColumns) {
  // Switches off the id and the timestamps so that numbering starts at the first property. It ends
  // with the properties key, so what a case appends must be indented by two spaces to land beneath
  // it.
  const std::string head = "options:\n  id: false\n  timestamps: false\nproperties:\n";
  // The length field shows what the schema states, not the default that went into the type: a
  // String of length 100 fills both, a plain Email gives VARCHAR(255) with no length, and a
  // Decimal with precision 10 alone becomes DECIMAL(10,2) with no length. Remarks are joined with
  // " / " in the order translatable, enum values, description. An enum value with a label reads
  // "active: 有効", one without stands alone, and a reference to an enum that is not loaded shows
  // the enum's name. Files, OneToMany and ManyToMany give no row at all, hence the empty
  // expectation.
  RunColumnCases(
      {
          {"types, lengths and marks",
           {{"T", head + "  a:\n    type: String\n    length: 100\n    nullable: true\n"
                         "  b:\n    type: Decimal\n    precision: 10\n"
                         "  c:\n    type: Decimal\n    precision: 12\n    scale: 3\n"
                         "  d:\n    type: Binary\n"
                         "  e:\n    type: Int\n    unsigned: true\n"
                         "  f:\n    type: Email\n"
                         "  g:\n    type: Coordinates\n"
                         "  h:\n    type: DateTime\n"}},
           {"1 a; type=VARCHAR(100); length=100; null", "2 b; type=DECIMAL(10,2)", "3 c; type=DECIMAL(12,3); length=12,3",
            "4 d; type=Binary", "5 e; type=INT; unsigned", "6 f; type=VARCHAR(255)", "7 g; type=POINT",
            "8 h; type=TIMESTAMP"}},
          {"defaults in their plain form",
           {{"T", head + "  i:\n    type: Int\n    default: 0\n"
                         "  f:\n    type: Float\n    default: 1.5\n"
                         "  big:\n    type: Float\n    default: 1000000.0\n"
                         "  b:\n    type: Boolean\n    default: false\n"
                         "  s:\n    type: String\n    default: draft\n"}},
           {"1 i; type=INT; default=0", "2 f; type=FLOAT; default=1.5", "3 big; type=FLOAT; default=1e+06",
            "4 b; type=BOOLEAN; default=false", "5 s; type=VARCHAR(255); default=draft"}},
          {"display names and remarks",
           {{"T", head + "  status:\n    type: Enum\n    translatable: true\n    enum: [active, inactive]\n"
                         "    description:\n      en: State\n      ja: 状態\n    displayName:\n      en: Status\n      ja: ステータス\n"
                         "  kind:\n    type: Enum\n    enum:\n      - value: active\n        label:\n          en: Active\n          ja: 有効\n"
                         "      - value: inactive\n        label:\n          en: Inactive\n          ja: 無効\n      - plain\n"}},
           {"1 status; logic=ステータス; type=ENUM; null; remark=多言語 / active, inactive / 状態",
            "2 kind; type=ENUM; remark=active: 有効, inactive: 無効, plain"}},
          {"enum references",
           {{"T", head + "  a:\n    type: EnumRef\n    enum: Color\n  b:\n    type: EnumRef\n    enum: Missing\n"},
            {"Color", "kind: enum\nvalues: [red, green]\n"}},
           {"1 a; type=ENUM; remark=red, green", "2 b; type=ENUM; remark=Missing"}},
          {"files and collection associations have no column",
           {{"T", head + "  avatar:\n    type: File\n  posts:\n    type: Association\n    relation: OneToMany\n"
                         "    target: T\n    mappedBy: parent\n  tags:\n    type: Association\n    relation: ManyToMany\n"
                         "    target: T\n"}},
           {}},
      },
      compound::Registry());
}

TEST(BuildColumnRows, AssociationColumns) {
  const std::string head = "options:\n  id: false\n  timestamps: false\nproperties:\n";
  // A key column is named after the property plus "_id" unless the schema gives a column, and its
  // type follows the target's id: Uuid gives CHAR(36), Int an unsigned INT. The referenced table
  // comes from the loaded target, so User with tableName "members" gives "members(id)"; when the
  // target is not loaded the name is derived from the schema name, Person giving "people", and the
  // type is an unsigned BIGINT. Actions go into the remark in the letter case of the schema.
  // MorphTo yields a pair of columns named after morphName or else the property, without a null
  // mark even when nullable is set.
  RunColumnCases(
      {
          {"ManyToOne refers to the target's table",
           {{"T", head + "  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n"
                         "    onDelete: cascade\n    displayName:\n      en: Author\n      ja: 著者\n"},
            {"User", "kind: object\n"}},
           {"1 author_id; logic=著者 ID; type=BIGINT; unsigned; fk=users(id); remark=ON DELETE cascade"}},
          {"ManyToOne with both actions, nullable, Uuid key",
           {{"T", head + "  owner:\n    type: Association\n    relation: ManyToOne\n    target: Account\n"
                         "    idType: Uuid\n    nullable: true\n    onDelete: SET NULL\n    onUpdate: CASCADE\n"},
            {"Account", "options:\n  id: Uuid\n"}},
           {"1 owner_id; type=CHAR(36); null; fk=accounts(id); remark=ON DELETE SET NULL ON UPDATE CASCADE"}},
          {"the key holds the target's own id type",
           {{"T", head + "  account:\n    type: Association\n    relation: ManyToOne\n    target: Account\n"
                         "  owner:\n    type: Association\n    relation: OneToOne\n    target: Person\n"},
            {"Account", "options:\n  id: Uuid\n"},
            {"Person", "options:\n  id: Int\n"}},
           {"1 account_id; type=CHAR(36); fk=accounts(id)", "2 owner_id; type=INT; unsigned; fk=people(id)"}},
          {"a target with its own table name is referred to by it",
           {{"T", head + "  user:\n    type: Association\n    relation: ManyToOne\n    target: User\n"},
            {"User", "options:\n  tableName: members\n"}},
           {"1 user_id; type=BIGINT; unsigned; fk=members(id)"}},
          {"a target that is not loaded",
           {{"T", head + "  user:\n    type: Association\n    relation: ManyToOne\n    target: Person\n"}},
           {"1 user_id; type=BIGINT; unsigned; fk=people(id)"}},
          {"a column of its own is the key's column",
           {{"T", head + "  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n"
                         "    column: writer_id\n"},
            {"User", "kind: object\n"}},
           {"1 writer_id; type=BIGINT; unsigned; fk=users(id)"}},
          {"the owning side of a OneToOne holds its key; the inverse side holds none",
           {{"T", head + "  product:\n    type: Association\n    relation: OneToOne\n    target: Product\n"
                         "  note:\n    type: Text\n"},
            {"Product", "properties:\n  detail:\n    type: Association\n    relation: OneToOne\n"
                        "    target: T\n    mappedBy: product\n"}},
           {"1 product_id; type=BIGINT; unsigned; fk=products(id)", "2 note; type=TEXT"}},
          {"MorphTo gives a type and an id column whatever its nullability",
           {{"T", head + "  commentable:\n    type: Association\n    relation: MorphTo\n    targets: [Post]\n"
                         "    nullable: true\n  owner:\n    type: Association\n    relation: MorphTo\n"
                         "    morphName: ownable\n    targets: [Post]\n"}},
           {"1 commentable_type; logic=ポリモーフィック型; type=VARCHAR; length=255; remark=polymorphic type",
            "2 commentable_id; logic=ポリモーフィックID; type=BIGINT; unsigned; remark=polymorphic ID",
            "3 ownable_type; logic=ポリモーフィック型; type=VARCHAR; length=255; remark=polymorphic type",
            "4 ownable_id; logic=ポリモーフィックID; type=BIGINT; unsigned; remark=polymorphic ID"}},
      },
      compound::Registry());
}

TEST(BuildColumnRows, CompoundTypesExpandIntoTheirColumns) {
  // The registry is filled before the rows are built, because JapaneseName expands into four
  // columns through it; the other column tests pass an empty one. The primary key here names an
  // expanded column, name_lastname, so the mark must be matched after the expansion. The two kana
  // columns are nullable although the property does not say so.
  compound::Registry registry;
  registry.RegisterBuiltIn("japan");
  RunColumnCases(
      {
          // The expansion names its columns after the English display text.
          {"JapaneseName and a simple type",
           {{"T", "options:\n  id: false\n  timestamps: false\n  primaryKey: name_lastname\nproperties:\n"
                  "  name:\n    type: JapaneseName\n    displayName:\n      en: Name\n      ja: 氏名\n"
                  "  phone:\n    type: JapanesePhone\n"}},
           {"1 name_lastname; logic=Name (Lastname); type=VARCHAR(50); length=50; pk",
            "2 name_firstname; logic=Name (Firstname); type=VARCHAR(50); length=50",
            "3 name_kana_lastname; logic=Name (KanaLastname); type=VARCHAR(100); length=100; null",
            "4 name_kana_firstname; logic=Name (KanaFirstname); type=VARCHAR(100); length=100; null",
            "5 phone; type=JapanesePhone"}},
      },
      registry);
}

// Reads back one action from a remark of the form BuildColumnRows writes for a foreign key. An
// action may have two words, so the text up to the other keyword or the end is taken, not just the
// next word: "SET NULL" comes back whole, and "cascade" stops before "ON UPDATE". A keyword that
// does not occur gives an empty string.
TEST(ExtractAction, TakesTheActionAfterItsKeyword) {
  struct Case {
    std::string remark, keyword, want;
  };
  const std::vector<Case> cases = {
      {"ON DELETE cascade ON UPDATE restrict", "ON DELETE", "cascade"},
      {"ON DELETE cascade ON UPDATE restrict", "ON UPDATE", "restrict"},
      {"ON DELETE SET NULL", "ON DELETE", "SET NULL"},
      {"ON UPDATE set null", "ON DELETE", ""},
      {"", "ON UPDATE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remark + " / " + c.keyword);
    EXPECT_EQ(ExtractAction(c.remark, c.keyword), c.want);
  }
}

// Text without a parenthesis gives an empty name, not the whole text, and so does a parenthesis in
// first place.
TEST(ExtractFKTable, TextBeforeTheParenthesis) {
  EXPECT_EQ(ExtractFKTable("users(id)"), "users");
  EXPECT_EQ(ExtractFKTable("(id)"), "");
  EXPECT_EQ(ExtractFKTable("users"), "");
}

TEST(CollectFKEntries, OneEntryPerKeyColumn) {
  const schema::SchemaCollection schemas = Collection({
      {"T", "options:\n  timestamps: false\nproperties:\n  name:\n    type: String\n"
            "  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n    onUpdate: cascade\n"},
      {"User", "kind: object\n"},
  });
  // The entries come from the finished rows alone, without the schemas. T has the rows id, name
  // and author_id, and just the last one has its fk field set, so one entry results; the schema
  // states no delete action, and on_delete stays empty.
  const std::vector<FkEntry> entries = CollectFKEntries(BuildColumnRows(compound::Registry(), schemas, TableOf(schemas, "T")));
  EXPECT_EQ(entries, (std::vector<FkEntry>{{.column = "author_id",
                                             .ref_table = "users",
                                             .ref_column = "id",
                                             .on_delete = "",
                                             .on_update = "cascade"}}));
}

// Makes a project with one connection, "default", that has one migration output per given type, in
// the given order. The driver and the set of types are what the index tests vary; the output path
// is the same for each.
config::PlivexConfig ConfigWith(std::string driver, std::vector<std::string> entry_types) {
  config::ConnectionConfig connection{.driver = std::move(driver)};
  for (std::string& type : entry_types) {
    connection.migrations.push_back(config::MigrationConfig{.type = std::move(type), .path = "out"});
  }
  return config::PlivexConfig{.connections = {{"default", std::move(connection)}}, .default_connection = "default"};
}

// As the overload above, but with the caller's configuration. Index naming and the audit model
// reach the later steps by way of the TableInfo, so tests about either have to come through here.
TableInfo TableOf(const schema::SchemaCollection& schemas, std::string_view name, const config::PlivexConfig& config) {
  for (TableInfo& table : CollectTables(schemas, config)) {
    if (table.schema_name == name) return table;
  }
  ADD_FAILURE() << "no table for " << name;
  return {};
}

// The table's unique list and index list, named as its migration names them.
struct Lists {
  std::vector<UniqueEntry> unique;
  std::vector<IndexEntry> indexes;
};

// Derives both lists from one TableInfo and one IndexNames, so that a constraint and an index of
// the same table are named by the same rules. The registry is empty, so no compound type is
// expanded for these tables.
Lists ListsOf(const schema::SchemaCollection& schemas, std::string_view name, const config::PlivexConfig& config) {
  const compound::Registry registry;
  const TableInfo table = TableOf(schemas, name, config);
  const IndexNames names(registry, schemas, table);
  return {CollectUniqueEntries(table, names), CollectIndexes(table, names)};
}

// The workbook names each index as the database gets it from the migration
// that creates the table (Laravel's own names for the Laravel migrations,
// the SQL files' names where only those create it), and lists a unique
// constraint once.
TEST(CollectUniqueEntriesAndIndexes, NameWhatTheMigrationCreates) {
  // Has both outputs, and its cases expect Laravel's names, so the SQL output does not change the
  // naming while a Laravel one is present.
  const config::PlivexConfig laravel = ConfigWith("sqlite", {"laravel", "sql"});
  // The same naming on MySQL, used for the fulltext case, where the driver changes the name.
  const config::PlivexConfig laravel_mysql = ConfigWith("mysql", {"laravel"});
  const config::PlivexConfig sql = ConfigWith("sqlite", {"sql"});
  // The columns shared by the cases that write options alone. The author association is included
  // so that an index can be declared on a property whose column has another name, author_id.
  const std::string properties =
      "properties:\n  title:\n    type: String\n  status:\n    type: String\n  slug:\n    type: String\n"
      "  code:\n    type: String\n  body:\n    type: Text\n"
      "  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n";
  struct Case {
    std::string name;
    std::string post;  // the schema Post, before its properties
    config::PlivexConfig config;
    std::vector<UniqueEntry> unique;
    std::vector<IndexEntry> indexes;
  };
  // Laravel names are table, columns and kind, as in "posts_slug_unique"; SQL names start with
  // "idx_" and end in "_unique" for a constraint or a unique property, but not for a unique entry
  // under indexes, which is "idx_posts_slug". A constraint repeated as a unique index moves to the
  // index list and leaves the unique list empty. For fulltext the type column reads FULLTEXT with
  // either driver, while the name tells what gets created: "posts_body_fulltext" on MySQL and
  // "posts_body_index" on SQLite.
  const std::vector<Case> cases = {
      {"plain index, Laravel",
       "options:\n  indexes:\n    - columns: [status, title]\n",
       laravel,
       {},
       {{"posts_status_title_index", "status, title", "BTREE", ""}}},
      {"plain index, SQL",
       "options:\n  indexes:\n    - columns: [status, title]\n",
       sql,
       {},
       {{"idx_posts_status_title", "status, title", "BTREE", ""}}},
      {"unique index, Laravel",
       "options:\n  indexes:\n    - columns: [slug]\n      unique: true\n",
       laravel,
       {},
       {{"posts_slug_unique", "slug", "BTREE", "○"}}},
      {"unique index, SQL",
       "options:\n  indexes:\n    - columns: [slug]\n      unique: true\n",
       sql,
       {},
       {{"idx_posts_slug", "slug", "BTREE", "○"}}},
      {"explicit name",
       "options:\n  indexes:\n    - columns: [title]\n      name: post_title_lookup\n",
       laravel,
       {},
       {{"post_title_lookup", "title", "BTREE", ""}}},
      {"unique constraint, listed once, Laravel",
       "options:\n  unique: [[code, status]]\n",
       laravel,
       {{"posts_code_status_unique", "code, status"}},
       {}},
      {"unique constraint, listed once, SQL",
       "options:\n  unique: [[code, status]]\n",
       sql,
       {{"idx_posts_code_status_unique", "code, status"}},
       {}},
      {"a unique constraint declared as a unique index is listed there",
       "options:\n  unique: [[code, status]]\n  indexes:\n    - columns: [code, status]\n      unique: true\n",
       laravel,
       {},
       {{"posts_code_status_unique", "code, status", "BTREE", "○"}}},
      {"unique property and the same constraint, once",
       "options:\n  unique: [code]\nproperties:\n  code:\n    type: String\n    unique: true\n",
       laravel,
       {{"posts_code_unique", "code"}},
       {}},
      {"unique property, SQL",
       "properties:\n  code:\n    type: String\n    unique: true\n",
       sql,
       {{"idx_posts_code_unique", "code"}},
       {}},
      {"unique foreign key, Laravel",
       "properties:\n  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n    unique: true\n",
       laravel,
       {{"posts_author_id_unique", "author_id"}},
       {}},
      {"unique foreign key, SQL",
       "properties:\n  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n    unique: true\n",
       sql,
       {{"idx_posts_author_id_unique", "author_id"}},
       {}},
      // The key's own index is the one created; the declared name is not.
      {"an index on a foreign key is the key's, Laravel",
       "options:\n  indexes:\n    - columns: [author]\n      name: by_author\n",
       laravel,
       {},
       {{"posts_author_id_index", "author_id", "BTREE", ""}}},
      {"an index on a foreign key is the key's, SQL",
       "options:\n  indexes:\n    - columns: [author]\n",
       sql,
       {},
       {{"idx_posts_author_id", "author_id", "BTREE", ""}}},
      {"Laravel lower-cases a table name",
       "options:\n  tableName: BlogPosts\n  indexes:\n    - columns: [title]\n",
       laravel,
       {},
       {{"blogposts_title_index", "title", "BTREE", ""}}},
      {"fulltext on MySQL",
       "options:\n  indexes:\n    - columns: [body]\n      type: fulltext\n",
       laravel_mysql,
       {},
       {{"posts_body_fulltext", "body", "FULLTEXT", ""}}},
      {"fulltext elsewhere is a plain index",
       "options:\n  indexes:\n    - columns: [body]\n      type: fulltext\n",
       laravel,
       {},
       {{"posts_body_index", "body", "FULLTEXT", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Properties the case writes replace the common ones.
    const std::string post = c.post.find("properties:") != std::string::npos ? c.post : c.post + properties;
    // User is loaded beside Post so that the author association has a real target.
    const schema::SchemaCollection schemas = Collection({{"Post", post}, {"User", "kind: object\n"}});
    const Lists lists = ListsOf(schemas, "Post", c.config);
    // Both lists are compared in every case, so an entry that shows up in the wrong list, or in
    // both, fails.
    EXPECT_EQ(lists.unique, c.unique);
    EXPECT_EQ(lists.indexes, c.indexes);
  }
}

// The Laravel migrations name the indexes of a connection that has them;
// a connection with SQL files alone gets theirs; a table of a connection
// without outputs follows the project's.
TEST(CollectTables, IndexNamingFollowsTheConnectionsOutputs) {
  // Post names no connection and so belongs to the default one; Log belongs to "audit", which some
  // of the configurations below do not define.
  const schema::SchemaCollection schemas =
      Collection({{"Post", "properties:\n  title:\n    type: String\n"},
                  {"Log", "connection: audit\nproperties:\n  line:\n    type: String\n"}});
  struct Case {
    std::string name;
    config::PlivexConfig config;
    IndexNaming post, log;
  };
  config::PlivexConfig sql_and_laravel = ConfigWith("sqlite", {"sql"});
  // Gives the two connections different outputs, so Post and Log must get different naming within
  // one project.
  sql_and_laravel.connections["audit"] = {.driver = "pgsql", .migrations = {{.type = "laravel", .path = "a"}}};
  config::PlivexConfig sql_only = ConfigWith("sqlite", {"sql"});
  // The connection exists but has no migrations, which is a different situation from "SQL alone",
  // where "audit" is not configured at all. Both must follow the project's outputs.
  sql_only.connections["audit"] = {.driver = "pgsql"};
  // Laravel naming is also the fallback: it applies with nothing configured and with an output
  // that is neither Laravel nor SQL. The second case lists "sql" first to show that the order of
  // the outputs does not decide.
  const std::vector<Case> cases = {
      {"nothing configured", config::PlivexConfig{.default_connection = "default"}, IndexNaming::kLaravel,
       IndexNaming::kLaravel},
      {"Laravel and SQL", ConfigWith("sqlite", {"sql", "laravel"}), IndexNaming::kLaravel, IndexNaming::kLaravel},
      {"SQL alone", ConfigWith("sqlite", {"sql"}), IndexNaming::kSql, IndexNaming::kSql},
      {"SQL here, Laravel there", sql_and_laravel, IndexNaming::kSql, IndexNaming::kLaravel},
      {"a connection without outputs follows the project's", sql_only, IndexNaming::kSql, IndexNaming::kSql},
      {"neither output", ConfigWith("sqlite", {"prisma"}), IndexNaming::kLaravel, IndexNaming::kLaravel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TableOf(schemas, "Post", c.config).index_naming, c.post);
    EXPECT_EQ(TableOf(schemas, "Log", c.config).index_naming, c.log);
  }
}

// The workbook names the columns the migrations make: a to-one
// association's unique flag, constraint or index is on its key column.
TEST(CollectUniqueEntriesAndIndexes, NameTheKeyColumnOfAToOneAssociation) {
  // Both associations are written by property name, and the results must use the column: [owner,
  // code] becomes "owner_id, code" in the text and in the generated name. The constraint and the
  // index cover the same columns, but the index is not unique, so each is listed in its own place.
  const schema::SchemaCollection schemas = Collection({
      {"Detail", "options:\n  unique: [[owner, code]]\n  indexes:\n    - columns: [owner, code]\n"
                 "properties:\n  code:\n    type: String\n"
                 "  product:\n    type: Association\n    relation: OneToOne\n    target: Product\n    unique: true\n"
                 "  owner:\n    type: Association\n    relation: ManyToOne\n    target: User\n"},
      {"Product", "kind: object\n"},
      {"User", "kind: object\n"},
  });
  const Lists lists = ListsOf(schemas, "Detail", config::PlivexConfig{.default_connection = "default"});
  // Unique properties come before the constraints from the options, although the YAML has the
  // options first.
  EXPECT_EQ(lists.unique, (std::vector<UniqueEntry>{{"details_product_id_unique", "product_id"},
                                                    {"details_owner_id_code_unique", "owner_id, code"}}));
  EXPECT_EQ(lists.indexes, (std::vector<IndexEntry>{{"details_owner_id_code_index", "owner_id, code", "BTREE", ""}}));
  const std::vector<FkEntry> keys =
      CollectFKEntries(BuildColumnRows(compound::Registry(), schemas, TableOf(schemas, "Detail")));
  // Fatal on a wrong count, since the lines below index into the vector. The order follows the
  // properties: code has no key, then product, then owner.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].column, "product_id");
  EXPECT_EQ(keys[0].ref_table, "products");
}

TEST(CollectUniqueEntriesAndIndexes, NamesColumnsAndTypes) {
  // Columns are written in camel case here and come out in snake case, tenantId as tenant_id.
  // Several of them, such as userId and slug, are not declared as properties and are listed all
  // the same.
  const schema::SchemaCollection schemas = Collection({
      {"Post",
       "options:\n  unique: [[tenantId, code]]\n  indexes:\n    - columns: [userId, createdAt]\n"
       "    - columns: [body]\n      type: fulltext\n      name: ft_body\n    - columns: [slug]\n      unique: true\n"
       "properties:\n  email:\n    type: Email\n    unique: true\n  body:\n    type: Text\n"},
      {"Loose", "properties:\n  code:\n    type: String\n    unique: true\n"},
      {"Single", "options:\n  unique: [code]\nproperties:\n  code:\n    type: String\n"},
  });
  const config::PlivexConfig config{.default_connection = "default"};
  const Lists post = ListsOf(schemas, "Post", config);
  EXPECT_EQ(post.unique, (std::vector<UniqueEntry>{{"posts_email_unique", "email"},
                                                   {"posts_tenant_id_code_unique", "tenant_id, code"}}));
  // Indexes keep the order in which they are declared, and an explicit name such as "ft_body" is
  // used as it stands. The unique one carries its mark here and does not appear among the unique
  // entries above.
  EXPECT_EQ(post.indexes, (std::vector<IndexEntry>{{"posts_user_id_created_at_index", "user_id, created_at", "BTREE", ""},
                                                   {"ft_body", "body", "FULLTEXT", ""},
                                                   {"posts_slug_unique", "slug", "BTREE", "○"}}));
  // The migrations create the unique index of a property whether or not the
  // schema has an options block.
  const Lists loose = ListsOf(schemas, "Loose", config);
  EXPECT_EQ(loose.unique, (std::vector<UniqueEntry>{{"looses_code_unique", "code"}}));
  EXPECT_EQ(loose.indexes, std::vector<IndexEntry>{});
  // A single-column constraint is a unique entry, not an index.
  const Lists single = ListsOf(schemas, "Single", config);
  EXPECT_EQ(single.unique, (std::vector<UniqueEntry>{{"singles_code_unique", "code"}}));
  EXPECT_EQ(single.indexes, std::vector<IndexEntry>{});
}

// With an audit model the audit columns hold the model's key, whatever the
// table's own id.
TEST(BuildColumnRows, AuditColumnsHoldTheAuditModelsKey) {
  // T has an automatic BIGINT id and Account a Ulid, so the type of the audit column reveals which
  // of the two was used.
  const schema::SchemaCollection schemas =
      Collection({{"T", "options:\n  timestamps: false\n  audit:\n    createdBy: true\n"},
                  {"Account", "options:\n  id: Ulid\n"}});
  config::PlivexConfig config{.default_connection = "default"};
  config.audit = config::AuditConfig{.model = "Account"};
  std::vector<std::string> got;
  // BuildColumnRows takes no configuration, so the audit model has to arrive inside the TableInfo;
  // with the two-argument TableOf the column would fall back to T's own id type. As the key is
  // CHAR(26) here, the unsigned mark goes as well.
  for (const ColumnRow& row : BuildColumnRows(compound::Registry(), schemas, TableOf(schemas, "T", config))) {
    got.push_back(Line(row));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"1 id; logic=ID; type=BIGINT; unsigned; ai; pk; remark=AUTO INCREMENT",
                                           "2 created_by_id; logic=作成者ID; type=CHAR(26); null"}));
}

}  // namespace
}  // namespace plivex::generator::excel
