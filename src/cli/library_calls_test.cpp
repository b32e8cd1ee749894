// The commands as library calls (project/generate/generate.h, validate.h, diff.h,
// list.h), as the MCP server and the GUI call them: several calls in one
// process on two projects, everything they have to say through a collecting
// reporter and their results, nothing on the process's standard output or
// error, and the same data as the commands print. And a cancelled run.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/output.h"
#include "base/signals.h"
#include "project/diff.h"
#include "project/generate/generate.h"
#include "project/list.h"
#include "project/reporter.h"
#include "project/validate.h"
#include "testing/testing.h"

namespace plivex::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class CollectingReporter : public project::Reporter {
 public:
  void Progress(std::string_view line) override {
    progress.emplace_back(line);
    out += std::string(line) + "\n";
  }
  void Warning(std::string_view line) override {
    warnings.emplace_back(line);
    out += std::string(line) + "\n";
  }
  void Notice(std::string_view line) override { notices.emplace_back(line); }

  std::vector<std::string> progress;
  std::vector<std::string> warnings;
  std::vector<std::string> notices;
  std::string out;  // progress and warnings in order, as the command prints them
};

// Whatever reaches descriptors 1 and 2 (a child's output included) while it
// lives goes to a file instead; Stop gives it back.
class CapturedStreams {
 public:
  explicit CapturedStreams(std::string path) : path_(std::move(path)) {
    std::fflush(nullptr);
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, STDOUT_FILENO);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~CapturedStreams() { (void)Stop(); }

  std::string Stop() {
    if (saved_out_ < 0) return "";
    std::fflush(nullptr);
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    close(saved_out_);
    close(saved_err_);
    saved_out_ = saved_err_ = -1;
    return testing::ReadFile(path_);
  }

 private:
  std::string path_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

const std::string kOneConnection = R"(connections:
  default:
    driver: mysql
    migrations:
      - type: laravel
        path: database/migrations
        stableTimestamps: true
)";

// Two connections, the second writing SQL files; an extend of a schema no
// set holds, which the loader warns about.
const std::string kTwoConnections = kOneConnection + R"(  reports:
    driver: pgsql
    migrations:
      - type: sql
        path: database/sql
)";

testing::FileTree Blog() {
  return {{"plivex.yaml", kOneConnection},
          {"schemas/User.yaml", "properties:\n  name:\n    type: String\n  email:\n    type: Email\n"},
          {"schemas/Post.yaml",
           "properties:\n  title:\n    type: String\n  status:\n    type: EnumRef\n    enum: PostStatus\n"
           "  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n"},
          {"schemas/PostStatus.yaml", "kind: enum\nvalues: [draft, published]\n"}};
}

testing::FileTree Shop() {
  return {{"plivex.yaml", kTwoConnections},
          {"schemas/Product.yaml", "group: catalog\nproperties:\n  name:\n    type: String\n"},
          {"schemas/Sale.yaml", "connection: reports\nproperties:\n  total:\n    type: Int\n"},
          {"schemas/Ghost.yaml", "kind: extend\ntarget: Legacy\nproperties:\n  flag:\n    type: Boolean\n"}};
}

// What one round of calls on one project gave.
struct Round {
  Result<project::ValidateReport> validate = Fail("not called");
  Result<project::ListReport> list = Fail("not called");
  Result<project::DiffReport> diff = Fail("not called");
  project::GenerateResult generate = {};
  CollectingReporter reporter = {};
};

// Paths in a configuration are taken from the working directory, as the
// commands run in the project's; a caller of the library enters it too.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

void CallAll(const std::string& dir, bool generate, Round& round) {
  InDirectory in(dir);
  const std::string config = "plivex.yaml";
  round.validate = project::Validate({.config_path = config}, round.reporter);
  round.list = project::List({.config_path = config}, round.reporter);
  round.diff = project::Diff({.config_path = config}, round.reporter);
  if (generate) round.generate = project::Generate({.config_path = config}, round.reporter);
}

std::vector<std::string> Names(const project::ListReport& report) {
  std::vector<std::string> names;
  for (const project::ListItem& item : report.items) names.push_back(item.name);
  return names;
}

