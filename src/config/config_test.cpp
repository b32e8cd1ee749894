/*
 * Checks how a configuration file becomes a PlivexConfig record and what the record's accessors
 * then answer. YAML comes from fixture folders or from text written into a temporary directory,
 * while some accessor tests build their records in code. Load errors are compared as whole
 * messages, so a reworded message, a shifted line number or a new order of findings fails here.
 * One test changes the working directory of the process, which all threads share, so these tests
 * must not run side by side within one process.
 */
#include "config/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "testing/testing.h"

namespace plivex::config {
namespace {

using Strings = std::vector<std::string>;

// PLIVEX_TESTDATA has to be defined by the build as a string literal naming the fixture folder.
// `name` is turned into a std::string because a std::string and a std::string_view could not be
// joined with + when this was the common idiom.
std::string Fixture(std::string_view name) { return std::string(PLIVEX_TESTDATA) + "/" + std::string(name); }

// Loads a configuration written to a fresh file.
Result<PlivexConfig> LoadFromText(std::string_view text) {
  // The returned record owns its strings and containers, so it stays usable after `dir` is gone.
  // Relative paths in the text are not judged against `dir`: the output-path check uses the
  // working directory of the test process.
  testing::TempDir dir;
  dir.Write({{"plivex.yaml", std::string(text)}});
  return Load(dir.Join("plivex.yaml"));
}

// For texts that have to load. A failure is recorded with its message and an empty record is
// returned, so the caller runs on without touching a missing value; its later expectations may
// then fail as well, and the first failure is the one to read.
PlivexConfig MustLoadText(std::string_view text) {
  auto config = LoadFromText(text);
  EXPECT_TRUE(config.has_value()) << config.error().message();
  return config ? *config : PlivexConfig{};
}

// Gives "loaded" for a text that was accepted, so a missing refusal shows up as a plain mismatch
// in EXPECT_EQ and error() is not called on a result that holds a value.
std::string LoadErrorOf(std::string_view text) {
  auto config = LoadFromText(text);
  return config ? "loaded" : config.error().message();
}

TEST(LoadTest, ReportsEveryFindingOfTheFileWithItsLine) {
  auto config = Load(Fixture("findings/plivex.yaml"));
  ASSERT_FALSE(config.has_value());
  // Go and Prisma lists count lines from their own first line.
  EXPECT_EQ(config.error().message(),
            "parsing config: yaml: unmarshal errors:\n"
            "  line 3: field schemaDir not found in type config.PlivexConfig\n"
            "  line 7: field host not found in type config.ConnectionConfig\n"
            "  line 11: field output not found in type config.MigrationConfig\n"
            "  line 14: field strict not found in type config.MigrationOptions\n"
            "  line 19: mapping key \"type\" already defined at line 18\n"
            "  line 22: field default not found in type config.LocaleConfig\n"
            "  line 24: cannot unmarshal !!str `maybe` into bool\n"
            "  line 25: field disk not found in type config.FileConfig\n"
            "  line 28: cannot unmarshal !!str `token` into []string\n"
            "  line 29: field retention not found in type config.AuditConfig\n"
            "  line 6: field tag not found in type config.CodegenGoBunConfig\n"
            "  line 3: field previewFeature not found in type config.CodegenPrismaTarget\n"
            "  line 46: field reviewsDir not found in type config.LocalWorkflowConfig\n"
            "  line 51: field include not found in type config.WorkspaceSchemaSet\n"
            "  line 55: field target not found in type config.WorkspaceProject\n"
            "  line 58: field version not found in type config.PackageConfig\n"
            "  line 61: field private not found in type config.PackageMeta\n"
            "  line 62: cannot unmarshal !!str `sometimes` into bool");
}

TEST(LoadTest, ALaravelListProblemEndsTheLoadAlone) {
  // The unknown top-level key and the Go finding before it are not reported;
  // the line counts within the Laravel list.
  auto config = Load(Fixture("laravel_finding/plivex.yaml"));
  // ASSERT rather than EXPECT, because error() below may be read only when the load failed.
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(),
            "parsing config: codegen.laravel: yaml: unmarshal errors:\n"
            "  line 6: field models not found in type config.CodegenLaravelTarget");
}

// Two ways to reach the same defaults: through the fixture, and through a text that names none of
// the three keys.
TEST(LoadTest, StoresDefaultsForEmptyTexts) {
  auto config = Load(Fixture("defaults/plivex.yaml"));
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->schemas_dir, "./schemas");
  EXPECT_EQ(config->lock_file_path, ".plivex/lock.json");
  EXPECT_EQ(config->default_connection, "default");

