// schemas.json: golden documents of two whole projects, then the value and
// omission rules one at a time on records built in code.
//
// The golden files are testdata/<project>/schemas.json and
// testdata/blog.schemas.json (for the shipped blog example). To rewrite them
// after an intended change of the document, run the test with
// PLIVEX_UPDATE_GOLDEN=1 and review the diff.

#include "generator/jsonexport/export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/path.h"
#include "config/config.h"
#include "json/encode.h"
#include "schema/definition.h"
#include "schema/loader.h"
#include "testing/golden.h"

namespace plivex::generator::jsonexport {
namespace {

const std::string kTestdata = PLIVEX_TESTDATA;

// The four inputs of Build, held by value so that a test loads them once and can build several
// documents from them.
struct Project {
  config::PlivexConfig cfg;
  std::vector<config::ResolvedPackage> packages;
  schema::SchemaCollection schemas;
  compound::Registry registry;
};

// What a generate run in `dir` would hand to Build.
Project LoadProject(const std::string& dir) {
  // Failures are recorded with EXPECT and not ASSERT, because ASSERT returns without a value and
  // cannot stand in a function that returns one. The message behind << is read only when the check
  // fails, so error() is not asked of a result that holds a value.
  Project project;
  Result<config::PlivexConfig> cfg = config::Load(Join({dir, "plivex.yaml"}));
  EXPECT_TRUE(cfg.has_value()) << cfg.error().message();
  // Everything after this is derived from the config, so without one the project goes back empty.
  // A failure of the later steps leaves just its own member empty.
  if (!cfg) return project;
  project.cfg = std::move(*cfg);
  Result<std::vector<config::ResolvedPackage>> packages = project.cfg.ResolvePackages(dir);
  EXPECT_TRUE(packages.has_value()) << packages.error().message();
  if (packages) project.packages = std::move(*packages);
  // Read from project.packages, since the result above has been moved from; if the packages did
  // not resolve, the list is empty and only the project's own schemas load.
  std::vector<schema::PackageSource> sources;
  for (const config::ResolvedPackage& p : project.packages) sources.push_back({p.name, p.schemas_dir});
  Result<schema::SchemaCollection> schemas = schema::LoadAllSchemas(Join({dir, project.cfg.schemas_dir}), sources, {});
  EXPECT_TRUE(schemas.has_value()) << schemas.error().message();
  if (schemas) project.schemas = std::move(*schemas);
  // Only the packs the config lists are registered, so the document shows what this project asked
  // for.
  for (const std::string& pack : project.cfg.compound_types) project.registry.RegisterBuiltIn(pack);
  return project;
}

// An error becomes text, so a failed encoding shows up as a readable difference in a comparison,
// and a test can expect the error itself.
std::string EncodeOrError(const SchemasExport& document) {
  Result<std::string> bytes = Encode(document);
  return bytes ? *bytes : "error: " + bytes.error().message();
}

// Takes the text first and the path second, the reverse of the helper it calls.
void ExpectGolden(const std::string& actual, const std::string& golden_path) {
  plivex::testing::ExpectGolden(golden_path, actual);
}

// The project is a local that lives until the text is made, so Build's arguments outlast the
// encoding.
std::string GoldenOf(const std::string& dir) {
  Project project = LoadProject(dir);
  return EncodeOrError(Build(project.schemas, project.cfg, project.registry, project.packages));
}

TEST(SchemasJson, BlogExampleMatchesGolden) {
  ExpectGolden(GoldenOf(Join({PLIVEX_SOURCE_DIR, "examples", "blog"})), Join({kTestdata, "blog.schemas.json"}));
}

TEST(SchemasJson, ProjectWithEverySettingMatchesGolden) {
  ExpectGolden(GoldenOf(Join({kTestdata, "full"})), Join({kTestdata, "full", "schemas.json"}));
}

// Entries handed back from where the last document's parts lie make the
// same document; the first entry, which has no comma, is always built.
TEST(SchemasJson, KeptEntriesGiveTheBytesOfBuiltOnes) {
  Project project = LoadProject(Join({kTestdata, "full"}));
  // Filled by Encode with where each entry lies in the text; it is only of use together with that
  // text.
  PartLayout parts;
  Result<std::string> whole = Encode(Build(project.schemas, project.cfg, project.registry, project.packages), parts);
  ASSERT_TRUE(whole) << whole.error().message();
  // One part is built in any case, so more than two leave at least two to be taken.
  ASSERT_GT(parts.parts.size(), 2u);
  // The first part has an empty name instead of its schema's, so the lookup by name below misses
  // it and that entry is built.
  EXPECT_EQ(parts.parts.front().first, "");
  // The map holds views and not copies, so `whole` must stay alive and unchanged as long as `kept`
  // can be called.
  std::optional<std::unordered_map<std::string, std::string_view>> named = NamedParts(*whole, parts);
  ASSERT_TRUE(named);
  // Atomic because the entries are written on a few threads, and more than one of them may ask for
  // a kept entry.
  std::atomic<int> taken = 0;
  // Answers with the old text of an entry, or with nullopt, which leaves the entry to be built as
  // usual.
  const KeptEntry kept = [&](const schema::LoadedSchema& schema) -> std::optional<std::string_view> {
    auto it = named->find(schema.name);
    if (it == named->end()) return std::nullopt;
    ++taken;
    return it->second;
  };
  PartLayout again;
  Result<std::string> kept_whole =
      Encode(Build(project.schemas, project.cfg, project.registry, project.packages, kept), again);
  ASSERT_TRUE(kept_whole) << kept_whole.error().message();
  EXPECT_EQ(*kept_whole, *whole);
  // The layout has to match as well as the text, or the second document's parts could not be
  // handed back in turn.
  EXPECT_EQ(again, parts);
  // Every part but the unnamed first was taken, once each. Without this count the equal texts
  // could come from a Build that ignores `kept`.
  EXPECT_EQ(taken, static_cast<int>(parts.parts.size()) - 1);

  // Without the schema that came first, the next one is built, not taken.
  schema::SchemaCollection fewer = project.schemas;
  // `named` still offers a part for the schema that now comes first, though that part was cut from
  // a place behind another entry. The equal texts below show that the offer is not used there.
  fewer.erase(fewer.begin());
  taken = 0;
  Result<std::string> fewer_whole = Encode(Build(fewer, project.cfg, project.registry, project.packages));
  Result<std::string> fewer_kept = Encode(Build(fewer, project.cfg, project.registry, project.packages, kept));
  ASSERT_TRUE(fewer_whole && fewer_kept);
  EXPECT_EQ(*fewer_kept, *fewer_whole);
}

// Reads the stored files and builds nothing, so it also catches an editor that added a line break
// at the end of a golden.
TEST(SchemasJson, GoldenDocumentsParseAsJsonWithoutFinalLineBreak) {
  for (const std::string& path : {Join({kTestdata, "blog.schemas.json"}), Join({kTestdata, "full", "schemas.json"})}) {
    SCOPED_TRACE(path);
    // Binary mode keeps the line breaks as they are stored, also on platforms that translate them
    // when reading text.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument are needed: without them the line declares a
    // function and not a string.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened gives an empty text too. The test must stop here, because
    // back() of an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_TRUE(nlohmann::json::accept(text));
  }
}

// ---- Records built in code ---------------------------------------------------

schema::LoadedSchema Schema(const std::string& name, const std::string& yaml, const std::string& package = "") {
  // Text that does not decode fails the test but still gives a schema, one with a name and an
  // empty definition.
  Result<schema::SchemaDefinition> definition = schema::DecodeSchema(yaml);
  EXPECT_TRUE(definition.has_value()) << definition.error().message();
  schema::LoadedSchema loaded;
  // LoadedSchema derives from SchemaDefinition, so only the base part is assigned. Name and
  // package are not in the YAML text and are set after it.
  if (definition) static_cast<schema::SchemaDefinition&>(loaded) = std::move(*definition);
  loaded.name = name;
  loaded.package = package;
  return loaded;
}

// Keys each schema by its own name, so the name must be set before the call. Of two schemas with
// the same name the first stays, as emplace does not overwrite.
schema::SchemaCollection Collection(std::vector<schema::LoadedSchema> schemas) {
  schema::SchemaCollection collection;
  for (schema::LoadedSchema& s : schemas) collection.emplace(s.name, std::move(s));
  return collection;
}

// Names a default connection without defining it. Entries therefore show "default" as their
// connection while the driver falls back to mysql.
config::PlivexConfig DefaultConfig() { return config::PlivexConfig{.default_connection = "default"}; }

// The document as nlohmann's tree, for reading single members.
nlohmann::json Parsed(const SchemasExport& document) {
  const std::string text = EncodeOrError(document);
  EXPECT_TRUE(nlohmann::json::accept(text)) << text;
  // parse() throws on text that is not JSON, such as the "error: " text of EncodeOrError, so it
  // runs only after accept(). Otherwise the caller gets a null tree, with the failure already
  // recorded above.
  return nlohmann::json::accept(text) ? nlohmann::json::parse(text) : nlohmann::json();
}

// The defaults let a test name only the input it is about; the rest of the document is then that
// of an empty project.
nlohmann::json DocumentOf(const config::PlivexConfig& cfg, const schema::SchemaCollection& schemas = {},
                          const compound::Registry& registry = {},
                          const std::vector<config::ResolvedPackage>& packages = {}) {
  return Parsed(Build(schemas, cfg, registry, packages));
}

// nlohmann::json keeps its object keys sorted, so this gives them in sorted order and not as
// written. Tests about the order of the document parse into ordered_json instead.
std::vector<std::string> KeysOf(const nlohmann::json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Compares the exact text, which also fixes the indent, the form of empty objects and the missing
// line break at the end.
TEST(SchemasJson, EmptyProjectHasOnlyTheAlwaysWrittenKeys) {
  Project empty;
  empty.cfg = DefaultConfig();
  EXPECT_EQ(EncodeOrError(Build({}, empty.cfg, empty.registry, {})),
            "{\n"
            "  \"database\": {\n"
            "    \"driver\": \"mysql\"\n"
            "  },\n"
            "  \"customTypes\": {\n"
            "    \"compound\": {},\n"
            "    \"simple\": {},\n"
            "    \"enums\": {}\n"
            "  },\n"
            "  \"schemas\": {}\n"
            "}");
}

TEST(SchemasJson, RootKeysFollowTheDeclaredOrder) {
  // The "full" project has all the optional sections, so one document shows the place of each root
  // key.
  Project project = LoadProject(Join({kTestdata, "full"}));
  nlohmann::ordered_json document = nlohmann::ordered_json::parse(
      EncodeOrError(Build(project.schemas, project.cfg, project.registry, project.packages)));
  std::vector<std::string> keys;
  for (auto it = document.begin(); it != document.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ::testing::ElementsAre("database", "connections", "locale", "customTypes", "fileConfig",
                                           "auditConfig", "packages", "schemas"));
}

TEST(SchemasJson, DriverOfDefaultConnectionAndConnectionMap) {
  struct Case {
    std::string default_name;
    std::map<std::string, std::string> drivers;  // connection name to driver as written
    std::string want_driver;
    nlohmann::json want_connections;  // null: no key
  };
  // In the second case "main" is not among the connections, so the driver is mysql although
  // "other" says sqlite. Only the exact spelling "postgres" is rewritten to pgsql: in the last
  // case "Postgres" and "postgresql" stay as written, and "d" changes.
  const std::vector<Case> cases = {
      {"default", {}, "mysql", nullptr},
      {"main", {{"other", "sqlite"}}, "mysql", {{"other", "sqlite"}}},
      {"main", {{"main", "postgres"}}, "pgsql", {{"main", "pgsql"}}},
      {"a",
       {{"a", "Postgres"}, {"b", "postgresql"}, {"c", "pgsql"}, {"d", "postgres"}},
       "Postgres",
       {{"a", "Postgres"}, {"b", "postgresql"}, {"c", "pgsql"}, {"d", "pgsql"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.default_name);
    config::PlivexConfig cfg{.default_connection = c.default_name};
    // Indexing creates the connection, so a case without drivers leaves the map empty, which is
    // what leaves the key out.
    for (const auto& [name, driver] : c.drivers) cfg.connections[name].driver = driver;
    nlohmann::json document = DocumentOf(cfg);
    EXPECT_EQ(document["database"]["driver"], c.want_driver);
    // Tested with contains(), because reading a missing key with [] on a tree that is not const
    // would insert it as null.
    if (c.want_connections.is_null()) {
      EXPECT_FALSE(document.contains("connections"));
    } else {
      EXPECT_EQ(document["connections"], c.want_connections);
    }
  }
}

TEST(SchemasJson, EntryKeysByKind) {
  // Which of the entry's own keys each kind of schema gets.
  struct Case {
    std::string name;
    std::string yaml;
    std::string package;
    nlohmann::json want;  // the entry's own keys with their values
    std::vector<std::string> absent;
  };
  // nlohmann reads a list of pairs that each begin with a string as an object, and a plain list of
  // strings as an array. So {"Post", "Tag"} is an array while the braces around it make an object.
  // BlogPost shows the derived values: its table is the snake case plural, and with no `kind` in
  // its YAML the entry has none either.
  const std::vector<Case> cases = {
      {"BlogPost",
       "properties:\n  title:\n    type: String\n",
       "",
       {{"name", "BlogPost"},
        {"package", nullptr},
        {"tableName", "blog_posts"},
        {"connection", "default"},
        {"propertyOrder", {"title"}}},
       {"kind", "expandedProperties"}},
      {"Legacy",
       "kind: object\nconnection: archive\noptions:\n  tableName: legacy_users\n",
       "crm",
       {{"name", "Legacy"}, {"package", "crm"}, {"tableName", "legacy_users"}, {"connection", "archive"}},
       {"properties", "propertyOrder"}},
      {"PostTag",
       "kind: pivot\npivotFor: [Post, Tag]\n",
       "",
       {{"kind", "pivot"}, {"tableName", "post_tag_pivot"}, {"pivotFor", {"Post", "Tag"}}},
       {"propertyOrder"}},
      {"Status",
       "kind: enum\nvalues: [draft, published]\n",
       "",
       {{"kind", "enum"}, {"name", "Status"}, {"package", nullptr}, {"connection", "default"}},
       {"tableName", "expandedProperties", "propertyOrder"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json document = DocumentOf(DefaultConfig(), Collection({Schema(c.name, c.yaml, c.package)}));
    const nlohmann::json& entry = document["schemas"][c.name];
    // Only the listed keys are compared. Other keys of the entry pass unnoticed unless `absent`
    // names them.
    for (auto it = c.want.begin(); it != c.want.end(); ++it) EXPECT_EQ(entry[it.key()], it.value()) << it.key();
    for (const std::string& key : c.absent) EXPECT_FALSE(entry.contains(key)) << key;
  }
}

// The tool builds the application's classes on a pivot's table name, so
// it is the join table the migrations create.
TEST(SchemasJson, PivotTableNameIsTheJoinTable) {
  struct Case {
    std::string name;
    std::string association;  // extra lines of Bus's ManyToMany to BusStop
    std::string pivot_options;
    std::string table;
  };
  // Worked example of the first case: the tables are buses and bus_stops, and bus_stops sorts
  // first because "_" comes before "e". Made singular afterwards they give bus_stop_bus_pivot;
  // ordering the singular names would have put bus first. The last case sets both names and shows
  // that the pivot's own wins over the association's.
  const std::vector<Case> cases = {
      {"derived: the tables ordered, then singularized", "", "", "bus_stop_bus_pivot"},
      {"the association's joinTable", "    joinTable: bus_routes\n", "", "bus_routes"},
      {"the pivot's own tableName", "    joinTable: bus_routes\n", "options:\n  tableName: routes\n", "routes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra association line is indented by four spaces, so it becomes a key of `stops`, next
    // to `target`. The pivot's options start at the margin and belong to the schema.
    nlohmann::json document = DocumentOf(
        DefaultConfig(),
        Collection({Schema("Bus", "properties:\n  stops:\n    type: Association\n    relation: ManyToMany\n"
                                  "    target: BusStop\n" +
                                      c.association),
                    Schema("BusStop", "properties: {}\n"),
                    Schema("BusBusStop", "kind: pivot\npivotFor: [Bus, BusStop]\n" + c.pivot_options)}));
    EXPECT_EQ(document["schemas"]["BusBusStop"]["tableName"], c.table);
  }
}

TEST(SchemasJson, PartialAndExtendSchemasGetNoEntry) {
  // The target X is not in the collection, and the document is built all the same.
  nlohmann::json document = DocumentOf(DefaultConfig(), Collection({
                                                            Schema("A", "kind: partial\ntarget: X\n"),
                                                            Schema("B", "kind: extend\ntarget: X\n"),
                                                            Schema("C", "kind: object\n"),
                                                        }));
  EXPECT_EQ(KeysOf(document["schemas"]), std::vector<std::string>{"C"});
}

TEST(SchemasJson, EntryMergesDefinitionKeysInByteOrder) {
  // The YAML lists its keys unsorted, and ordered_json keeps the order of the text, so a writer
  // that copied the definition's order would fail here.
  nlohmann::ordered_json document = nlohmann::ordered_json::parse(EncodeOrError(
      Build(Collection({Schema("Post",
                               "group: blog\ndisplayName: Post\nkind: object\nconnection: own\n"
                               "properties:\n  zeta:\n    type: Int\n  alpha:\n    type: String\n")}),
            DefaultConfig(), {}, {})));
  const nlohmann::ordered_json& entry = document["schemas"]["Post"];
  std::vector<std::string> keys;
  for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
  EXPECT_THAT(keys, ::testing::ElementsAre("connection", "displayName", "group", "kind", "name", "package",
                                           "properties", "propertyOrder", "tableName"));
  // The recorded file order, not the sorted order of `properties`.
  EXPECT_EQ(entry["propertyOrder"], nlohmann::ordered_json({"zeta", "alpha"}));
  // `connection` is both a key of the definition and one the export adds; it appears once, with
  // the schema's own value.
  EXPECT_EQ(entry["connection"], "own");
}

TEST(SchemasJson, PropertyOrderFallsBackToPropertyNames) {
  schema::LoadedSchema loaded = Schema("A", "properties:\n  b:\n    type: Int\n  a:\n    type: Int\n");
  // DecodeSchema recorded the order b, a. With that record gone the names come from the properties
  // themselves, which are sorted, hence a, b.
  loaded.property_order.clear();
  nlohmann::json document = DocumentOf(DefaultConfig(), Collection({loaded}));
  EXPECT_EQ(document["schemas"]["A"]["propertyOrder"], nlohmann::json({"a", "b"}));
}

compound::Registry TypesRegistry() {
  compound::Registry registry;
  // Lower case and with a length: the type is matched without regard to case, and the length is
  // carried over as a key of its own.
  compound::FieldSQL amount{.sql_type = "decimal", .length = 12};
  // Used below together with an enum_ref, which then takes the place of the SQL type and its
  // length in the document.
  compound::FieldSQL code{.sql_type = "VARCHAR(3)", .nullable = true};
  // One field for each form: an SQL type, a reference to an enum, and neither of the two. The
  // empty suffix stands for a column named like the property.
  registry.Register({.name = "Money",
                     .expand = {{.suffix = "Amount", .sql = amount},
                                {.suffix = "Currency", .sql = code, .enum_ref = "Currency"},
                                {.suffix = "", .sql = std::nullopt}}});
  // A compound type without fields is still listed, but a property of this type expands to no
  // columns.
  registry.Register({.name = "Nothing"});
  // maps_to gives the type here and the SQL type "X" appears nowhere in the document; only the
  // length is taken from the SQL side.
  registry.RegisterSimpleType("Phone", {.maps_to = "String", .sql = compound::FieldSQL{.sql_type = "X", .length = 15}});
  registry.RegisterSimpleType("Label", {.maps_to = "Text"});
  registry.RegisterEnum("Currency", {"JPY", "USD"});
  return registry;
}

TEST(SchemasJson, CustomTypesFromTheRegistry) {
  nlohmann::json document = DocumentOf(DefaultConfig(), {}, TypesRegistry());
  // Comparing trees ignores the order of object keys, but the order of the fields and of the enum
  // values counts.
  EXPECT_EQ(document["customTypes"], nlohmann::json::parse(R"({
    "compound": {
      "Money": {"fields": [
        {"suffix": "Amount", "mapsTo": "Decimal", "length": 12},
        {"suffix": "Currency", "enumRef": "Currency"},
        {"suffix": ""}
      ]},
      "Nothing": {"fields": []}
    },
    "simple": {"Label": {"mapsTo": "Text"}, "Phone": {"mapsTo": "String", "length": 15}},
    "enums": {"Currency": ["JPY", "USD"]}
  })"));
}

TEST(SchemasJson, SqlTypeNamesMapToPropertyTypes) {
  struct Case {
    std::string sql;
    std::string want;
  };
  // The whole name must match, so a length or an addition such as UNSIGNED makes it a String, as
  // does an empty name. The last case is a dotless i in UTF-8, whose upper case is a plain I: it
  // matches INT only because names are compared in upper case.
  const std::vector<Case> cases = {
      {"INT", "Int"},           {"integer", "Int"},          {"BigInt", "BigInt"},     {"tinyint", "TinyInt"},
      {"bool", "Boolean"},      {"BOOLEAN", "Boolean"},      {"Decimal", "Decimal"},   {"date", "Date"},
      {"datetime", "Timestamp"}, {"TIMESTAMP", "Timestamp"}, {"text", "Text"},         {"VARCHAR", "String"},
      {"INT(11)", "String"},    {"INT UNSIGNED", "String"},  {"", "String"},           {"\xC4\xB1nt", "Int"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(SqlTypeToPlivexType(c.sql), c.want);
  }
}

TEST(SchemasJson, ExpandedPropertiesOfCompoundTypedProperties) {
  // Of Order's properties only `price` expands: Nothing has no fields, Phone is a simple type and
  // String is built in.
  schema::SchemaCollection schemas = Collection({
      Schema("Order",
             "properties:\n"
             "  price:\n    type: Money\n    nullable: true\n"
             "  empty:\n    type: Nothing\n"
             "  phone:\n    type: Phone\n"
             "  note:\n    type: String\n"),
      Schema("Plain", "properties:\n  note:\n    type: String\n"),
      Schema("Kind", "kind: enum\nvalues: [a]\n"),
  });
  nlohmann::json document = DocumentOf(DefaultConfig(), schemas, TypesRegistry());
  // The property is nullable, so the amount column is too, although its field is not. The third
  // field has no SQL type and no enum, so its type is empty and `nullable` is left out. The enum's
  // values are written out in place of its name.
  EXPECT_EQ(document["schemas"]["Order"]["expandedProperties"], nlohmann::json::parse(R"({
    "price": {"sourceType": "Money", "columns": [
      {"name": "price_amount", "suffix": "Amount", "type": "Decimal", "nullable": true},
      {"name": "price_currency", "suffix": "Currency", "type": "Enum", "nullable": true, "enum": ["JPY", "USD"]},
      {"name": "price", "suffix": "", "type": ""}
    ]}
  })"));
  EXPECT_FALSE(document["schemas"]["Plain"].contains("expandedProperties"));
  EXPECT_FALSE(document["schemas"]["Kind"].contains("expandedProperties"));
}

TEST(SchemasJson, LocaleSection) {
  struct Case {
    std::string name;
    config::LocaleConfig locale;
    nlohmann::json want;
  };
  // An unset list of locales is written as null and unset names as empty strings, while
  // enforceLanguageFk is left out until it is set.
  const std::vector<Case> cases = {
      {"without locales",
       {},
       {{"locales", nullptr}, {"defaultLocale", ""}, {"fallbackLocale", ""}}},
      {"every key",
       {.locales = {"ja", "en"}, .default_locale = "ja", .fallback_locale = "en", .enforce_language_fk = true},
       {{"locales", {"ja", "en"}}, {"defaultLocale", "ja"}, {"fallbackLocale", "en"}, {"enforceLanguageFk", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::PlivexConfig cfg = DefaultConfig();
    cfg.locale = c.locale;
    EXPECT_EQ(DocumentOf(cfg)["locale"], c.want);
  }
}

TEST(SchemasJson, AuditSectionWritesTheEffectiveExcludeList) {
  struct Case {
    std::string name;
    config::AuditConfig audit;
    nlohmann::json want;
  };
  // The built-in names come first, in this order; names from the config are appended after them.
  const nlohmann::json builtin = {"password", "remember_token", "api_token", "two_factor_secret",
                                  "two_factor_recovery_codes"};
  nlohmann::json extended = builtin;
  extended.push_back("ssn");
  // api_token is built in already, so of the two configured names only ssn is added, which makes
  // six. The false for createdBy is written because it was set; in the empty section the unset
  // keys are left out.
  const std::vector<Case> cases = {
      {"empty section", {}, {{"logExclude", builtin}}},
      {"repeated names not listed twice",
       {.model = "User", .created_by = false, .log = true, .log_exclude = {"api_token", "ssn"}, .log_queue = "audit"},
       {{"model", "User"}, {"createdBy", false}, {"log", true}, {"logExclude", extended}, {"logQueue", "audit"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::PlivexConfig cfg = DefaultConfig();
    cfg.audit = c.audit;
    EXPECT_EQ(DocumentOf(cfg)["auditConfig"], c.want);
  }
}

TEST(SchemasJson, FileSectionCopiesItsKeys) {
  config::PlivexConfig cfg = DefaultConfig();
  // tempFlow is false and still written: a key is left out for being unset, not for being false.
  cfg.file = config::FileConfig{.temp_flow = false, .purge_after = "30d"};
  EXPECT_EQ(DocumentOf(cfg)["fileConfig"], nlohmann::json({{"tempFlow", false}, {"purgeAfter", "30d"}}));
  // A section that is present but empty gives an empty object, unlike a config without the
  // section, which has no key. object() is spelled out because a default nlohmann value is null.
  cfg.file = config::FileConfig{};
  EXPECT_EQ(DocumentOf(cfg)["fileConfig"], nlohmann::json::object());
}

config::CodegenLaravelTarget LaravelTarget(const std::string& model_namespace, const std::string& factory_namespace) {
  // Both path settings are present even for an empty namespace, so the tests cover an empty name
  // and not a missing setting.
  config::CodegenLaravelTarget target;
  target.settings.model = config::CodegenLaravelPathConfig{.namespace_ = model_namespace};
  target.settings.factory = config::CodegenLaravelPathConfig{.namespace_ = factory_namespace};
  return target;
}

TEST(SchemasJson, PackagesWithTheirCodegenNamespaces) {
  config::CodegenConfig codegen;
  // Only the first Laravel target is read. Its factory namespace is empty and is left out,
  // although the second target has one.
  codegen.laravel.push_back(LaravelTarget("Pkg\\Models", ""));
  codegen.laravel.push_back(LaravelTarget("Later\\Models", "Later\\Factories"));
  // With both paths set, `output` is the one that is written as modelsPath.
  codegen.typescript.push_back({.models_path = "ts/models", .output = "ts/out"});

  // A Laravel target without namespaces still gives an empty "laravel" object. The first
  // TypeScript target has no path, so there is no "typescript" key, and the second is not
  // consulted.
  config::CodegenConfig no_paths;
  no_paths.laravel.push_back(LaravelTarget("", ""));
  no_paths.typescript.push_back({.name = "first"});
  no_paths.typescript.push_back({.name = "second", .models_path = "ts"});

  // "a" appears twice and the later one wins, hence new/path. "d" has no codegen at all and "e" an
  // empty one, which is the difference between {} and {"codegen": {}}.
  const std::vector<config::ResolvedPackage> packages = {
      {.name = "a", .migrations_path = "old/path"},
      {.name = "b", .codegen = codegen},
      {.name = "c", .migrations_path = "vendor/c/database/migrations", .codegen = no_paths},
      {.name = "d"},
      {.name = "a", .migrations_path = "new/path"},
      {.name = "e", .codegen = config::CodegenConfig{}},
  };
  nlohmann::json document = DocumentOf(DefaultConfig(), {}, {}, packages);
  EXPECT_EQ(document["packages"], nlohmann::json::parse(R"({
    "a": {"migrationsPath": "new/path"},
    "b": {"codegen": {"laravel": {"model": {"namespace": "Pkg\\Models"}}, "typescript": {"modelsPath": "ts/out"}}},
    "c": {"migrationsPath": "vendor/c/database/migrations", "codegen": {"laravel": {}}},
    "d": {},
    "e": {"codegen": {}}
  })"));
  EXPECT_FALSE(DocumentOf(DefaultConfig()).contains("packages"));
}

// The document is written entry by entry, a batch of entries at a time on a
// few threads; the text must be that of the whole tree written at once.
std::string TreeText(const SchemasExport& document) {
  // The plain way to the same text: build one tree and write it in one go. Errors get the same
  // prefix as in EncodeOrError, so the two can be compared on failure too.
  Result<json::Value> tree = document.EncodeJson();
  if (!tree) return "error: " + tree.error().message();
  Result<std::string> text = json::Encode(*tree, json::Indent::kTwoSpaces);
  return text ? *text : "error: " + text.error().message();
}

TEST(SchemasJson, WrittenEntryByEntryAsTheWholeTree) {
  // The connection is a key of the entry's own as well.
  const std::string nested =
      "connection: own\n"
      "options:\n  indexes:\n    - columns: [title, body]\n"
      "properties:\n"
      "  title:\n    type: String\n    displayName: {en: \"T\\nitle <x>\"}\n"
      "  body:\n    type: Text\n    default: \"a\\u2028b\"\n"
      "  tags:\n    type: Enum\n    enum: [a, b]\n";
  struct Case {
    std::string name;
    std::size_t count;  // schemas; the entries are written 512 a batch
  };
  // Decoded once and copied for each entry below, where only the name is changed.
  const schema::LoadedSchema object = Schema("", nested);
  const schema::LoadedSchema enumeration = Schema("", "kind: enum\nvalues: [x, y]\n");
  // The counts lie on both sides of the batch edges, where a comma could be lost or doubled. 1025
  // makes three batches, the last with a single entry.
  const std::vector<Case> cases = {
      {"none", 0},
      {"one", 1},
      {"half a batch and one", 257},
      {"a batch but one", 511},
      {"a batch", 512},
      {"a batch and one", 513},
      {"several", 600},
      {"two batches and one", 1025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<schema::LoadedSchema> schemas;
    for (std::size_t i = 0; i < c.count; ++i) {
      // Every third schema is an enum, so entries with different keys and lengths are mixed within
      // a batch.
      schemas.push_back(i % 3 == 0 ? enumeration : object);
      // Names sort by bytes, not by number, and one needs escaping.
      schemas.back().name = i == 1 ? "Ü<&>" + std::to_string(i) : "S" + std::to_string(i);
    }
    const schema::SchemaCollection collection = Collection(std::move(schemas));
    const SchemasExport document = Build(collection, DefaultConfig(), {}, {});
    // Compared by hand: a failure shows where the texts part, not a diff of
    // megabytes.
    const std::string text = EncodeOrError(document);
    const std::string tree = TreeText(document);
    // If one text is the beginning of the other, this stops at the end of the shorter one, so the
    // offset is at most the size of either.
    const auto [at, _] = std::ranges::mismatch(text, tree);
    const std::size_t offset = static_cast<std::size_t>(at - text.begin());
    // Shows up to 40 bytes before the difference and about as many after it. The offset lies
    // within both texts, so substr does not throw.
    EXPECT_TRUE(text == tree) << "sizes " << text.size() << " and " << tree.size() << ", first difference at "
                              << offset << ": " << text.substr(offset > 40 ? offset - 40 : 0, 80) << "\nnot\n"
                              << tree.substr(offset > 40 ? offset - 40 : 0, 80);
  }
}

TEST(SchemasJson, ValueTheWriterRefusesFailsAsTheWholeTree) {
  // Only the third of five entries holds a NaN, in any batch position.
  std::vector<schema::LoadedSchema> schemas;
  for (int i = 0; i < 5; ++i) {
    schemas.push_back(Schema("S" + std::to_string(i), i == 2 ? "properties:\n  n:\n    type: Float\n    default: .nan\n"
                                                           : "properties:\n  n:\n    type: Float\n    default: 1.5\n"));
  }
  const schema::SchemaCollection collection = Collection(std::move(schemas));
  // Build accepts the value, as it returns no result that could fail; the refusal comes when the
  // document is encoded.
  const SchemasExport document = Build(collection, DefaultConfig(), {}, {});
  // The whole text is the error: the two good entries ahead of the bad one leave nothing behind.
  EXPECT_EQ(EncodeOrError(document), "error: json: unsupported value: NaN");
  EXPECT_EQ(EncodeOrError(document), TreeText(document));
}

TEST(SchemasJson, TextsAreEscapedForHtml) {
  // Looks at the raw text, because parsing it would turn the escapes back into the characters.
  const std::string text = EncodeOrError(
      Build(Collection({Schema("A", "group: \"<b> & c\"\n")}), DefaultConfig(), {}, {}));
  EXPECT_THAT(text, ::testing::HasSubstr(R"("group": "\u003cb\u003e \u0026 c")"));
}

}  // namespace
}  // namespace plivex::generator::jsonexport