// The lines `diff` prints for the report.
std::string DiffText(const project::DiffReport& report) {
  if (report.changes.empty()) return "No changes detected.\n";
  std::string text = fmt::format("Found {} change(s):\n\n", report.changes.size());
  for (const project::DiffChange& change : report.changes) text += "  " + project::DescribeChange(change) + "\n";
  return text;
}

testing::RunResult Plivex(const std::string& dir, std::vector<std::string> args) {
  return testing::RunPlivex({.args = std::move(args), .dir = dir});
}

// Every file and directory below `dir` by relative path, a file with its
// content; the generate lock's file and the Node tool's cache, which a run
// leaves whatever it does, are left out.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string relative = std::filesystem::relative(entry.path(), dir).string();
    if (relative.starts_with(".plivex/codegen-cache") || relative == ".plivex/.generate.lock") continue;
    entries[relative] = entry.is_regular_file() ? testing::ReadFile(entry.path().string()) : "/";
  }
  return entries;
}

TEST(LibraryCalls, TwiceOnTwoProjectsPrintNothingAndGiveWhatTheCommandsPrint) {
  testing::TempDir blog, shop, scratch;
  blog.Write(Blog());
  shop.Write(Shop());

  // Before generating: validate, list, diff; then generate. Then all again.
  std::vector<Round> rounds(4);
  CapturedStreams streams(scratch.Join("streams"));
  CallAll(blog.path(), /*generate=*/false, rounds[0]);
  CallAll(shop.path(), /*generate=*/false, rounds[1]);
  const std::string before = streams.Stop();
  EXPECT_EQ(before, "");

  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    const std::string dir = i == 0 ? blog.path() : shop.path();
    Round& round = rounds[i];
    ASSERT_TRUE(round.validate) << round.validate.error().message();
    ASSERT_TRUE(round.list) << round.list.error().message();
    ASSERT_TRUE(round.diff) << round.diff.error().message();
    EXPECT_EQ(round.validate->FindingCount(), 0u);
    EXPECT_EQ(Plivex(dir, {"validate"}).out, fmt::format("All {} schemas are valid.\n", round.validate->schemas));
    EXPECT_EQ(Plivex(dir, {"diff"}).out, DiffText(*round.diff));
    testing::RunResult listed = Plivex(dir, {"list"});
    for (const project::ListItem& item : round.list->items) {
      EXPECT_THAT(listed.out, HasSubstr(fmt::format("{}", fmt::join(item.properties, ", ")))) << item.name;
      EXPECT_THAT(listed.out, HasSubstr(item.name));
    }
    EXPECT_THAT(listed.out, HasSubstr(fmt::format("\n{} schema(s) found.\n", round.list->items.size())));
    EXPECT_EQ(listed.out.find("CONNECTION") != std::string::npos, round.list->several_connections);
  }
  EXPECT_THAT(Names(*rounds[0].list), ElementsAre("Post", "PostStatus", "User"));
  EXPECT_THAT(Names(*rounds[1].list), ElementsAre("Legacy", "Sale", "Product"));
  EXPECT_EQ(rounds[1].validate->connections.size(), 2u);
  // The loader's warning, once per call that loaded, and not printed.
  EXPECT_EQ(rounds[1].reporter.notices.size(), 3u);
  EXPECT_THAT(rounds[1].reporter.notices[0], HasSubstr("kind: extend target \"Legacy\" is not resolvable"));
  EXPECT_THAT(rounds[0].reporter.notices, IsEmpty());

  CapturedStreams again(scratch.Join("streams"));
  CallAll(blog.path(), /*generate=*/true, rounds[2]);
  CallAll(shop.path(), /*generate=*/true, rounds[3]);
  // Generated now: the second run of each finds nothing to do.
  Round blog_after, shop_after;
  CallAll(blog.path(), /*generate=*/true, blog_after);
  CallAll(shop.path(), /*generate=*/true, shop_after);
  const std::string during = again.Stop();
  EXPECT_EQ(during, "");

  for (Round* round : {&rounds[2], &rounds[3]}) {
    ASSERT_TRUE(round->generate.status) << round->generate.status.error().message();
    EXPECT_FALSE(round->generate.up_to_date);
    EXPECT_TRUE(round->generate.lock.written);
    EXPECT_EQ(round->generate.lock.version, 1);
    EXPECT_THAT(round->generate.files_written, Not(IsEmpty()));
    EXPECT_THAT(round->reporter.progress.back(), HasSubstr("Lock file updated (v1)."));
  }
  for (Round* round : {&blog_after, &shop_after}) {
    ASSERT_TRUE(round->generate.status) << round->generate.status.error().message();
    EXPECT_TRUE(round->generate.up_to_date);
    ASSERT_TRUE(round->diff);
    EXPECT_THAT(round->diff->changes, IsEmpty());
    EXPECT_THAT(round->reporter.progress, ElementsAre("No changes detected. Use --force to regenerate all migrations."));
  }
  for (const std::string& path : rounds[2].generate.files_written) EXPECT_TRUE(blog.Exists(path) || std::filesystem::exists(path)) << path;
  EXPECT_EQ(Plivex(blog.path(), {"generate", "--check"}).status, 0);
  EXPECT_EQ(Plivex(shop.path(), {"diff"}).out, DiffText(*shop_after.diff));
}

