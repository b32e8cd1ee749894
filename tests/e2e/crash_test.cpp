// Runs cut short: killed at any moment, stopped by the file-size limit, or
// missing the numbered copy of their lock. The next run must end exactly as
// an uninterrupted run would, and no partial or duplicate migration is ever
// seen under a migration's name.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSchemas = 200;

// A chain of schemas, each pointing at the one before; `changed` gives each
// a new property and adds ten schemas, so the run writes alters and creates.
testing::FileTree ChainProject(bool changed) {
  testing::FileTree files = {{"plivex.yaml", kStableConfig}};
  const int count = changed ? kSchemas + 10 : kSchemas;
  for (int i = 0; i < count; ++i) {
    std::string text = fmt::format("properties:\n  title:\n    type: String\n    length: {}\n", 50 + i % 7);
    if (i > 0) text += fmt::format("  parent:\n    type: Association\n    relation: ManyToOne\n    target: S{:03}\n", i - 1);
    if (changed && i < kSchemas) text += "  note:\n    type: Text\n    nullable: true\n";
    files[fmt::format("schemas/S{:03}.yaml", i)] = text;
  }
  return files;
}

// The project's files without what differs between two equal runs: the
// generate lock and the time each lock version was written.
testing::FileTree Comparable(const Project& project) {
  static const std::regex kTimestamp(R"("timestamp": "[^"]*")");
  testing::FileTree files = project.Files();
  files.erase(".plivex/.generate.lock");
  for (auto& [path, content] : files) {
    if (path.starts_with(".plivex/") && path.ends_with(".json")) {
      content = std::regex_replace(content, kTimestamp, R"("timestamp": "")");
    }
  }
  return files;
}

// Starts plivex in the project, kills it after `delay` unless it ended
// first; true when it was killed.
bool RunKilledAfter(const Project& project, const std::vector<std::string>& args, Clock::duration delay) {
  std::vector<std::string> argv_strings = {PLIVEX_BINARY};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (chdir(project.path().c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const Clock::time_point deadline = Clock::now() + delay;
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(child, &status, WNOHANG) == child) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return WIFSIGNALED(status);
}

// After a cut-short run: every file that carries a migration's name is one
// of the files before the run or one of the complete files after it.
void ExpectNoPartialMigration(const Project& project, const testing::FileTree& before,
                              const testing::FileTree& after) {
  for (const auto& [path, content] : project.Files()) {
    if (!path.starts_with("database/migrations/")) continue;
    const std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_FALSE(name.starts_with(".")) << "temporary left visible: " << path;
    const bool known = (before.contains(path) && before.at(path) == content) ||
                       (after.contains(path) && after.at(path) == content);
    EXPECT_TRUE(known) << "partial or foreign migration: " << path;
  }
}

struct Reference {
  testing::FileTree before;  // after the first run
  testing::FileTree after;   // after the run under test, uninterrupted
  Clock::duration took;      // how long that run took
};

Reference Uninterrupted(const std::vector<std::string>& args, bool change) {
  Project project(ChainProject(false));
  EXPECT_EQ(project.Run({"generate"}).status, 0);
  Reference reference;
  reference.before = Comparable(project);
  if (change) project.Write(ChainProject(true));
  const Clock::time_point start = Clock::now();
  RunResult run = project.Run(args);
  reference.took = Clock::now() - start;
  EXPECT_EQ(run.status, 0) << run.err;
  reference.after = Comparable(project);
  return reference;
}

// Kills at spread-out moments of the run, from its start to its end, so
// that every phase (loading, writing migrations, the lock) is hit; then the
// next run (the same command) must leave exactly the uninterrupted result.
void KillAtEveryPhase(const std::vector<std::string>& args, bool change) {
  const Reference reference = Uninterrupted(args, change);
  constexpr int kRounds = 12;
  int killed = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto delay = reference.took * (round + 1) / (kRounds + 1);
    SCOPED_TRACE(fmt::format("killed after {} of {} us", std::chrono::duration_cast<std::chrono::microseconds>(delay).count(),
                             std::chrono::duration_cast<std::chrono::microseconds>(reference.took).count()));
    Project project(ChainProject(false));
    ASSERT_EQ(project.Run({"generate"}).status, 0);
    if (change) project.Write(ChainProject(true));
    const testing::FileTree before = project.Files();
    if (RunKilledAfter(project, args, delay)) ++killed;
    ExpectNoPartialMigration(project, before, [&] {
      testing::FileTree after = before;
      for (const auto& [path, content] : reference.after) after[path] = content;
      return after;
    }());

    RunResult next = project.Run(args);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Comparable(project), reference.after);
  }
  EXPECT_GT(killed, kRounds / 2) << "most rounds should end in a kill";
}

TEST(Crash, AKilledRunIsUndoneAndTheNextRunEndsAsAnUninterruptedOne) { KillAtEveryPhase({"generate"}, true); }

TEST(Crash, AKilledForcedRunLeavesTheOldSetOrTheNewOneWhole) { KillAtEveryPhase({"generate", "--force"}, true); }

// Past the file-size limit the run fails with an error, leaves no partial
// migration and no temporary file, and the next run completes it.
TEST(Crash, AFileSizeLimitLeavesNothingPartialBehind) {
  const Reference reference = Uninterrupted({"generate"}, true);
  for (const std::string limit : {"8", "64", "400"}) {
    SCOPED_TRACE("ulimit -f " + limit);
    Project project(ChainProject(false));
    ASSERT_EQ(project.Run({"generate"}).status, 0);
    project.Write(ChainProject(true));
    const testing::FileTree before = project.Files();
    RunResult limited = testing::RunProgram(
        "/bin/sh", {.args = {"-c", "ulimit -f " + limit + "; exec \"$0\" generate", PLIVEX_BINARY},
                    .dir = project.path()});
    EXPECT_EQ(limited.status, 1) << limited.err;
    EXPECT_THAT(limited.err, ::testing::HasSubstr("file too large"));
    EXPECT_EQ(project.Files(), before);

    RunResult next = project.Run({"generate"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Comparable(project), reference.after);
  }
}

// A lock whose numbered copy is missing (a run killed between the two by an
// earlier build) gets the copy back on the next run.
TEST(Crash, AMissingVersionCopyIsRestored) {
  Project project(BlogProject());
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  const std::string copy = project.Read(".plivex/versions/v1.json");
  project.Remove(".plivex/versions/v1.json");
  RunResult next = project.Run({"generate"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(project.Read(".plivex/versions/v1.json"), copy);
}

}  // namespace
}  // namespace plivex::e2e
