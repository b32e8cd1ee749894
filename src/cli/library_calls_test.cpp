// The commands as library calls (project/generate.h, validate.h, diff.h,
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/signals.h"
#include "project/diff.h"
#include "project/generate.h"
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
  void Progress(std::string_view line) override { progress.emplace_back(line); }
  void Warning(std::string_view line) override { warnings.emplace_back(line); }
  void Notice(std::string_view line) override { notices.emplace_back(line); }

  std::vector<std::string> progress;
  std::vector<std::string> warnings;
  std::vector<std::string> notices;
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

  const auto tree = [&] {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(project.path())) {
      const std::string relative = std::filesystem::relative(entry.path(), project.path()).string();
      if (relative.starts_with(".plivex/codegen-cache") || relative == ".plivex/.generate.lock") continue;
      entries.push_back(relative + (entry.is_regular_file() ? "=" + testing::ReadFile(entry.path().string()) : ""));
    }
    std::ranges::sort(entries);
    return entries;
  };
  const std::vector<std::string> before = tree();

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
  EXPECT_EQ(tree(), before);
}

}  // namespace
}  // namespace plivex::cli