  // One harmless key is needed, since a file with no content at all fails with "EOF" instead of
  // giving defaults.
  PlivexConfig bare = MustLoadText("verbose: false\n");
  EXPECT_EQ(bare.schemas_dir, "./schemas");
  EXPECT_EQ(bare.lock_file_path, ".plivex/lock.json");
  EXPECT_EQ(bare.default_connection, "default");
  // Sections that were not written stay absent instead of becoming empty records. For `package`,
  // an optional<bool>, this tests presence and not the value: a written `package: false` would
  // fail here.
  EXPECT_FALSE(bare.locale || bare.codegen || bare.file || bare.audit || bare.workspace || bare.package ||
               bare.package_meta || bare.workflow);
}

// When the format gains a key, add it to the fixture and read it back here. Keys are matched
// strictly by the loader, so a misspelt key in the fixture fails the load itself.
TEST(LoadTest, ReadsEveryKeyOfTheFormat) {
  auto loaded = Load(Fixture("full/plivex.yaml"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  // `c` refers into `loaded`, which must stay alive until the end of the test.
  const PlivexConfig& c = *loaded;

  EXPECT_EQ(c.input, "legacy-input");
  EXPECT_EQ(c.schemas_dir, "./db/schemas");
  EXPECT_EQ(c.ConnectionNames(), (Strings{"analytics", "default"}));
  // at() is used since operator[] does not exist on a const map; a missing name throws and fails
  // the test.
  const ConnectionConfig& main = c.connections.at("default");
  // The size is asserted first because the indexing below is unchecked.
  ASSERT_EQ(main.migrations.size(), 2u);
  EXPECT_EQ(main.migrations[0].schemas_path, "database/plivex/schemas.json");
  EXPECT_TRUE(main.migrations[0].HasStableTimestamps());
  EXPECT_EQ(main.migrations[0].GetEnumStrategy(), "native");
  EXPECT_EQ(main.migrations[1].dialect, "mysql");
  EXPECT_EQ(c.GetLocales(), (Strings{"ja", "en", "vi"}));
  // The fixture must keep each optional section that is read through -> or * from here on: on an
  // absent optional these are undefined behaviour, not a failed expectation.
  EXPECT_EQ(c.locale->fallback_locale, "en");
  EXPECT_TRUE(c.locale->enforce_language_fk);
  EXPECT_EQ(c.compound_types, (Strings{"japan"}));

  // Guards the unchecked indexes up to 3 below.
  ASSERT_EQ(c.packages.size(), 4u);
  EXPECT_EQ(c.packages[1].codegen->laravel.at(0).settings.model->namespace_, "Billing\\Models");
  EXPECT_TRUE(c.packages[2].inline_);
  EXPECT_EQ(c.packages[2].model_map.at("Customer"), "App\\Models\\Customer");
  EXPECT_EQ(c.packages[3].lock_file, "vendor/lock.json");

  EXPECT_EQ(c.file->temp_flow, true);
  EXPECT_EQ(c.file->default_disk, "s3");
  EXPECT_EQ(c.audit->model, "User");
  // An absent optional equals neither true nor false, so this proves that a written `false` is
  // kept apart from a key left out.
  EXPECT_EQ(c.audit->deleted_by, false);
  EXPECT_EQ(c.audit->log_queue, "audit");
  EXPECT_EQ(c.WorkflowSpec("/work").local.debugs_dir, "debugs");
  EXPECT_TRUE(c.IsPackageMode());
  EXPECT_EQ(c.package_meta->abstract, true);
  EXPECT_TRUE(c.verbose);

  const CodegenConfig& codegen = *c.codegen;
  EXPECT_EQ(codegen.typescript.at(0).name, "default");
  EXPECT_EQ(codegen.typescript.at(0).exclude_schemas, (Strings{"Audit"}));
  const CodegenLaravelTarget& laravel = codegen.laravel.at(0);
  EXPECT_EQ(laravel.settings.structure, "modular");
  EXPECT_EQ(laravel.settings.nestedset->namespace_, "App\\NestedSet");
  EXPECT_EQ(laravel.settings.config->path, "config");
  EXPECT_EQ(laravel.migrations->enum_strategy, "native");
  EXPECT_EQ(laravel.include_schemas, (Strings{"Post"}));
  const CodegenGoTarget& go = codegen.go.at(0);
  EXPECT_EQ(go.repo->package_name, "repo");
  EXPECT_EQ(go.bun->soft_delete_tag, "soft_delete");
  EXPECT_EQ(go.omitempty_for_nullable, false);
  EXPECT_EQ(codegen.prisma.at(0).preview_features, (Strings{"fullTextSearch"}));
  EXPECT_EQ(codegen.prisma.at(0).translatable, "json");

  const WorkspaceProject& project = c.workspace->projects.at("storefront");
  EXPECT_EQ(c.workspace->schemas.at("shop").includes, (Strings{"core"}));
  EXPECT_EQ(project.targets->laravel.at(0).name, "storefront");
  // The driver is stored as written; turning "postgres" into "pgsql" is left to accessors such as
  // DefaultDriver.
  EXPECT_EQ(project.connections.at("shop").driver, "postgres");
  EXPECT_TRUE(c.IsWorkspace());
}

// A YAML stream may hold several documents. What follows the first one must neither override
// schemasDir nor make the load fail.
TEST(LoadTest, ReadsOnlyTheFirstDocument) {
  auto config = Load(Fixture("two_documents/plivex.yaml"));
  ASSERT_TRUE(config.has_value()) << config.error().message();
  EXPECT_EQ(config->schemas_dir, "./first");
}

TEST(LoadTest, Failures) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  // A file of comments counts as empty. Syntax errors carry a bare line, while type and key
  // findings come under "unmarshal errors:". Long scalars are cut in messages: `database-primary`
  // has 16 characters and is shown as its first 7 plus "...", ten in all. Keys are case-sensitive,
  // so `SchemasDir` is unknown. The TypeScript list reports an error of its own, prefixed with its
  // key and without a line.
  const Case cases[] = {
      {"empty file", "", "parsing config: EOF"},
      {"comments only", "# nothing yet\n", "parsing config: EOF"},
      {"not a mapping", "- a\n", "parsing config: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into config.PlivexConfig"},
      {"syntax", "a: b: c\n", "parsing config: yaml: line 1: mapping values are not allowed in this context"},
      {"long scalar cut", "connections: database-primary\n",
       "parsing config: yaml: unmarshal errors:\n"
       "  line 1: cannot unmarshal !!str `databas...` into map[string]config.ConnectionConfig"},
      {"key case counts", "SchemasDir: x\n",
       "parsing config: yaml: unmarshal errors:\n  line 1: field SchemasDir not found in type config.PlivexConfig"},
      {"typescript scalar", "codegen:\n  typescript: yes\n",
       "parsing config: codegen.typescript: expected mapping or sequence, got 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadErrorOf(c.text), c.error);
  }
}

// A migrations directory is emptied by a forced run and a reset, so it must
// never be, hold or sit inside what the project reads.
TEST(LoadTest, RefusesMigrationsPathsOverlappingTheSchemasOrTheLock) {
  // The project's own layout is built in `dir`, with symbolic links that lead back into it, so
  // that the comparison of real paths is exercised and not just one of texts.
  testing::TempDir dir;
  // `db/keep` is there to make the `db` folder exist, as the link `db/up` is created inside it.
  dir.Write({{"schemas/User.yaml", ""}, {"state/lock.json", ""}, {"db/keep", ""}});
  ASSERT_EQ(symlink("schemas", (dir.path() + "/alias").c_str()), 0);
  // A link target is resolved from the folder holding the link, so `db/up` leads to the project
  // root, which contains the schemas directory.
  ASSERT_EQ(symlink("..", (dir.path() + "/db/up").c_str()), 0);
  // The directory is saved because chdir below affects the whole process. CheckOutputPaths
  // resolves relative paths against the working directory, so the test has to stand in the
  // project.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);

  struct Case {
    std::string migrations_path;
    std::string lock_file_path;
    std::string error;  // empty: loads
  };
  const std::string tail = "; generated files must be kept apart from the schemas and the lock";
  // `schemas-out` must load: it shares its first letters with `schemas` but is a sibling, so paths
  // are compared by component and not by text prefix. Refusals quote the path as written, such as
  // "alias", although the decision rests on the resolved one. `.plivex` is protected even though
  // this project has no such folder on disk. In the last case the lock is moved to
  // `state/lock.json`, which makes `state` a protected directory.
  const Case cases[] = {
      {"database/migrations", "", ""},
      {"schemas-out", "", ""},
      {"schemas", "", R"(connection "main": migrations path "schemas" is the schemas directory ("./schemas"))"},
      {"./schemas/", "", R"(connection "main": migrations path "./schemas/" is the schemas directory ("./schemas"))"},
      {"schemas/migrations", "",
       R"(connection "main": migrations path "schemas/migrations" lies inside the schemas directory ("./schemas"))"},
      {".", "", R"(connection "main": migrations path "." contains the schemas directory ("./schemas"))"},
      {dir.path(), "", "connection \"main\": migrations path \"" + dir.path() +
                           "\" contains the schemas directory (\"./schemas\")"},
      {"alias", "", R"(connection "main": migrations path "alias" is the schemas directory ("./schemas"))"},
      {"db/up", "", R"(connection "main": migrations path "db/up" contains the schemas directory ("./schemas"))"},
      {".plivex/migrations", "",
       R"(connection "main": migrations path ".plivex/migrations" lies inside the .plivex directory (".plivex"))"},
      {"state", "state/lock.json",
       R"(connection "main": migrations path "state" is the lock file's directory ("state"))"},
  };
  // Results are collected and compared after the working directory is restored. No ASSERT may be
  // added to the loop below: it would leave the test early, with the process still inside `dir`.
  std::vector<std::string> got;
  for (const Case& c : cases) {
    std::string text = "connections:\n  main:\n    driver: mysql\n    migrations:\n      - type: laravel\n        path: " +
                       c.migrations_path + "\n";
    // Without the key, Load stores the default lock path, `.plivex/lock.json`.
    if (!c.lock_file_path.empty()) text += "lockFilePath: " + c.lock_file_path + "\n";
    dir.Write({{"plivex.yaml", text}});
    // The bare name works because the working directory is `dir`; the file is rewritten for each
    // case.
    Result<PlivexConfig> config = Load("plivex.yaml");
    got.push_back(config ? "" : config.error().message());
    if (!config) {
      EXPECT_EQ(config.error().kind(), ErrorKind::kInvalid);
    }
  }
  // Has to come before the comparisons, and before `dir` goes out of scope.
  ASSERT_EQ(chdir(cwd), 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].migrations_path);
    // An empty `error` means the path was accepted, so the shared tail is added for refusals
    // alone.
    EXPECT_EQ(got[i], cases[i].error.empty() ? "" : cases[i].error + tail);
  }
}

