#include "db/credentials.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace plivex::db {
namespace {

mode_t Mode(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 0777;
}

CredentialsUpdate Update(std::string host, std::optional<std::string> pass) {
  return {.host = std::move(host), .port = "5432", .user = "u", .pass = std::move(pass), .dbname = "d"};
}

TEST(Credentials, MissingFileIsEmptyAndFirstSaveWritesFiveOwnerOnlyLines) {
  testing::TempDir dir;
  Result<CredentialSet> empty = LoadCredentials(dir.path());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  ASSERT_TRUE(SaveCredentials(dir.path(), "main", Update("h", "p w'=;")));
  EXPECT_EQ(dir.Read(".env.plivex"),
            "DB_MAIN_HOST=h\nDB_MAIN_PORT=5432\nDB_MAIN_USER=u\nDB_MAIN_PASS=p w'=;\nDB_MAIN_NAME=d\n");
  EXPECT_EQ(Mode(dir.Join(".env.plivex")), 0600u);
  Result<CredentialSet> set = LoadCredentials(dir.path());
  ASSERT_TRUE(set);
  EXPECT_EQ(CredentialsOf(*set, "MAIN").pass, "p w'=;");
}

TEST(Credentials, SaveKeepsOtherLinesAndMovesTheConnectionToTheEnd) {
  testing::TempDir dir;
  dir.Write({{".env.plivex",
              "# comment\r\n\nDB_MAIN_HOST=old\nDB_MAIN_REPLICA_HOST=r\nOTHER=1\nDB_MAIN_PASS=secret\n"}});
  ASSERT_TRUE(SaveCredentials(dir.path(), "Main", Update("new", std::nullopt)));
  // Without a password in the request the stored one stays.
  EXPECT_EQ(dir.Read(".env.plivex"),
            "# comment\n\nDB_MAIN_REPLICA_HOST=r\nOTHER=1\nDB_MAIN_HOST=new\nDB_MAIN_PORT=5432\nDB_MAIN_USER=u\n"
            "DB_MAIN_PASS=secret\nDB_MAIN_NAME=d\n");
  ASSERT_TRUE(SaveCredentials(dir.path(), "main", Update("new", "")));
  Result<CredentialSet> set = LoadCredentials(dir.path());
  ASSERT_TRUE(set);
  EXPECT_EQ(CredentialsOf(*set, "main").pass, "");
  EXPECT_EQ(CredentialsOf(*set, "main_replica").host, "r");
}

TEST(Credentials, LoadReadsOnlyWellFormedKeysAndTheLastLineWins) {
  testing::TempDir dir;
  dir.Write({{".env.plivex",
              "DB_HOST=x\nDB__HOST=y\nDB_A_HOST =z\nDB_A_HOST=first\nDB_A_HOST=a=b \n  DB_A_USER= spaced\n"}});
  Result<CredentialSet> set = LoadCredentials(dir.path());
  ASSERT_TRUE(set);
  EXPECT_EQ(set->size(), 1u);
  EXPECT_EQ(CredentialsOf(*set, "a").host, "a=b");
  EXPECT_EQ(CredentialsOf(*set, "a").user, " spaced");
}

TEST(Credentials, RefusesLineBreaksThatWouldForgeAnotherLine) {
  testing::TempDir dir;
  Status saved = SaveCredentials(dir.path(), "main", Update("h\nDB_OTHER_PASS=x", "p"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "credential values cannot hold line breaks");
  EXPECT_FALSE(dir.Exists(".env.plivex"));
}

TEST(Credentials, TooLongLineIsAnError) {
  testing::TempDir dir;
  dir.Write({{".env.plivex", "DB_A_HOST=" + std::string(70000, 'x') + "\n"}});
  EXPECT_FALSE(LoadCredentials(dir.path()));
  EXPECT_FALSE(SaveCredentials(dir.path(), "a", Update("h", "p")));
}

}  // namespace
}  // namespace plivex::db
