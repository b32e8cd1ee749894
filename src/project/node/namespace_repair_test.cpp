#include "project/node/namespace_repair.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/path.h"
#include "project/test_reporter.h"
#include "testing/testing.h"

namespace plivex::project {
namespace {

using ::testing::HasSubstr;

schema::SchemaCollection Names(const std::vector<std::string>& names) {
  schema::SchemaCollection schemas;
  for (const std::string& name : names) schemas[name].name = name;
  return schemas;
}

// Each test runs in a fresh temporary project directory as the working
// directory, since the legacy clean-up walks paths relative to it.
class NamespaceRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    old_cwd_ = buffer;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    out_ = std::tmpfile();
    reporter_.emplace(out_, stderr);
  }
  void TearDown() override {
    std::fclose(out_);
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
  }

  // What the operations printed.
  std::string Printed() const {
    std::fflush(out_);
    std::rewind(out_);
    std::string text;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out_)) text.append(buffer, n);
    return text;
  }

  testing::TempDir dir_;
  std::string old_cwd_;
  std::FILE* out_ = nullptr;
  std::optional<test::FileReporter> reporter_;
};

TEST_F(NamespaceRepairTest, ModularReferencesTakeTheSchemaName) {
  struct Case {
    std::string name;
    std::string before;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"each layer of a schema",
       "use App\\Plivex\\Modules\\UserStoreRequest\\Requests\\UserStoreRequestBase;\n"
       "use App\\Plivex\\Modules\\UserUpdateRequest\\Requests\\UserUpdateRequestBase;\n"
       "use App\\Plivex\\Modules\\UserResource\\Resources\\UserResourceBase;\n"
       "use App\\Plivex\\Modules\\UserController\\Controllers\\UserControllerBase;\n"
       "use App\\Plivex\\Modules\\UserService\\Services\\UserServiceBase;\n"
       "use App\\Plivex\\Modules\\UserPolicy\\Policies\\UserPolicyBase;\n",
       "use App\\Plivex\\Modules\\User\\Requests\\UserStoreRequestBase;\n"
       "use App\\Plivex\\Modules\\User\\Requests\\UserUpdateRequestBase;\n"
       "use App\\Plivex\\Modules\\User\\Resources\\UserResourceBase;\n"
       "use App\\Plivex\\Modules\\User\\Controllers\\UserControllerBase;\n"
       "use App\\Plivex\\Modules\\User\\Services\\UserServiceBase;\n"
       "use App\\Plivex\\Modules\\User\\Policies\\UserPolicyBase;\n"},
      {"the built-in File schema and several per line",
       "class A extends \\App\\Plivex\\Modules\\FileResource\\Resources\\FileResourceBase "
       "implements \\App\\Plivex\\Modules\\PostPolicy\\Policies\\PostPolicyBase {}\n",
       "class A extends \\App\\Plivex\\Modules\\File\\Resources\\FileResourceBase "
       "implements \\App\\Plivex\\Modules\\Post\\Policies\\PostPolicyBase {}\n"},
      {"already modular", "use App\\Plivex\\Modules\\User\\Requests\\UserStoreRequestBase;\n",
       "use App\\Plivex\\Modules\\User\\Requests\\UserStoreRequestBase;\n"},
      {"a class of an unknown schema", "use App\\Plivex\\Modules\\GhostResource\\Resources\\GhostResourceBase;\n",
       "use App\\Plivex\\Modules\\GhostResource\\Resources\\GhostResourceBase;\n"},
      {"a layer that does not fit the class",
       "use App\\Plivex\\Modules\\UserResource\\Services\\UserResourceBase;\n",
       "use App\\Plivex\\Modules\\UserResource\\Services\\UserResourceBase;\n"},
      {"a longer class name keeps its tail",
       "App\\Plivex\\Modules\\UserService\\Services\\UserServiceBaseTrait",
       "App\\Plivex\\Modules\\User\\Services\\UserServiceBaseTrait"},
      {"truncated at the end", "App\\Plivex\\Modules\\UserService\\Services\\UserServ",
       "App\\Plivex\\Modules\\UserService\\Services\\UserServ"},
  };
  const schema::SchemaCollection schemas = Names({"User", "Post"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write({{"app/Models/A.php", c.before}});
    const int count = RepairModularImports(schemas, "", *reporter_);
    EXPECT_EQ(dir_.Read("app/Models/A.php"), c.after);
    EXPECT_EQ(count, c.before == c.after ? 0 : 1);
  }
  EXPECT_EQ(Printed(), "");
}