// The dialect reaches a comment line of all.sql: a line break there would
// turn the rest of the text into statements.
TEST(LoadTest, RefusesADialectHoldingControlCharacters) {
  const std::string head = "connections:\n  main:\n    driver: mysql\n    migrations:\n      - type: sql\n"
                           "        path: database/sql\n        dialect: ";
  const std::string tail = "; the dialect is written into the generated SQL and may hold none";
  struct Case {
    std::string dialect;  // as written in YAML
    std::string error;    // empty: loads
  };
  // The escapes are for the YAML parser: C++ passes on a backslash and a letter, and the
  // double-quoted YAML scalar turns them into the real character. The NUL therefore never stands
  // in a C++ literal, where it would cut the text short. Messages show the character escaped
  // again, plus its code point. U+0085 lies outside ASCII and takes two bytes in UTF-8, so the
  // check has to look at code points rather than single bytes below 0x20.
  const Case cases[] = {
      {"postgresql", ""},
      {"\"mysql\\nDROP TABLE users; --\"",
       R"(connection "main": migrations dialect "mysql\nDROP TABLE users; --" holds a control character (U+000A))"},
      {"\"sqlite\\r\"", R"(connection "main": migrations dialect "sqlite\r" holds a control character (U+000D))"},
      {"\"my\\0sql\"", R"(connection "main": migrations dialect "my\x00sql" holds a control character (U+0000))"},
      {"\"mysql\\u0085\"", R"(connection "main": migrations dialect "mysql\u0085" holds a control character (U+0085))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialect);
    Result<PlivexConfig> config = LoadFromText(head + c.dialect + "\n");
    if (c.error.empty()) {
      EXPECT_TRUE(config.has_value()) << config.error().message();
      // Accepted dialects have no error to look at.
      continue;
    }
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().message(), c.error + tail);
    EXPECT_EQ(config.error().kind(), ErrorKind::kInvalid);
  }
}

