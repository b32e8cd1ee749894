#include "base/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/path.h"

namespace plivex {
namespace {

using std::chrono::milliseconds;

class FileLockTest : public testing::Test {
 protected:
  void SetUp() override {
    Result<std::string> dir = MakeTempDir(testing::TempDir(), "file-lock-test-*");
    ASSERT_TRUE(dir.has_value()) << dir.error().message();
    dir_ = *dir;
    path_ = Join({dir_, ".generate.lock"});
  }
  void TearDown() override { EXPECT_TRUE(RemoveAll(dir_).has_value()); }

  std::string dir_;
  std::string path_;
};

// A second process that takes the lock and holds it until told to let go.
class Holder {
 public:
  explicit Holder(const std::string& path, bool release_before_exit = true) {
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(done[1]);
      Result<FileLock> lock = FileLock::Acquire(path, milliseconds(5000));
      const char status = lock ? 'y' : 'n';
      (void)!write(ready[1], &status, 1);
      char ignored;
      (void)!read(done[0], &ignored, 1);  // returns when the parent closes its end
      if (lock && release_before_exit) lock->Release();
      _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    done_ = done[1];
    char status = 'n';
    locked_ = read(ready[0], &status, 1) == 1 && status == 'y';
    close(ready[0]);
  }
  ~Holder() { Finish(); }

  bool locked() const { return locked_; }
  pid_t pid() const { return pid_; }

  // Lets the child go and waits for it to end.
  void Finish() {
    if (pid_ <= 0) return;
    close(done_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
  bool locked_ = false;
};

TEST_F(FileLockTest, CreatesThePrivateFileAndKeepsItAfterRelease) {
  {
    Result<FileLock> lock = FileLock::Acquire(path_, milliseconds(1000));
    ASSERT_TRUE(lock.has_value()) << lock.error().message();
    EXPECT_EQ(Stat(path_).value().mode, 0600u);
  }
  EXPECT_TRUE(Exists(path_));
  Result<FileLock> again = FileLock::Acquire(path_, milliseconds(1000));
  EXPECT_TRUE(again.has_value());
}

// A link at the lock's name, dangling or not, would make the lock create or
// hold a file elsewhere: it is refused and nothing is made at its target.
TEST_F(FileLockTest, NeverFollowsALinkAtItsName) {
  const std::string target = Join({dir_, "outside"});
  for (bool dangling : {true, false}) {
    SCOPED_TRACE(dangling ? "dangling" : "to a file");
    if (!dangling) {
      ASSERT_TRUE(WriteFile(target, "").has_value());
    }
    ASSERT_EQ(symlink(target.c_str(), path_.c_str()), 0);
    Result<FileLock> lock = FileLock::Acquire(path_, milliseconds(1000));
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error().message(), "open " + path_ + ": is a symbolic link");
    EXPECT_EQ(lock.error().kind(), ErrorKind::kInvalid);
    EXPECT_EQ(Exists(target), !dangling);
    ASSERT_TRUE(Remove(path_).has_value());
  }
}

// A FIFO at the lock's name (a cloned project can hold one) would block
// the open until some writer came: it is refused at once, naming it.
TEST_F(FileLockTest, RefusesAFifoAtItsNameWithoutBlocking) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  std::future<Result<FileLock>> attempt =
      std::async(std::launch::async, [&] { return FileLock::Acquire(path_, milliseconds(1000)); });
  if (attempt.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // A writer lets a blocked open go, so that the test ends.
    const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    ADD_FAILURE() << "the attempt blocked on the FIFO";
    attempt.wait();
    if (writer >= 0) ::close(writer);
    return;
  }
  Result<FileLock> lock = attempt.get();
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().message(), "open " + path_ + ": not a regular file");
  EXPECT_EQ(lock.error().kind(), ErrorKind::kInvalid);
  Result<FileInfo> info = Lstat(path_);
  ASSERT_TRUE(info.has_value());
  EXPECT_FALSE(info->is_regular);
}

TEST_F(FileLockTest, TimesOutWhileAnotherProcessHoldsTheLock) {
  Holder holder(path_);
  ASSERT_TRUE(holder.locked());

  Result<FileLock> lock = FileLock::Acquire(path_, milliseconds(300));
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().message(), "context deadline exceeded");
  EXPECT_EQ(lock.error().kind(), ErrorKind::kTimeout);