TEST_F(NamespaceRepairTest, LegacyReferencesMoveToModularNamespaces) {
  const std::string before =
      "use App\\Models\\Base\\UserBaseModel;\n"
      "use App\\Models\\Plivex\\Base\\UserBaseModel;\n"
      "use App\\Http\\Requests\\PlivexBase\\UserStoreRequestBase;\n"
      "use App\\Http\\Requests\\PlivexBase\\UserUpdateRequestBase;\n"
      "use App\\Http\\Resources\\PlivexBase\\UserResourceBase;\n"
      "use App\\Http\\Controllers\\PlivexBase\\UserControllerBase;\n"
      "use App\\Services\\PlivexBase\\UserServiceBase;\n"
      "use App\\Policies\\Plivex\\Base\\UserPolicyBase;\n"
      "use App\\Models\\Base\\GoneBaseModel;\n"
      "use App\\Models\\Base\\UserProfileBaseModel;\n";
  const std::string after =
      "use App\\Modules\\User\\Models\\UserBaseModel;\n"
      "use App\\Modules\\User\\Models\\UserBaseModel;\n"
      "use App\\Modules\\User\\Requests\\UserStoreRequestBase;\n"
      "use App\\Modules\\User\\Requests\\UserUpdateRequestBase;\n"
      "use App\\Modules\\User\\Resources\\UserResourceBase;\n"
      "use App\\Modules\\User\\Controllers\\UserControllerBase;\n"
      "use App\\Modules\\User\\Services\\UserServiceBase;\n"
      "use App\\Modules\\User\\Policies\\UserPolicyBase;\n"
      "use App\\Models\\Base\\GoneBaseModel;\n"
      "use App\\Modules\\UserProfile\\Models\\UserProfileBaseModel;\n";
  dir_.Write({{"app/Services/Billing/InvoiceService.php", before}});
  EXPECT_EQ(UpdateEditableImports(Names({"User", "UserProfile"}), *reporter_), 1);
  EXPECT_EQ(dir_.Read("app/Services/Billing/InvoiceService.php"), after);
}

TEST_F(NamespaceRepairTest, OnlyPhpFilesOfTheWalkedDirectoriesAreTouched) {
  const std::string stale = "App\\Plivex\\Modules\\UserService\\Services\\UserServiceBase";
  const std::string fixed = "App\\Plivex\\Modules\\User\\Services\\UserServiceBase";
  dir_.Write({
      {"app/Services/A.php", stale},
      {"app/Services/B.PHP", stale},
      {"app/Services/C.php.bak", stale},
      {"app/Services/deep/er/D.php", stale},
      {"app/Jobs/E.php", stale},
      {"root/app/Services/F.php", stale},
  });
  EXPECT_EQ(RepairModularImports(Names({"User"}), "", *reporter_), 2);
  EXPECT_EQ(dir_.Read("app/Services/A.php"), fixed);
  EXPECT_EQ(dir_.Read("app/Services/deep/er/D.php"), fixed);
  for (const char* untouched : {"app/Services/B.PHP", "app/Services/C.php.bak", "app/Jobs/E.php",
                                "root/app/Services/F.php"}) {
    EXPECT_EQ(dir_.Read(untouched), stale) << untouched;
  }

  EXPECT_EQ(RepairModularImports(Names({"User"}), "root", *reporter_), 1);
  EXPECT_EQ(dir_.Read("root/app/Services/F.php"), fixed);
}