// The error kind must survive the "reading config file" prefix, so that callers can tell a missing
// file from a broken one without parsing the message.
TEST(LoadTest, AMissingFileNamesItsAbsolutePath) {
  testing::TempDir dir;
  auto config = Load(dir.Join("nope.yaml"));
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().message(), "reading config file: open " + dir.Join("nope.yaml") + ": no such file or directory");
  EXPECT_TRUE(config.error().Is(ErrorKind::kNotFound));
}

// A configuration that is no regular file, or one far larger than any real
// one, is refused before it is read into memory, naming the file.
TEST(LoadTest, AFileThatIsNoRegularFileOrTooLargeIsRefused) {
  testing::TempDir dir;
  // Reading /dev/zero never reaches an end, and a plain open of a FIFO for reading waits for a
  // writer. If the check for a regular file were lost, this test would hang or run out of memory
  // rather than fail neatly.
  ASSERT_EQ(symlink("/dev/zero", dir.Join("zero.yaml").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.Join("fifo.yaml").c_str(), 0600), 0);
  // One byte over the limit, which the message gives as 16777216, or 16 * 1024 * 1024. The content
  // is a single YAML comment, so without the size check the error would be a parsing one and not a
  // reading one.
  dir.Write({{"huge.yaml", std::string(kProjectTextLimit + 1, '#')}});
  struct Case {
    std::string_view file, reason;
  };
  const Case cases[] = {{"zero.yaml", "not a regular file"},
                        {"fifo.yaml", "not a regular file"},
                        {"huge.yaml", "larger than 16777216 bytes"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto config = Load(dir.Join(std::string(c.file)));
    ASSERT_FALSE(config.has_value());
    EXPECT_EQ(config.error().message(), fmt::format("reading config file: read {}: {}", dir.Join(std::string(c.file)), c.reason));
  }
}

// `packageMeta` does not switch on package mode: IsPackageMode looks at the separate `package`
// key.
TEST(LoadTest, InputAndPackageMetaChangeNothing) {
  PlivexConfig config = MustLoadText("input: anything\npackageMeta:\n  plivexVersion: '1'\n  abstract: true\n");
  EXPECT_EQ(config.schemas_dir, "./schemas");
  EXPECT_FALSE(config.IsPackageMode());
  EXPECT_FALSE(config.HasCodegen());
}

TEST(ConfigTest, ConnectionNamesAreInByteOrder) {
  // Uppercase sorts before lowercase in byte order: 'M' is 0x4D, 'a' 0x61 and 'm' 0x6D. `Main` and
  // `main` are two connections, and a connection without a driver still loads and is listed.
  PlivexConfig config = MustLoadText("connections:\n  main: {driver: mysql}\n  Main: {driver: sqlite}\n  analytics: {}\n");
  EXPECT_EQ(config.ConnectionNames(), (Strings{"Main", "analytics", "main"}));
  EXPECT_EQ(PlivexConfig{}.ConnectionNames(), Strings{});
}

TEST(ConfigTest, SQLDialectOfEachDriverSpelling) {
  struct Case {
    std::string driver, dialect;
  };
  // Spellings are matched exactly, with "mysql" as the fallback, so `sqlite3` and the capitalised
  // `Postgres` both end there. The PostgreSQL result is "postgresql", unlike the "pgsql" that
  // DefaultDriver gives.
  const Case cases[] = {
      {"mysql", "mysql"},   {"pgsql", "postgresql"},  {"postgres", "postgresql"}, {"postgresql", "postgresql"},
      {"sqlite", "sqlite"}, {"sqlite3", "mysql"},     {"mariadb", "mysql"},       {"Postgres", "mysql"},
      {"", "mysql"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    EXPECT_EQ(SQLDialect(c.driver), c.dialect);
  }
}

TEST(ConfigTest, DefaultConnectionAndDrivers) {
  PlivexConfig config = MustLoadText(
      "default: main\n"
      "connections:\n"
      "  main: {driver: postgres}\n"
      "  cache: {driver: sqlite}\n");
  EXPECT_EQ(config.DefaultDriver(), "pgsql");
  ASSERT_TRUE(config.DefaultConnection().has_value());
  EXPECT_EQ(config.DefaultConnection()->driver, "postgres");  // as written
  EXPECT_EQ(config.ConnectionDrivers(), (std::map<std::string, std::string>{{"cache", "sqlite"}, {"main", "pgsql"}}));
  // Names are looked up case-sensitively.
  EXPECT_FALSE(config.GetConnection("Main").has_value());

  // The accessors work from the fields at the time of the call, so changing the field is enough. A
  // default that names no connection is not an error here; the driver falls back to "mysql".
  config.default_connection = "missing";
  EXPECT_FALSE(config.DefaultConnection().has_value());
  EXPECT_EQ(config.DefaultDriver(), "mysql");
}

TEST(ConfigTest, SchemasJSONPath) {
  struct Case {
    std::string name;
    std::string text;
    std::string path;
  };
  // In the first case `a` sorts before `main`, yet the default connection wins, and its `sql`
  // entry is passed over although it has a schemasPath. In the second the default names nothing,
  // so names decide: `analytics` comes before `billing` despite being written later, and its first
  // entry is skipped for having no schemasPath. In the third the default connection exists but
  // offers no path, so the search goes on to `z`.
  const Case cases[] = {
      {"default connection first",
       "default: main\nconnections:\n"
       "  a: {migrations: [{type: laravel, path: a, schemasPath: a.json}]}\n"
       "  main: {migrations: [{type: sql, path: s, schemasPath: sql.json}, {type: laravel, path: m, schemasPath: "
       "main.json}]}\n",
       "main.json"},
      {"default missing: name order",
       "default: gone\nconnections:\n"
       "  billing: {migrations: [{type: laravel, path: b, schemasPath: billing.json}]}\n"
       "  analytics: {migrations: [{type: laravel, path: a}, {type: laravel, path: a2, schemasPath: "
       "analytics.json}]}\n",
       "analytics.json"},
      {"default without one: the others",
       "connections:\n"
       "  default: {migrations: [{type: laravel, path: d}]}\n"
       "  z: {migrations: [{type: laravel, path: z, schemasPath: z.json}]}\n",
       "z.json"},
      {"no connections", "verbose: true\n", "database/plivex/schemas.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MustLoadText(c.text).SchemasJSONPath(), c.path);
  }
  // The type must match exactly: any other is refused, since no output
  // check (and so no reset) would cover its path.
  EXPECT_EQ(LoadErrorOf("connections:\n  default: {migrations: [{type: Laravel, schemasPath: x.json}]}\n"),
            "connection \"default\": migrations type \"Laravel\" is none that plivex generates (laravel, sql)");
  // A `type` left out is refused like a wrong one, quoted as the empty text.
  EXPECT_EQ(LoadErrorOf("connections:\n  default: {migrations: [{path: .git}]}\n"),
            "connection \"default\": migrations type \"\" is none that plivex generates (laravel, sql)");
}

TEST(ConfigTest, Locales) {
  struct Case {
    std::string text;
    Strings locales;
    std::string default_locale;
  };
  // An empty list counts as absent. The third case shows that the default locale is taken neither
  // from the list nor from fallbackLocale: it is "en" even though the list holds just `ja`.
  const Case cases[] = {
      {"verbose: true\n", {"en"}, "en"},
      {"locale:\n  locales: []\n", {"en"}, "en"},
      {"locale:\n  locales: [ja]\n  fallbackLocale: ja\n", {"ja"}, "en"},
      {"locale:\n  locales: [vi, en]\n  defaultLocale: vi\n", {"vi", "en"}, "vi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PlivexConfig config = MustLoadText(c.text);
    EXPECT_EQ(config.GetLocales(), c.locales);
    EXPECT_EQ(config.GetDefaultLocale(), c.default_locale);
  }
}

TEST(ConfigTest, ResolveLocaleFillsTheProjectFromTheRoot) {
  // Filled by position: locales, default, fallback, enforce_language_fk. Reordering the fields of
  // LocaleConfig would silently swap the two texts here.
  const LocaleConfig root{{"ja", "en"}, "ja", "en", true};
  WorkspaceProject project;
  // With neither a project nor a root section the result stays absent; no "en" is made up.
  EXPECT_FALSE(project.ResolveLocale(std::nullopt).has_value());
  EXPECT_EQ(project.ResolveLocale(root)->default_locale, "ja");

  // Only the default is set, so the merge keeps "vi", takes the locales and the fallback "en" from
  // the root, and enforces language keys because false or true gives true.
  project.locale = LocaleConfig{{}, "vi", "", false};
  std::optional<LocaleConfig> resolved = project.ResolveLocale(root);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(resolved->locales, (Strings{"ja", "en"}));
  EXPECT_EQ(resolved->default_locale, "vi");
  EXPECT_EQ(resolved->fallback_locale, "en");
  EXPECT_TRUE(resolved->enforce_language_fk);
  EXPECT_EQ(project.locale->fallback_locale, "");  // the project's own section stays

  // Without a root there is nothing to fill from, and the empty fields stay empty. The "en"
  // defaults belong to GetLocales and GetDefaultLocale, not to this merge.
  resolved = project.ResolveLocale(std::nullopt);
  EXPECT_EQ(resolved->locales, Strings{});
  EXPECT_FALSE(resolved->enforce_language_fk);
}

TEST(ConfigTest, EffectiveLogExcludes) {
  // Spelled out instead of taken from the function, so that dropping a name from the built-in list
  // fails the test.
  const Strings builtin = {"password", "remember_token", "api_token", "two_factor_secret", "two_factor_recovery_codes"};
  EXPECT_EQ(DefaultAuditLogExcludes(), builtin);
  EXPECT_EQ(EffectiveLogExcludes(std::nullopt), builtin);
  EXPECT_EQ(EffectiveLogExcludes(AuditConfig{}), builtin);

  AuditConfig audit;
  // "password" is already built in and the second "token" repeats the first, so five built-in
  // names plus "token" and "ssn" make seven.
  audit.log_exclude = {"token", "password", "token", "ssn"};
  Strings expected = builtin;
  expected.push_back("token");
  expected.push_back("ssn");
  EXPECT_EQ(audit.EffectiveLogExcludes(), expected);
}

TEST(ConfigTest, OptionalFlagsReadAsFalseWhenAbsent) {
  EXPECT_FALSE(HasAuditLog(std::nullopt));
  EXPECT_FALSE(HasAuditLog(AuditConfig{}));
  EXPECT_TRUE(HasAuditLog(AuditConfig{.log = true}));
  EXPECT_FALSE(MigrationConfig{}.HasStableTimestamps());
  EXPECT_FALSE(PlivexConfig{}.IsPackageMode());
  EXPECT_FALSE(PlivexConfig{}.IsWorkspace());
  // Schema sets alone do not make a workspace; at least one project is needed.
  PlivexConfig sets_only;
  sets_only.workspace = WorkspaceConfig{.schemas = {{"core", {}}}};
  EXPECT_FALSE(sets_only.IsWorkspace());
}

TEST(ConfigTest, GetEnumStrategy) {
  struct Case {
    std::optional<MigrationOptions> options;
    std::string strategy;
  };
  // Anything but the exact text "native" gives "string", including another letter case and the
  // unknown "conditional"; none of them is an error.
  const Case cases[] = {
      {std::nullopt, "string"},
      {MigrationOptions{""}, "string"},
      {MigrationOptions{"native"}, "native"},
      {MigrationOptions{"Native"}, "string"},
      {MigrationOptions{"conditional"}, "string"},
      {MigrationOptions{"string"}, "string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options ? c.options->enum_strategy : "(absent)");
    EXPECT_EQ(MigrationConfig{.options = c.options}.GetEnumStrategy(), c.strategy);
  }
}

TEST(ConfigTest, WorkflowSpecCopiesTheSectionWithoutDefaults) {
  struct Case {
    std::string text;
    std::string backend, plans, debugs;
  };
  // Fields that were not written come back empty, since the defaults are the business of the plan
  // and debug store. The third case has a `local` section without a backend: neither implies the
  // other.
  const Case cases[] = {
      {"verbose: true\n", "", "", ""},
      {"workflow:\n  backend: local\n", "local", "", ""},
      {"workflow:\n  local:\n    plansDir: docs/plans\n", "", "docs/plans", ""},
      {"workflow:\n  backend: local\n  local: {plansDir: p, debugsDir: d}\n", "local", "p", "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The spec is returned by value, so it outlives the temporary configuration it was made from.
    const WorkflowSpec settings = MustLoadText(c.text).WorkflowSpec("/project");
    EXPECT_EQ(settings.working_dir, "/project");
    EXPECT_EQ(settings.backend, c.backend);
    EXPECT_EQ(settings.local.plans_dir, c.plans);
    EXPECT_EQ(settings.local.debugs_dir, c.debugs);
  }
}

}  // namespace
}  // namespace plivex::config