  holder.Finish();
  Result<FileLock> after = FileLock::Acquire(path_, milliseconds(5000));
  EXPECT_TRUE(after.has_value());
}

// Whether this process has the file open: the waiting side opens the lock
// file before its first attempt to lock it.
bool OpenHere(const std::string& path) {
  Result<std::vector<DirEntry>> fds = ReadDir("/proc/self/fd");
  if (!fds) return false;
  for (const DirEntry& fd : *fds) {
    std::array<char, 4096> target;
    const ssize_t n = readlink(("/proc/self/fd/" + fd.name).c_str(), target.data(), target.size());
    if (n > 0 && std::string_view(target.data(), static_cast<std::size_t>(n)) == path) return true;
  }
  return false;
}

TEST_F(FileLockTest, WaitsForAHolderThatLetsGoBeforeTheDeadline) {
  auto holder = std::make_unique<Holder>(path_);
  ASSERT_TRUE(holder->locked());
  std::thread release([&] {
    const std::string lock_file = std::filesystem::canonical(path_).string();
    for (int i = 0; i < 30000 && !OpenHere(lock_file); ++i) std::this_thread::sleep_for(milliseconds(1));
    holder->Finish();
  });
  Result<FileLock> lock = FileLock::Acquire(path_, milliseconds(30000));
  release.join();
  EXPECT_TRUE(lock.has_value());
}

TEST_F(FileLockTest, AnEndedHolderLeavesNothingLocked) {
  {
    Holder crashed(path_, /*release_before_exit=*/false);
    ASSERT_TRUE(crashed.locked());
  }
  Result<FileLock> lock = FileLock::Acquire(path_, milliseconds(0));
  EXPECT_TRUE(lock.has_value());
}

TEST_F(FileLockTest, HeldLocksConflictWithinTheProcessToo) {
  Result<FileLock> first = FileLock::Acquire(path_, milliseconds(0));
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(FileLock::Acquire(path_, milliseconds(0)).has_value());
  FileLock moved = std::move(*first);
  EXPECT_FALSE(FileLock::Acquire(path_, milliseconds(0)).has_value());
  moved.Release();
  EXPECT_TRUE(FileLock::Acquire(path_, milliseconds(0)).has_value());
}

// What a waiting run says: which process holds the lock, and nothing once
// it is gone.
TEST_F(FileLockTest, HolderNamesTheProcessThatHoldsTheLock) {
  Holder holder(path_);
  ASSERT_TRUE(holder.locked());
  EXPECT_EQ(FileLock::Holder(path_), std::optional<long>(holder.pid()));
  holder.Finish();
  EXPECT_EQ(FileLock::Holder(path_), std::nullopt);
  EXPECT_EQ(FileLock::Holder(Join({dir_, "missing"})), std::nullopt);
}

// A directory stays while its files are removed: its lock still excludes
// the next holder when the file beside it is gone.
TEST_F(FileLockTest, ADirectoryIsLockedLikeAFile) {
  Result<FileLock> first = FileLock::Acquire(dir_, milliseconds(0), FileLock::Target::kDirectory);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  Result<FileLock> second = FileLock::Acquire(dir_, milliseconds(200), FileLock::Target::kDirectory);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind(), ErrorKind::kTimeout);
  EXPECT_EQ(FileLock::Holder(dir_), std::optional<long>(::getpid()));
  first->Release();
  EXPECT_TRUE(FileLock::Acquire(dir_, milliseconds(0), FileLock::Target::kDirectory).has_value());

  ASSERT_TRUE(WriteFile(path_, "").has_value());
  Result<FileLock> file = FileLock::Acquire(path_, milliseconds(0), FileLock::Target::kDirectory);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message(), "open " + path_ + ": not a directory");
  EXPECT_FALSE(FileLock::Acquire(Join({dir_, "missing"}), milliseconds(0), FileLock::Target::kDirectory));
}

TEST_F(FileLockTest, AFileThatCannotBeOpenedEndsTheAttemptsAtOnce) {
  const std::string missing = Join({dir_, "missing", ".generate.lock"});
  Result<FileLock> lock = FileLock::Acquire(missing, milliseconds(60000));
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().message(), "open " + missing + ": no such file or directory");
  EXPECT_FALSE(lock.error().Is(ErrorKind::kTimeout));
}

}  // namespace
}  // namespace plivex