// The stand-in for the Node tool: marks that it runs, then hangs.
constexpr std::string_view kHangingTool = R"(require('fs').writeFileSync(process.env.TOOL_STARTED, '');
setTimeout(() => {}, 60000);
)";

TEST(LibraryCalls, CancelledGenerateStopsTheToolAndLeavesTheProjectAsBefore) {
  testing::TempDir project;
  testing::FileTree files = Blog();
  files["plivex.yaml"] += "codegen:\n  typescript:\n    - name: web\n      enable: true\n      output: resources/ts\n";
  files["node_modules/@plivexjp/plivex/ts-dist/cli.js"] = kHangingTool;
  project.Write(files);
  // A first run, so that the cancelled one has a lock and migrations to keep.
  ASSERT_EQ(Plivex(project.path(), {"generate", "--migrations-only"}).status, 0);
  project.Write({{"schemas/Tag.yaml", "properties:\n  name:\n    type: String\n"}});

  const std::map<std::string, std::string> before = Tree(project.path());

  Result<std::shared_ptr<Cancellation>> cancel = Cancellation::Create();
  ASSERT_TRUE(cancel.has_value());
  const std::string started = project.Join("started");
  setenv("TOOL_STARTED", started.c_str(), 1);
  std::atomic<bool> finished = false;
  std::jthread canceller([&] {
    for (int i = 0; i < 3000 && !std::filesystem::exists(started) && !finished; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    (*cancel)->Cancel();
  });
  CollectingReporter reporter;
  std::optional<InDirectory> in(project.path());
  const project::GenerateResult result = project::Generate({.cancel = cancel->get()}, reporter);
  in.reset();
  finished = true;
  canceller.join();
  unsetenv("TOOL_STARTED");

  ASSERT_TRUE(std::filesystem::exists(started)) << "the tool never ran";
  ASSERT_FALSE(result.status);
  EXPECT_TRUE(result.status.error().Is(ErrorKind::kCancelled)) << result.status.error().message();
  EXPECT_EQ(result.status.error().message(), "running codegen: typescript target \"web\": context canceled");
  std::filesystem::remove(started);
  EXPECT_EQ(Tree(project.path()), before);
}

// The lock says when it was written.
std::string WithoutTime(const std::string& text) {
  static const std::regex kTimestamp(R"("timestamp": "[^"]*")");
  // A first run's record names its lock by the digest of bytes that hold the time.
  static const std::regex kLockDigest(R"("lockDigest": "[^"]*")");
  return std::regex_replace(std::regex_replace(text, kTimestamp, R"("timestamp": "")"), kLockDigest,
                            R"("lockDigest": "")");
}

// One run into memory, in the project's directory.
project::GenerateResult GenerateIntoMemory(const std::string& dir, MemoryOutput& memory,
                                           CollectingReporter& reporter, project::GenerateOptions options = {}) {
  InDirectory in(dir);
  options.output = &memory;
  return project::Generate(options, reporter);
}

// The files the command wrote: new or changed since `before`.
// The notes a run on disk keeps for the next one (.plivex/cache) are no
// output, and a caller's output does not get them.
std::map<std::string, std::string> Written(const std::map<std::string, std::string>& before,
                                           const std::map<std::string, std::string>& after) {
  std::map<std::string, std::string> written;
  for (const auto& [path, bytes] : after) {
    if (path.starts_with(".plivex/cache/")) continue;
    auto old = before.find(path);
    if (bytes != "/" && (old == before.end() || old->second != bytes)) written.emplace(path, bytes);
  }
  return written;
}

// A run record is named by its time and its digest, which two runs never
// share: the one a run writes is compared under one name.
bool IsRunRecord(std::string_view path) { return path.starts_with(".plivex/runs/"); }

std::map<std::string, std::string> RecordNamed(std::map<std::string, std::string> files) {
  std::map<std::string, std::string> named;
  for (auto& [path, bytes] : files) named.emplace(IsRunRecord(path) ? ".plivex/runs/(the run's)" : path, std::move(bytes));
  return named;
}

std::map<std::string, std::string> Contents(const MemoryOutput& memory) {
  std::map<std::string, std::string> files;
  for (const auto& [path, file] : memory.files()) files.emplace(path, WithoutTime(file.bytes));
  return RecordNamed(std::move(files));
}

TEST(LibraryCalls, GenerateIntoMemoryGivesTheCommandsFilesAndLeavesTheDiskAlone) {
  testing::TempDir blog, shop, scratch;
  blog.Write(Blog());
  shop.Write(Shop());
  const std::map<std::string, std::string> blog_before = Tree(blog.path());
  const std::map<std::string, std::string> shop_before = Tree(shop.path());

  MemoryOutput blog_memory, shop_memory, blog_again;
  CollectingReporter blog_reporter, shop_reporter, again_reporter;
  CapturedStreams streams(scratch.Join("streams"));
  const project::GenerateResult blog_result = GenerateIntoMemory(blog.path(), blog_memory, blog_reporter);
  const project::GenerateResult shop_result = GenerateIntoMemory(shop.path(), shop_memory, shop_reporter);
  // A second call carries nothing over from the first.
  const project::GenerateResult again = GenerateIntoMemory(blog.path(), blog_again, again_reporter);
  EXPECT_EQ(streams.Stop(), "");

  ASSERT_TRUE(blog_result.status) << blog_result.status.error().message();
  ASSERT_TRUE(shop_result.status) << shop_result.status.error().message();
  ASSERT_TRUE(again.status) << again.status.error().message();
  EXPECT_EQ(Tree(blog.path()), blog_before);
  EXPECT_EQ(Tree(shop.path()), shop_before);
  EXPECT_EQ(Contents(blog_again), Contents(blog_memory));
  EXPECT_EQ(again_reporter.progress, blog_reporter.progress);

  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    testing::TempDir& project = i == 0 ? blog : shop;
    const MemoryOutput& memory = i == 0 ? blog_memory : shop_memory;
    const project::GenerateResult& result = i == 0 ? blog_result : shop_result;
    const CollectingReporter& reporter = i == 0 ? blog_reporter : shop_reporter;
    const std::map<std::string, std::string> before = Tree(project.path());
    const testing::RunResult command = Plivex(project.path(), {"generate"});
    ASSERT_EQ(command.status, 0) << command.err;
    std::map<std::string, std::string> written = Written(before, Tree(project.path()));
    for (auto& [path, bytes] : written) bytes = WithoutTime(bytes);
    EXPECT_EQ(Contents(memory), RecordNamed(std::move(written)));
    EXPECT_EQ(result.lock.version, 1);
    EXPECT_TRUE(result.lock.new_version);
    EXPECT_TRUE(memory.files().contains(".plivex/versions/v1.json"));
    EXPECT_EQ(reporter.out, command.out);
  }

  // A generated project with one schema more and one less: the run holds
  // every output, those that come out the same too, removes the stale ones,
  // and the lock's next version.
  blog.Write({{"schemas/Tag.yaml", "properties:\n  label:\n    type: String\n"}});
  std::filesystem::remove(blog.Join("schemas/PostStatus.yaml"));
  blog.Write({{"schemas/Post.yaml", "properties:\n  title:\n    type: String\n"}});
  const std::map<std::string, std::string> edited = Tree(blog.path());
  MemoryOutput next;
  CollectingReporter next_reporter;
  const project::GenerateResult second = GenerateIntoMemory(blog.path(), next, next_reporter);
  ASSERT_TRUE(second.status) << second.status.error().message();
  EXPECT_EQ(Tree(blog.path()), edited);
  EXPECT_EQ(second.lock.version, 2);
  const testing::RunResult command = Plivex(blog.path(), {"generate"});
  ASSERT_EQ(command.status, 0) << command.err;
  const std::map<std::string, std::string> generated = Tree(blog.path());
  for (const auto& [path, bytes] : Contents(next)) {
    if (IsRunRecord(path)) continue;
    ASSERT_TRUE(generated.contains(path)) << path;
    EXPECT_EQ(WithoutTime(generated.at(path)), bytes) << path;
  }
  for (const auto& [path, bytes] : Written(edited, generated)) {
    if (IsRunRecord(path)) continue;
    EXPECT_TRUE(next.files().contains(path)) << path;
  }
  for (const std::string& path : next.removed()) EXPECT_FALSE(generated.contains(path)) << path;
  for (const auto& [path, bytes] : edited) {
    if (!generated.contains(path)) {
      EXPECT_TRUE(next.removed().contains(path)) << path;
    }
  }
  EXPECT_EQ(next_reporter.out, command.out);
}

// What cannot go through an output stops the run before it writes.
TEST(LibraryCalls, GenerateIntoMemoryRefusesWhatWouldWriteTheDisk) {
  struct Case {
    std::string name;
    testing::FileTree files;
    project::GenerateOptions options;
    std::string error;
  };
  testing::FileTree pivot = Blog();
  pivot["schemas/Tag.yaml"] =
      "properties:\n  posts:\n    type: Association\n    relation: ManyToMany\n    target: Post\n";
  testing::FileTree interrupted = Blog();
  interrupted[".plivex/generate-journal.json"] = R"({"lockAfter": "", "steps": []})";
  testing::FileTree codegen = Blog();
  codegen["plivex.yaml"] += "codegen:\n  typescript:\n    - name: web\n      enable: true\n      output: resources/ts\n";
  const std::vector<Case> cases = {
      {"reset", Blog(), {.reset = true}, "--reset cannot write into a given output"},
      {"legacy", Blog(), {.cleanup_legacy = true}, "--cleanup-legacy cannot write into a given output"},
      {"pivot file", pivot, {}, "schemas/PostTag.yaml], which a run into a given output cannot do"},
      {"journal", interrupted, {}, "an interrupted run left .plivex/generate-journal.json"},
      {"node tool", codegen, {}, "the Node tool's targets cannot write into a given output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir project;
    project.Write(c.files);
    const std::map<std::string, std::string> before = Tree(project.path());
    MemoryOutput memory;
    CollectingReporter reporter;
    const project::GenerateResult result = GenerateIntoMemory(project.path(), memory, reporter, c.options);
    ASSERT_FALSE(result.status);
    EXPECT_TRUE(result.status.error().Is(ErrorKind::kInvalid)) << result.status.error().message();
    EXPECT_THAT(result.status.error().message(), HasSubstr(c.error));
    EXPECT_THAT(memory.files(), IsEmpty());
    EXPECT_EQ(Tree(project.path()), before);
  }
  // Under migrations only, the Node tool's targets are not in the way.
  testing::TempDir project;
  project.Write(codegen);
  MemoryOutput memory;
  CollectingReporter reporter;
  const project::GenerateResult result =
      GenerateIntoMemory(project.path(), memory, reporter, {.migrations_only = true});
  EXPECT_TRUE(result.status) << result.status.error().message();
}

}  // namespace
}  // namespace plivex::cli
