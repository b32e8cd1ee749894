// `plivex generate` with TypeScript and Laravel code-generation targets,
// against a stand-in for the external Node tool (testdata/codegen/standin.js)
// installed the way npm would install the real package: how the script is
// found, the command line and files each target gets, failures, interrupts,
// and the namespace repair of editable PHP files that follows.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/path.h"
#include "e2e/fixtures.h"
#include "e2e/project.h"

extern char** environ;

namespace plivex::e2e {
namespace {

using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kTestdata = PLIVEX_TESTDATA;
constexpr std::string_view kPackageDir = "node_modules/@plivexjp/plivex";

std::string StandIn() { return testing::ReadFile(kTestdata + "/codegen/standin.js"); }

std::string PackageJson(const std::string& version) {
  if (version.empty()) return R"({"name": "@plivexjp/plivex"})";
  return R"({"name": "@plivexjp/plivex", "version": ")" + version + R"("})";
}

// The stand-in where the package puts its script, with its package.json.
void InstallPackage(const Project& project, const std::string& version = "5.9.8") {
  project.Write({{std::string(kPackageDir) + "/ts-dist/cli.js", StandIn()},
                 {std::string(kPackageDir) + "/package.json", PackageJson(version)}});
}

void Symlink(const std::string& target, const std::string& link) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

// A search path holding the directory of `node` and, first, `extra`.
std::string SearchPath(const std::string& extra = "") {
  Result<std::string> node = LookPath("node");
  const std::string node_dir = node ? Dir(*node) : "/usr/bin";
  return (extra.empty() ? "" : extra + ":") + node_dir + ":/usr/bin:/bin";
}

// The runs the stand-in recorded, one JSON object each.
std::vector<nlohmann::json> Records(const Project& project) {
  std::vector<nlohmann::json> records;
  if (!project.Exists("standin.jsonl")) return records;
  std::istringstream lines(project.Read("standin.jsonl"));
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

// Synthetic configurations or other temporary files left in the project
// directory by the bridge.
std::vector<std::string> LeftoverTemporaryFiles(const Project& project) {
  std::vector<std::string> left;
  for (const std::string& name : project.List(".")) {
    if (name.starts_with(".plivex.codegen-target-") || name.starts_with(".tmp-")) left.push_back(name);
  }
  return left;
}

std::map<std::string, std::string> StandInEnv(std::map<std::string, std::string> more = {}) {
  more.try_emplace("PATH", SearchPath());
  more.try_emplace("STANDIN_MARK", "inherited");
  return more;
}

// Runs plivex with the stand-in's record file in the project.
RunResult RunWithStandIn(const Project& project, std::vector<std::string> args,
                         std::map<std::string, std::string> env = {}) {
  env["STANDIN_RECORD"] = project.path() + "/standin.jsonl";
  return project.Run(std::move(args), StandInEnv(std::move(env)));
}

const std::string kTypeScriptConfig = kStableConfig + R"(codegen:
  typescript:
    - name: web app
      enable: true
      modelsPath: ignored/because/output/wins
      output: resources/ts
      platform: react
      includeGroups: [blog]
    - name: off
      enable: false
      output: off/ts
    - name: nowhere
      enable: true
  laravel:
    - enable: true
      rootPath: backend
      excludeSchemas: [Note]
      model:
        namespace: App\Models
      route:
        enable: false
    - name: disabled
      enable: false
)";

TEST(Codegen, ScriptNotFoundFailsTheRunBeforeTheLock) {
  Project project(BlogProject(kTypeScriptConfig));
  RunResult result = RunWithStandIn(project, {"generate"});
  EXPECT_EQ(result.err, std::string(kBanner) +
                            "Error: running codegen: plivex-ts not found. Install @plivexjp/plivex:\n"
                            "  npm install -g @plivexjp/plivex   (global)\n"
                            "  npm install -D @plivexjp/plivex   (project-local)\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(project.Exists(".plivex/lock.json"));
}

TEST(Codegen, ScriptLookupOrderLocalPackageThenLocalBinThenGlobal) {
  Project project(BlogProject(kTypeScriptConfig));
  testing::TempDir prefix;
  prefix.Write({{"lib/node_modules/@plivexjp/plivex/ts-dist/cli.js", StandIn()},
                {"lib/node_modules/@plivexjp/plivex/package.json", PackageJson("5.0.0")}});
  ASSERT_EQ(mkdir(prefix.Join("bin").c_str(), 0755), 0);
  Symlink("../lib/node_modules/@plivexjp/plivex/ts-dist/cli.js", prefix.Join("bin/plivex-ts"));
  ASSERT_EQ(chmod(prefix.Join("lib/node_modules/@plivexjp/plivex/ts-dist/cli.js").c_str(), 0755), 0);
  const std::map<std::string, std::string> env = {{"PATH", SearchPath(prefix.Join("bin"))}};

  RunResult global = RunWithStandIn(project, {"generate", "--force"}, env);
  ASSERT_EQ(global.status, 0) << global.out << global.err;
  ASSERT_FALSE(Records(project).empty());
  EXPECT_EQ(Records(project).front()["script"], prefix.Join("lib/node_modules/@plivexjp/plivex/ts-dist/cli.js"));

  project.Remove("standin.jsonl");
  project.Write({{"node_modules/local-standin/bin/cli.js", StandIn()}});
  ASSERT_EQ(mkdir((project.path() + "/node_modules/.bin").c_str(), 0755), 0);
  Symlink("../local-standin/bin/cli.js", project.path() + "/node_modules/.bin/plivex-ts");
  RunResult bin = RunWithStandIn(project, {"generate", "--force"}, env);
  ASSERT_EQ(bin.status, 0) << bin.out << bin.err;
  EXPECT_EQ(Records(project).front()["script"], project.path() + "/node_modules/local-standin/bin/cli.js");

  project.Remove("standin.jsonl");
  InstallPackage(project);
  RunResult local = RunWithStandIn(project, {"generate", "--force"}, env);
  ASSERT_EQ(local.status, 0) << local.out << local.err;
  EXPECT_EQ(Records(project).front()["script"], project.path() + "/" + std::string(kPackageDir) + "/ts-dist/cli.js");
}

TEST(Codegen, BinLinkToAFileThatIsNotJavaScriptIsNotUsed) {
  Project project(BlogProject(kTypeScriptConfig));
  project.Write({{"node_modules/local-standin/bin/cli", StandIn()}});
  ASSERT_EQ(mkdir((project.path() + "/node_modules/.bin").c_str(), 0755), 0);
  Symlink("../local-standin/bin/cli", project.path() + "/node_modules/.bin/plivex-ts");
  RunResult result = RunWithStandIn(project, {"generate"});
  EXPECT_THAT(result.err, HasSubstr("Error: running codegen: plivex-ts not found."));
  EXPECT_EQ(result.status, 1);
}

TEST(Codegen, OneRunPerEnabledTargetWithItsOwnFiles) {
  Project project(BlogProject(kTypeScriptConfig));
  project.Write({{"schemas/Post.yaml", "group: blog\n" + kPost}, {"schemas/Tag.yaml", "group: blog\n" + kTag}});
  InstallPackage(project);
  RunResult result = RunWithStandIn(project, {"--verbose", "generate", "--force"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;

  const std::string dir = project.path();
  EXPECT_THAT(result.out, HasSubstr("Schemas: database/plivex/schemas.json\n"));
  EXPECT_THAT(result.out, HasSubstr("Codegen [typescript:web app] → resources/ts\n"));
  EXPECT_THAT(result.out, HasSubstr("Codegen [laravel:] → backend\n"));
  EXPECT_THAT(result.out, Not(HasSubstr("[typescript:off]")));
  EXPECT_THAT(result.out, Not(HasSubstr("[typescript:nowhere]")));
  EXPECT_THAT(result.out, Not(HasSubstr("[laravel:disabled]")));
  EXPECT_THAT(result.out, ContainsRegex(R"(\[typescript:web app\] cache=\.plivex/codegen-cache/typescript/web_app/)"
                                        R"(schemas\.json synthetic=\.plivex\.codegen-target-typescript-web_app-)"
                                        R"([0-9a-f]{16}\.yaml)"));
  // Five migrations and schemas.json; the tool's outputs are not counted.
  EXPECT_THAT(result.out, HasSubstr("Generated 6 file(s). Lock file updated (v1).\n"));

  std::vector<nlohmann::json> records = Records(project);
  ASSERT_EQ(records.size(), 2u) << result.out;
  const nlohmann::json& ts = records[0];
  ASSERT_EQ(ts["args"].size(), 5u);
  EXPECT_THAT(ts["args"][1].get<std::string>(),
              ::testing::MatchesRegex(dir + R"(/\.plivex\.codegen-target-typescript-web_app-[0-9a-f]{16}\.yaml)"));
  EXPECT_EQ(ts["args"][0], "--config");
  EXPECT_EQ(ts["args"][2], "--input");
  EXPECT_EQ(ts["args"][3], dir + "/.plivex/codegen-cache/typescript/web_app/schemas.json");
  EXPECT_EQ(ts["args"][4], "--force");
  EXPECT_EQ(ts["cwd"], dir);
  EXPECT_EQ(ts["mark"], "inherited");
  EXPECT_EQ(ts["config"], nlohmann::json::parse(R"({
    "codegen": {"typescript": {"enable": true, "modelsPath": "resources/ts", "platform": "react"}},
    "connections": {"default": {"driver": "mysql", "migrations": [
      {"path": "database/migrations/plivex", "schemasPath": ".plivex/schemas.json", "type": "laravel"}]}},
    "default": "default", "lockFilePath": ".plivex/lock.json", "schemasDir": "./schemas"
  })"));
  // PostTag, the pivot schema the run created, has no group.
  EXPECT_THAT(ts["schemas"], ElementsAre("Post", "Tag"));
  EXPECT_EQ(ts["inputKeys"], nlohmann::json({"database", "connections", "customTypes", "schemas"}));

  const nlohmann::json& laravel = records[1];
  EXPECT_THAT(laravel["args"][1].get<std::string>(),
              ::testing::MatchesRegex(dir + R"(/\.plivex\.codegen-target-laravel-default-[0-9a-f]{16}\.yaml)"));
  EXPECT_EQ(laravel["args"][3], dir + "/.plivex/codegen-cache/laravel/default/schemas.json");
  // The layers without settings of their own carry the layout defaults.
  EXPECT_EQ(laravel["config"]["codegen"], nlohmann::json::parse(R"({"laravel": {
    "enable": true, "rootPath": "backend",
    "model": {"namespace": "App\\Models"},
    "route": {"enable": false},
    "controller": {"flatBase": true, "namespace": "App\\Plivex\\Controllers", "path": "app/Plivex/Controllers",
                   "userEditableNamespace": "App\\Http\\Controllers", "userEditablePath": "app/Http/Controllers"},
    "policy": {"flatBase": true, "namespace": "App\\Plivex\\Policies", "path": "app/Plivex/Policies",
               "userEditableNamespace": "App\\Policies", "userEditablePath": "app/Policies"},
    "request": {"flatBase": true, "namespace": "App\\Plivex\\Requests", "path": "app/Plivex/Requests",
                "userEditableNamespace": "App\\Http\\Requests", "userEditablePath": "app/Http/Requests"},
    "resource": {"flatBase": true, "namespace": "App\\Plivex\\Resources", "path": "app/Plivex/Resources",
                 "userEditableNamespace": "App\\Http\\Resources", "userEditablePath": "app/Http/Resources"},
    "service": {"flatBase": true, "namespace": "App\\Plivex\\Services", "path": "app/Plivex/Services",
                "userEditableNamespace": "App\\Services", "userEditablePath": "app/Services"}
  }})"));
  EXPECT_THAT(laravel["schemas"], ElementsAre("Post", "PostStatus", "PostTag", "Tag", "User"));

  // The filtered copies stay, the synthetic configurations do not.
  EXPECT_THAT(LeftoverTemporaryFiles(project), IsEmpty());
  EXPECT_THAT(project.List(".plivex/codegen-cache"), ElementsAre("laravel", "typescript"));
  const std::string full = project.Read("database/plivex/schemas.json");
  EXPECT_LT(project.Read(".plivex/codegen-cache/laravel/default/schemas.json").size(), full.size());
}

TEST(Codegen, CacheIsEmptiedAtEveryRun) {
  Project project(BlogProject(kTypeScriptConfig));
  InstallPackage(project);
  project.Write({{".plivex/codegen-cache/typescript/gone/schemas.json", "{}"}});
  RunResult result = RunWithStandIn(project, {"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(project.List(".plivex/codegen-cache/typescript"), ElementsAre("web_app"));
}

TEST(Codegen, MigrationsOnlyRunsNoTool) {
  Project project(BlogProject(kTypeScriptConfig));
  InstallPackage(project);
  RunResult result = RunWithStandIn(project, {"generate", "--migrations-only"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(Records(project), IsEmpty());
  EXPECT_TRUE(project.Exists("database/plivex/schemas.json"));
  EXPECT_THAT(result.out, Not(HasSubstr("Codegen")));
}

TEST(Codegen, FailingToolFailsTheRunWithItsMessageAndLeavesNoTemporaryFile) {
  Project project(BlogProject(kTypeScriptConfig));
  InstallPackage(project);
  RunResult result = RunWithStandIn(project, {"generate"}, {{"STANDIN_EXIT", "3"}, {"STANDIN_PRINT", "1"}});
  EXPECT_THAT(result.out, HasSubstr("Codegen [typescript:web app] → resources/ts\nstand-in output\n"));
  EXPECT_EQ(result.err, std::string(kBanner) +
                            "stand-in complaint\n"
                            "Error: running codegen: typescript target \"web app\": plivex-ts failed: exit status 3\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(LeftoverTemporaryFiles(project), IsEmpty());
  EXPECT_FALSE(project.Exists(".plivex/lock.json"));
  // The failing run takes back what it wrote itself; the tool's own output
  // is the tool's.
  EXPECT_FALSE(project.Exists("database/plivex/schemas.json"));
  EXPECT_THAT(project.List("database/migrations"), IsEmpty());
}

TEST(Codegen, FailureInTheSecondTargetKeepsTheFirstTargetsOutputAndRunsNoLaravelTarget) {
  Project project(BlogProject(kStableConfig + R"(codegen:
  typescript:
    - name: first
      enable: true
      output: first/ts
    - name: second
      enable: true
      output: second/ts
  laravel:
    - name: api
      enable: true
)"));
  InstallPackage(project);
  RunResult result = RunWithStandIn(project, {"generate"}, {{"STANDIN_FAIL_MATCH", "second/ts"}, {"STANDIN_OUTPUT", "1"}});
  EXPECT_THAT(result.err, HasSubstr("Error: running codegen: typescript target \"second\": plivex-ts failed: "
                                    "exit status 3\n"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(project.Read("first/ts/standin.out"), "generated\n");
  EXPECT_EQ(Records(project).size(), 2u);
  EXPECT_THAT(LeftoverTemporaryFiles(project), IsEmpty());
}

TEST(Codegen, VersionWarningFollowsThePackagesMajorVersion) {
  struct Case {
    std::string version;
    std::string want;  // "" for no warning
  };
  const std::vector<Case> cases = {
      {"5.10.0", ""},
      {"6.0.0", "⚠ Version mismatch: plivex v5.9.8 but @plivexjp/plivex@6.0.0 (major version differs)\n"
                "  Run: npm update @plivexjp/plivex\n"},
      {"v5.9.8", "⚠ Version mismatch: plivex v5.9.8 but @plivexjp/plivex@v5.9.8 (major version differs)\n"
                 "  Run: npm update @plivexjp/plivex\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Project project(BlogProject(kTypeScriptConfig));
    InstallPackage(project, c.version);
    RunResult result = RunWithStandIn(project, {"generate"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    if (c.want.empty()) {
      EXPECT_THAT(result.out, Not(HasSubstr("Version mismatch")));
    } else {
      EXPECT_THAT(result.out, HasSubstr(c.want + "Codegen [typescript:web app]"));
    }
  }
}

// Node itself refuses to start a script whose package.json is broken, so
// the run fails; the warning before it names the file.
TEST(Codegen, PackageJsonThatIsNotJsonIsNamedAndTheFailedRunLeavesNoTemporaryFile) {
  Project project(BlogProject(kTypeScriptConfig));
  InstallPackage(project);
  project.Write({{std::string(kPackageDir) + "/package.json", "{\"version\": 6.0.0"}});
  RunResult result = RunWithStandIn(project, {"generate"});
  EXPECT_THAT(result.out, HasSubstr("⚠ Ignoring " + std::string(kPackageDir) +
                                    "/package.json while checking the plivex-ts version: parse error at line 1"));
  EXPECT_THAT(result.err, HasSubstr("Error: running codegen: typescript target \"web app\": plivex-ts failed: "
                                    "exit status 1\n"));
  EXPECT_EQ(result.status, 1);
  EXPECT_THAT(LeftoverTemporaryFiles(project), IsEmpty());
  EXPECT_FALSE(project.Exists(".plivex/lock.json"));
}

TEST(Codegen, OutputPathOutsideTheProjectIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string target;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"  typescript:\n    - name: web\n      enable: true\n      output: ../elsewhere/ts\n",
       "Error: typescript target \"web\": output path \"../elsewhere/ts\" is outside the project directory\n"},
      {"  laravel:\n    - name: api\n      enable: true\n      rootPath: /srv/app\n",
       "Error: laravel target \"api\": output path \"/srv/app\" is outside the project directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Project project(BlogProject(kStableConfig + "codegen:\n" + c.target));
    InstallPackage(project);
    RunResult result = RunWithStandIn(project, {"generate"});
    EXPECT_EQ(result.err, std::string(kBanner) + c.want);
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(project.Exists("database/migrations"));
    EXPECT_FALSE(project.Exists("database/plivex/schemas.json"));
    EXPECT_FALSE(project.Exists(".plivex/lock.json"));
    EXPECT_THAT(Records(project), IsEmpty());
  }
}

// Starts plivex generate in its own process group, as a shell runs a
// foreground job, with the stand-in told to mark `started` and hang;
// output to `out_path` and `out_path`.err; `env` is added to the test's.
pid_t StartHangingRun(const Project& project, const std::string& out_path,
                      const std::map<std::string, std::string>& env = {}) {
  const std::string started = project.path() + "/started";
  std::vector<std::string> env_strings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view e = *entry;
    if (e.starts_with("PATH=")) continue;
    env_strings.emplace_back(e);
  }
  env_strings.push_back("PATH=" + SearchPath());
  env_strings.push_back("STANDIN_RECORD=" + project.path() + "/standin.jsonl");
  env_strings.push_back("STANDIN_WAIT=" + started);
  env_strings.push_back("PLIVEX_NO_GENERATE_LOCK=");
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = PLIVEX_BINARY;
  std::string command = "generate";
  std::vector<char*> argv = {program.data(), command.data(), nullptr};

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, project.path().c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (out_path + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!project.Exists("started") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(project.Exists("started"));
  return pid;
}

// Waits for `pid` to end, at most `limit`; a run still going then is
// killed with its group and fails the test.
int WaitEnded(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "plivex still ran after " << limit.count() << " s";
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

// An interrupt from the terminal (to plivex's group) or a terminate signal
// to plivex alone: the tool runs in a group of its own, so plivex stops it,
// takes the run back and ends, the generate lock free for the next run.
TEST(Codegen, InterruptOrTerminateWhileTheToolHangsStopsItAndRollsBack) {
  for (const auto& [signal, to_group] : {std::pair{SIGINT, true}, std::pair{SIGTERM, false}}) {
    SCOPED_TRACE(signal);
    Project project(BlogProject(kTypeScriptConfig));
    InstallPackage(project);
    testing::TempDir output;
    const std::string out_path = output.Join("plivex.out");
    const pid_t pid = StartHangingRun(project, out_path);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(LeftoverTemporaryFiles(project).size(), 1u);  // the running target's configuration
    ASSERT_EQ(kill(to_group ? -pid : pid, signal), 0);
    // The tool ends on its first signal: no wait for the SIGKILL after 5 s.
    const int status = WaitEnded(pid, std::chrono::seconds(5));

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_THAT(testing::ReadFile(out_path + ".err"),
                HasSubstr("Error: running codegen: typescript target \"web app\": context canceled\n"));
    EXPECT_THAT(LeftoverTemporaryFiles(project), IsEmpty());
    EXPECT_FALSE(project.Exists(".plivex/lock.json"));
    EXPECT_FALSE(project.Exists("database/migrations"));

    project.Remove("started");
    RunResult next = RunWithStandIn(project, {"generate"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(project.Exists(".plivex/lock.json"));
  }
}

// PLIVEX_THREADS sizes the threads a run works on. The hanging tool holds
// the run still after its earlier phases ran spread over threads, which a
// run keeps until it ends: it holds as many more threads with four as with
// one as the three helpers that join the caller.
TEST(Codegen, ThreadsSettingSizesTheThreadsOfARun) {
  testing::FileTree files = BlogProject(kTypeScriptConfig);
  for (int i = 0; i < 40; ++i) {
    files[fmt::format("schemas/shop/Item{:02}.yaml", i)] = "properties:\n  title: {type: String}\n";
  }
  std::map<std::string, long> threads;
  for (const std::string setting : {"1", "4"}) {
    SCOPED_TRACE(setting);
    Project project(files);
    InstallPackage(project);
    testing::TempDir output;
    const pid_t pid = StartHangingRun(project, output.Join("plivex.out"), {{"PLIVEX_THREADS", setting}});
    ASSERT_GT(pid, 0);
    std::error_code ec;
    const auto tasks = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
    threads[setting] = ec ? -1 : std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    WaitEnded(pid, std::chrono::seconds(30));
  }
  EXPECT_GT(threads["1"], 0);
  EXPECT_EQ(threads["4"] - threads["1"], 3) << threads["1"] << " threads with one, " << threads["4"] << " with four";
}

// A run killed outright cannot remove its synthetic configuration; the next
// run does, whether or not it runs the tool. Only names of that form go.
TEST(Codegen, SyntheticConfigurationOfAKilledRunIsRemovedByTheNext) {
  Project project(BlogProject(kTypeScriptConfig));
  project.Write({{".plivex.codegen-target-typescript-web_app-0123456789abcdef.yaml", "codegen: {}\n"},
                 {".plivex.codegen-target-notes.yaml", "kept\n"}});
  RunResult result = project.Run({"generate", "--migrations-only"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(project.Exists(".plivex.codegen-target-typescript-web_app-0123456789abcdef.yaml"));
  EXPECT_TRUE(project.Exists(".plivex.codegen-target-notes.yaml"));
}

// ---- Namespace repair and legacy clean-up --------------------------------------

// The files below `root`, by path relative to it.
testing::FileTree Tree(const std::string& root) {
  testing::FileTree files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[std::filesystem::relative(entry.path(), root).string()] = testing::ReadFile(entry.path().string());
  }
  return files;
}

const std::string kLaravelConfig = kStableConfig + R"(codegen:
  laravel:
    - name: api
      enable: true
)";

TEST(Codegen, NamespaceRepairAndLegacyCleanUpOnAnEditableTree) {
  Project project(BlogProject(kLaravelConfig));
  InstallPackage(project);
  project.Write(Tree(kTestdata + "/namespaces/before"));

  RunResult result = RunWithStandIn(project, {"generate", "--cleanup-legacy"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("Codegen [laravel:api] → .\n"
                                    "Repaired 2 editable file(s) with stale modular namespaces\n"
                                    "Removing legacy directory: app/Models/Base\n"
                                    "Removing legacy directory: app/Http/Requests/PlivexBase\n"
                                    "Updated 2 editable file(s) to use modular namespaces\n"));

  testing::FileTree after;
  for (const auto& [path, text] : project.Files()) {
    if (path.starts_with("app/")) after[path] = text;
  }
  testing::FileTree want;
  for (const auto& [path, text] : Tree(kTestdata + "/namespaces/after")) want[path] = text;
  EXPECT_EQ(after, want);
}

TEST(Codegen, NothingStaleMeansNothingWrittenOrPrinted) {
  Project project(BlogProject(kLaravelConfig));
  InstallPackage(project);
  project.Write(Tree(kTestdata + "/namespaces/after"));
  RunResult result = RunWithStandIn(project, {"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(result.out, Not(HasSubstr("Repaired")));
}

TEST(Codegen, UnreadablePhpFileIsReportedAndTheRunSucceeds) {
  Project project(BlogProject(kLaravelConfig));
  InstallPackage(project);
  project.Write({{"app/Models/Post.php", "use App\\Plivex\\Modules\\PostPolicy\\Policies\\PostPolicyBase;\n"}});
  Symlink("Missing.php", project.path() + "/app/Models/Broken.php");
  RunResult result = RunWithStandIn(project, {"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("⚠ Namespace repair skipped app/Models/Broken.php: open app/Models/Broken.php: "
                                    "no such file or directory\n"));
  EXPECT_THAT(result.out, HasSubstr("Repaired 1 editable file(s) with stale modular namespaces\n"));
  EXPECT_TRUE(project.Exists(".plivex/lock.json"));
}

TEST(Codegen, LegacyCleanUpRunsWithMigrationsOnlyToo) {
  Project project(BlogProject());
  project.Write({{"app/Models/Base/UserBaseModel.php", "<?php\n/**\n * This file is AUTO-GENERATED by Plivex.\n */\n"},
                 {"app/Models/User.php", "use App\\Models\\Base\\UserBaseModel;\n"}});
  RunResult result = project.Run({"generate", "--migrations-only", "--cleanup-legacy"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("Removing legacy directory: app/Models/Base\n"
                                    "Updated 1 editable file(s) to use modular namespaces\n"));
  EXPECT_FALSE(project.Exists("app/Models/Base"));
  EXPECT_EQ(project.Read("app/Models/User.php"), "use App\\Modules\\User\\Models\\UserBaseModel;\n");
}

}  // namespace
}  // namespace plivex::e2e
