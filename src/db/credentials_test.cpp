/*
 * Checks loading, lookup and saving of connection credentials against real files, each test in a
 * temporary directory of its own, so no state passes between them. Most cases write a raw file or
 * save an update, then compare the exact bytes left behind or load the file again and look a
 * connection up. The failing cases expect load and save to refuse alike, because a save has to
 * read the old lines in order to keep them.
 */
#include "db/credentials.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "testing/testing.h"

namespace plivex::db {
namespace {

mode_t Mode(const std::string& path) {
  // Zeroed because a failed EXPECT_EQ does not end the function: the mode then comes back as 0 and
  // the caller's comparison fails too.
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits, so a regular file's 0100600 compares equal to 0600.
  return info.st_mode & 0777;
}

// For `pass`, std::nullopt keeps the stored password, while an empty text replaces it with an
// empty one.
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
  // DB_MAIN_REPLICA_HOST shares the prefix DB_MAIN_ but belongs to the connection main_replica, so
  // saving main must leave it in place. The carriage return on the first line is gone after the
  // save.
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
  // The first three lines yield no entry: no name, an empty name, and a space before the equals
  // sign. "a=b " is split at its first equals sign and loses its trailing space; the indent before
  // DB_A_USER is skipped, but the space after its equals sign is part of the value.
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
  // Written as it stands, this host would become two lines, the second setting a password for the
  // connection "other".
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

// What a cloned repository can hold at the credentials' name: a link to
// another program's secrets, or to a device, or a FIFO nobody writes. None
// is read, none blocks, and a save writes nothing: the lines outside never
// reach a file inside the project.
TEST(Credentials, AFileThatIsNoRegularFileOfTheDirectoryIsNeitherReadNorCopied) {
  testing::TempDir outside;
  outside.Write({{"credentials", "aws_secret_access_key=SECRET\nDB_MAIN_HOST=elsewhere\n"}});
  struct Case {
    std::string name;
    std::string reason;
  };
  const Case cases[] = {
      {"link to a file outside", "it leads outside"},
      {"link to a device", "it leads outside"},
      {"fifo", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = dir.Join(".env.plivex");
    const int made = c.name == "link to a file outside" ? symlink(outside.Join("credentials").c_str(), path.c_str())
                     : c.name == "link to a device"     ? symlink("/dev/zero", path.c_str())
                                                        : mkfifo(path.c_str(), 0600);
    ASSERT_EQ(made, 0);
    Result<CredentialSet> loaded = LoadCredentials(dir.path());
    ASSERT_FALSE(loaded);
    EXPECT_THAT(loaded.error().message(), ::testing::HasSubstr(c.reason));
    Status saved = SaveCredentials(dir.path(), "main", Update("h", "p"));
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error().message(), ::testing::HasSubstr(c.reason));
    // Lstat looks at the link itself, not its target. A save that had replaced the name would have
    // left a regular file here.
    Result<FileInfo> left = Lstat(path);
    ASSERT_TRUE(left.has_value());
    EXPECT_FALSE(left->is_regular);
  }
  EXPECT_EQ(outside.Read("credentials"), "aws_secret_access_key=SECRET\nDB_MAIN_HOST=elsewhere\n");
}

// A link to a file inside the project is followed as before.
TEST(Credentials, ALinkInsideTheDirectoryIsRead) {
  testing::TempDir dir;
  dir.Write({{"config/credentials", "DB_MAIN_HOST=inside\n"}});
  // The relative target resolves from the directory holding the link, so the real path stays
  // inside it.
  ASSERT_EQ(symlink("config/credentials", dir.Join(".env.plivex").c_str()), 0);
  Result<CredentialSet> loaded = LoadCredentials(dir.path());
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(CredentialsOf(*loaded, "main").host, "inside");
}

}  // namespace
}  // namespace plivex::db