TEST_F(NamespaceRepairTest, FileInTwoWalkedDirectoriesCountsOnce) {
  dir_.Write({{"app/Models/Plivex/A.php", "App\\Plivex\\Modules\\UserPolicy\\Policies\\UserPolicyBase"}});
  EXPECT_EQ(RepairModularImports(Names({"User"}), "", *reporter_), 1);
}

TEST_F(NamespaceRepairTest, UnchangedFilesAreNotWrittenAndRewrittenOnesKeepTheirMode) {
  dir_.Write({
      {"app/Models/Same.php", "<?php // nothing stale\n"},
      {"app/Models/Stale.php", "App\\Plivex\\Modules\\UserPolicy\\Policies\\UserPolicyBase"},
  });
  ASSERT_EQ(chmod("app/Models/Stale.php", 0751), 0);
  ASSERT_EQ(chmod("app/Models/Same.php", 0444), 0);
  struct stat same_before {};
  ASSERT_EQ(stat("app/Models/Same.php", &same_before), 0);

  EXPECT_EQ(RepairModularImports(Names({"User"}), "", *reporter_), 1);

  Result<FileInfo> stale = Stat("app/Models/Stale.php");
  ASSERT_TRUE(stale.has_value());
  EXPECT_EQ(stale->mode & 07777, 0751);
  struct stat same_after {};
  ASSERT_EQ(stat("app/Models/Same.php", &same_after), 0);
  EXPECT_EQ(same_after.st_ino, same_before.st_ino);
  EXPECT_EQ(same_after.st_mtim.tv_nsec, same_before.st_mtim.tv_nsec);
  EXPECT_EQ(same_after.st_mtim.tv_sec, same_before.st_mtim.tv_sec);
  // No temporary file stays beside them.
  Result<std::vector<DirEntry>> entries = ReadDir("app/Models");
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), 2u);
}

TEST_F(NamespaceRepairTest, LinkedFileIsRewrittenAtItsTarget) {
  dir_.Write({{"shared/Policy.php", "App\\Plivex\\Modules\\UserPolicy\\Policies\\UserPolicyBase"}});
  ASSERT_EQ(mkdir("app", 0755), 0);
  ASSERT_EQ(mkdir("app/Policies", 0755), 0);
  ASSERT_EQ(symlink("../../shared/Policy.php", "app/Policies/Policy.php"), 0);

  EXPECT_EQ(RepairModularImports(Names({"User"}), "", *reporter_), 1);
  Result<FileInfo> link = Lstat("app/Policies/Policy.php");
  ASSERT_TRUE(link.has_value());
  EXPECT_TRUE(link->is_symlink);
  EXPECT_EQ(dir_.Read("shared/Policy.php"), "App\\Plivex\\Modules\\User\\Policies\\UserPolicyBase");
}

TEST_F(NamespaceRepairTest, UnreadableFileIsReportedWithItsPathAndTheOthersRepaired) {
  const std::string stale = "App\\Plivex\\Modules\\UserPolicy\\Policies\\UserPolicyBase";
  dir_.Write({{"app/Models/A.php", stale}, {"app/Models/C.php", stale}});
  ASSERT_EQ(symlink("missing.php", "app/Models/B.php"), 0);

  EXPECT_EQ(RepairModularImports(Names({"User"}), "", *reporter_), 2);
  EXPECT_EQ(Printed(), "⚠ Namespace repair skipped app/Models/B.php: open app/Models/B.php: no such file or directory\n");
  EXPECT_EQ(dir_.Read("app/Models/C.php"), "App\\Plivex\\Modules\\User\\Policies\\UserPolicyBase");
}

// Permissions never bind root: the repair runs as nobody.
TEST_F(NamespaceRepairTest, FilesWithoutPermissionsAreReportedAndTheOthersRepaired) {
  const std::string stale = "App\\Plivex\\Modules\\UserPolicy\\Policies\\UserPolicyBase";
  dir_.Write({
      {"app/Models/A.php", stale},
      {"app/Models/B.php", stale},
      {"app/Policies/C.php", stale},
  });
  testing::RunUnprivileged(dir_.path(), [&] {
    ASSERT_EQ(chmod("app/Models/A.php", 0000), 0);
    ASSERT_EQ(chmod("app/Policies", 0555), 0);  // C.php readable, its directory takes no new file

    EXPECT_EQ(RepairModularImports(Names({"User"}), "", *reporter_), 1);
    ASSERT_EQ(chmod("app/Models/A.php", 0644), 0);
    ASSERT_EQ(chmod("app/Policies", 0755), 0);

    EXPECT_EQ(dir_.Read("app/Models/A.php"), stale);
    EXPECT_EQ(dir_.Read("app/Models/B.php"), "App\\Plivex\\Modules\\User\\Policies\\UserPolicyBase");
    EXPECT_EQ(dir_.Read("app/Policies/C.php"), stale);
    const std::string printed = Printed();
    EXPECT_THAT(printed, HasSubstr("⚠ Namespace repair skipped app/Models/A.php: open app/Models/A.php: "
                                   "permission denied\n"));
    EXPECT_THAT(printed, HasSubstr("⚠ Namespace repair skipped app/Policies/C.php: creating temp file"));
  });
}

// The repair walks a root only inside the project: a disabled target's
// root elsewhere is not the run's to touch, and a root reached through a
// link leading out stops the run before it begins (and is passed over
// should it appear later). A disabled target's root inside is repaired as
// before.
TEST_F(NamespaceRepairTest, RootsOutsideTheProjectAreNeverWalked) {
  const std::string stale = "use App\\Plivex\\Modules\\PostPolicy\\Policies\\PostPolicyBase;\n";
  const std::string repaired = "use App\\Plivex\\Modules\\Post\\Policies\\PostPolicyBase;\n";
  testing::TempDir sentinel;
  sentinel.Write({{"app/Models/Post.php", stale}, {"app/Policies/PostPolicy.php", stale}});
  dir_.Write({{"old/app/Models/Post.php", stale}});
  ASSERT_EQ(symlink(sentinel.path().c_str(), "backend"), 0);
  const testing::FileTree before = testing::Checksums(sentinel.path());
  const auto target = [](std::string name, bool enabled, std::string root) {
    config::CodegenLaravelTarget laravel{.name = std::move(name)};
    laravel.settings.enable = enabled;
    laravel.settings.root_path = std::move(root);
    return laravel;
  };

  config::PlivexConfig elsewhere;
  elsewhere.codegen.emplace();
  elsewhere.codegen->laravel = {target("api", true, ""), target("gone", false, sentinel.path()),
                                target("old", false, "old")};
  EXPECT_TRUE(CheckRepairPaths(elsewhere, /*repair=*/true, /*cleanup_legacy=*/false).has_value());
  RepairAfterCodegen(elsewhere, Names({"Post"}), *reporter_);
  EXPECT_EQ(testing::Checksums(sentinel.path()), before);
  EXPECT_EQ(dir_.Read("old/app/Models/Post.php"), repaired);

  config::PlivexConfig linked;
  linked.codegen.emplace();
  linked.codegen->laravel = {target("api", false, "backend")};
  Status checked = CheckRepairPaths(linked, /*repair=*/true, /*cleanup_legacy=*/false);
  ASSERT_FALSE(checked.has_value());
  EXPECT_THAT(checked.error().message(),
              HasSubstr("the namespace repair's directory \"backend/app/Models\" leads outside the project through "
                        "the link \"backend\""));
  RepairAfterCodegen(linked, Names({"Post"}), *reporter_);
  EXPECT_EQ(testing::Checksums(sentinel.path()), before);
  EXPECT_THAT(Printed(), HasSubstr("⚠ Namespace repair skipped backend/app/Models: the namespace repair's directory "
                                   "\"backend/app/Models\" leads outside the project through the link \"backend\""));
}

// The legacy clean-up removes a legacy directory only inside the project.
TEST_F(NamespaceRepairTest, LegacyCleanUpNeverRemovesThroughALink) {
  testing::TempDir sentinel;
  sentinel.Write({{"Models/Base/UserBaseModel.php", "<?php\n"}, {"Models/User.php", "use App\\Models\\Base\\UserBaseModel;\n"}});
  ASSERT_TRUE(MkdirAll("app").has_value());
  ASSERT_EQ(symlink((sentinel.path() + "/Models").c_str(), "app/Models"), 0);
  const testing::FileTree before = testing::Checksums(sentinel.path());
  config::PlivexConfig cfg;
  Status checked = CheckRepairPaths(cfg, /*repair=*/false, /*cleanup_legacy=*/true);
  ASSERT_FALSE(checked.has_value());
  EXPECT_THAT(checked.error().message(), HasSubstr("the legacy directory \"app/Models/Plivex/Base\" leads outside the "
                                                   "project through the link \"app/Models\""));
  CleanUpLegacy(Names({"User"}), *reporter_);
  EXPECT_EQ(testing::Checksums(sentinel.path()), before);
}

// A link at a legacy directory's place, to a folder of the project, is no
// legacy directory: the clean-up passes over it, saying so, and what it
// leads to stays.
TEST_F(NamespaceRepairTest, LegacyCleanUpPassesOverALinkToAFolderOfTheProject) {
  const std::string generated = "<?php\n\n/**\n * This file is AUTO-GENERATED by Plivex.\n */\n\nclass UserBaseModel {}\n";
  ASSERT_TRUE(MkdirAll("app/Shared").has_value());
  ASSERT_TRUE(MkdirAll("app/Models").has_value());
  ASSERT_TRUE(WriteFile("app/Shared/UserBaseModel.php", generated).has_value());
  ASSERT_EQ(symlink("../Shared", "app/Models/Base"), 0);
  const testing::FileTree before = testing::Checksums("app");
  CleanUpLegacy(Names({"User"}), *reporter_);
  EXPECT_EQ(testing::Checksums("app"), before);
  EXPECT_TRUE(Lstat("app/Models/Base").has_value());
  EXPECT_THAT(Printed(), HasSubstr("Could not remove app/Models/Base: app/Models/Base is not a directory but a "
                                   "symbolic link"));
}

// The program's PHP is told by the comment that opens the file, whatever
// the line ends; a class of the user's whose own comment quotes the line
// lower down is not the program's.
TEST(GeneratedPhp, IsToldByTheCommentThatOpensTheFile) {
  const std::string banner =
      "<?php\n\n/**\n * \u26A0\uFE0F DO NOT EDIT THIS FILE! \u26A0\uFE0F\n *\n"
      " * This file is AUTO-GENERATED by Plivex.\n */\n\nclass A {}\n";
  struct Case {
    std::string name;
    std::string head;
    bool generated;
  };
  const Case cases[] = {
      {"the header as written", banner, true},
      {"the short header", "<?php\n/**\n * This file is AUTO-GENERATED by Plivex.\n */\n", true},
      {"CRLF", "<?php\r\n\r\n/**\r\n * This file is AUTO-GENERATED by Plivex.\r\n */\r\n", true},
      {"a byte order mark", "\xEF\xBB\xBF" + banner, true},
      {"a class whose doc comment quotes it", "<?php\n\nnamespace App;\n\n/**\n * This file is AUTO-GENERATED by "
       "Plivex.\n */\nclass Mine {}\n", false},
      {"a second comment that holds it", "<?php\n\n/**\n * Mine.\n */\n/**\n * This file is AUTO-GENERATED by "
       "Plivex.\n */\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsGeneratedPhp(c.head), c.generated);
  }
}

}  // namespace
}  // namespace plivex::project
