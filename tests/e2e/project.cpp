/*
 * Helpers that drive a built plivex binary inside a temporary project and judge what it leaves on
 * disk. Project methods run the program and read the tree back as a map from relative path to
 * content. RunRecordsNumbered and Difference then make two such trees comparable and name where
 * they part. ExpectValidMigrations hands generated PHP files to external PHP scripts, as far as
 * the probed PHP installation allows. RunKilledAt forks the binary with a preloaded library that
 * stops it at certain points, so a phase can be tested between stops and the process killed there.
 */
#include "e2e/project.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/path.h"

namespace plivex::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHarness = PLIVEX_SOURCE_DIR "/src/generator/laravel/testdata/harness/run.php";
// `php -l` of many files in one PHP start (see the script's header).
constexpr std::string_view kLint = PLIVEX_SOURCE_DIR "/src/generator/laravel/testdata/harness/lint.php";

// Empty when php is not found, which AvailablePhpCheckers turns into both flags staying false.
std::string PhpPath() {
  Result<std::string> php = LookPath("php");
  return php ? *php : "";
}

}  // namespace

// Takes the tree by value so that contents can be moved into the result. Records "5-x.json" and
// "5-start-y.json" become "2.json" and "1-start.json": both have time "5", and the start record
// sorts first.
FileTree RunRecordsNumbered(FileTree files) {
  constexpr std::string_view kRuns = ".plivex/runs/";
  FileTree numbered;
  // By time, a start record before a run of the same second: names of one
  // second sort by their digests, which differ from run to run.
  struct Record {
    std::string time;
    bool start;
    std::string path;
  };
  std::vector<Record> records;
  for (auto& [path, bytes] : files) {
    if (!path.starts_with(kRuns)) {
      numbered.emplace(path, std::move(bytes));
      continue;
    }
    const std::string name = path.substr(kRuns.size());
    records.push_back({name.substr(0, name.find('-')), name.find("-start-") != std::string::npos, path});
  }
  // `start` is swapped between the two sides, so true sorts before false while time and path still
  // ascend.
  std::ranges::sort(records, [](const Record& a, const Record& b) {
    return std::tie(a.time, b.start, a.path) < std::tie(b.time, a.start, b.path);
  });
  int count = 0;
  for (const Record& record : records) {
    // One count runs over start and finishing records alike, so no two records get the same name.
    numbered.emplace(fmt::format("{}{}{}.json", kRuns, ++count, record.start ? "-start" : ""),
                     std::move(files.at(record.path)));
  }
  return numbered;
}

std::string Project::Expand(std::string_view text) const {
  std::string out;
  constexpr std::string_view kDir = "{dir}";
  for (std::size_t pos = 0;;) {
    std::size_t found = text.find(kDir, pos);
    // When nothing more is found, `found - pos` is larger than the rest and substr clamps it, so
    // the tail is appended before the return. Inserted paths are not scanned again.
    out.append(text.substr(pos, found - pos));
    if (found == std::string_view::npos) return out;
    out += path();
    pos = found + kDir.size();
  }
}

// A PLIVEX_NO_GENERATE_LOCK passed in `env` wins, because try_emplace adds its value only when the
// key is absent.
RunResult Project::Run(std::vector<std::string> args, std::map<std::string, std::string> env,
                       std::string stdin_text) const {
  // The tests decide about the lock switch themselves.
  env.try_emplace("PLIVEX_NO_GENERATE_LOCK", "");
  return testing::RunPlivex({.args = std::move(args), .dir = path(), .env = std::move(env), .stdin_text = stdin_text});
}

// Removing a path that does not exist is no error. A failed ASSERT leaves just this method; the
// calling test goes on.
void Project::Remove(std::string_view relative) const {
  std::error_code ec;
  fs::remove_all(dir_.Join(relative), ec);
  ASSERT_FALSE(ec) << ec.message();
}

FileTree Project::Files() const {
  FileTree files;
  // Linked directories are not descended into, but a link to a regular file counts as one, since
  // is_regular_file follows links.
  for (const auto& entry : fs::recursive_directory_iterator(path())) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), path()).string();
    files[relative] = dir_.Read(relative);
  }
  return files;
}

std::vector<std::string> Project::List(std::string_view relative_dir) const {
  std::vector<std::string> names;
  std::error_code ec;
  // On an error the iterator equals the end, so a missing directory gives an empty list.
  // Subdirectories are listed too.
  for (const auto& entry : fs::directory_iterator(dir_.Join(relative_dir), ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

PhpCheckers AvailablePhpCheckers() {
  // Probed once per test process; later calls return the stored answer.
  static const PhpCheckers checkers = [] {
    PhpCheckers found;
    const std::string php = PhpPath();
    if (php.empty()) return found;
    found.lint = true;
    testing::RunResult probe =
        testing::RunProgram(php, {.args = {"-r", "exit(function_exists('mb_check_encoding') ? 0 : 1);"}});
    found.harness = probe.status == 0;
    return found;
  }();
  return checkers;
}

void ExpectValidMigrations(const Project& project, std::string_view relative_dir, std::string_view driver) {
  const std::string dir = project.path() + "/" + std::string(relative_dir);
  std::vector<std::string> names;
  std::vector<std::string> files;
  // List sorts, so `files` is in name order, and `names[i]` belongs to `files[i]`; the lint marks
  // and the harness both depend on that order.
  for (const std::string& name : project.List(relative_dir)) {
    if (!name.ends_with(".php")) continue;
    names.push_back(name);
    files.push_back(dir + "/" + name);
  }
  // Checked before looking for php, so an empty directory fails on machines without it too.
  if (files.empty()) {
    ADD_FAILURE() << relative_dir << " holds no migration to check";
    return;
  }
  const PhpCheckers checkers = AvailablePhpCheckers();
  if (!checkers.lint) {
    testing::MissingTool("php is not installed: the migrations in " + std::string(relative_dir) + " were not checked");
    return;
  }
  const std::string php = PhpPath();
  std::vector<std::string> lint_args = {"-d", "opcache.enable_cli=1", "-d", "opcache.optimization_level=0",
                                        std::string(kLint)};
  lint_args.insert(lint_args.end(), files.begin(), files.end());
  testing::RunResult lint = testing::RunProgram(php, {.args = lint_args});
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
  // Each file's status follows its index after the mark; 0 when it compiles.
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The mark in front of the index keeps file 2 from matching the line of file 12, which ends in
    // "2 0" as well.
    EXPECT_NE(lint.out.find("\x1e" + std::to_string(i) + " 0\n"), std::string::npos)
        << names[i] << "\n" << lint.out << lint.err;
  }
  if (!checkers.harness) {
    testing::MissingTool("php lacks mbstring: the migrations in " + std::string(relative_dir) +
                         " were not run through the harness");
    return;
  }
  std::vector<std::string> args = {std::string(kHarness), std::string(driver)};
  args.insert(args.end(), files.begin(), files.end());
  testing::RunResult run = testing::RunProgram(php, {.args = args});
  EXPECT_EQ(run.status, 0) << relative_dir << ": " << run.out << run.err;
}

std::string Difference(const FileTree& got, const FileTree& want) {
  std::string out;
  for (const auto& [path, content] : got) {
    auto other = want.find(path);
    if (other == want.end()) {
      out += "unexpected " + path + "\n";
    } else if (other->second != content) {
      out += "differs " + path + "\n";
    }
  }
  for (const auto& [path, content] : want) {
    if (!got.contains(path)) out += "missing " + path + "\n";
  }
  return out;
}

bool RunKilledAt(const Project& project, const std::vector<std::string>& args, const Phase& phase) {
  std::vector<std::string> argv_strings = {PLIVEX_BINARY};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  // These pointers borrow the buffers of `argv_strings`, which must not change until execv; the
  // closing null is what ends the list for it.
  std::vector<char*> argv;
  for (std::string& arg : argv_strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (chdir(project.path().c_str()) != 0) _exit(127);
    // The run stops after each file it puts in place (pause_shim.c); the
    // sanitizer runtime need not come first among the libraries for that.
    setenv("LD_PRELOAD", PLIVEX_PAUSE_SHIM, 1);
    // Set in the child, whose process id survives execv, so it names the plivex process itself and
    // not the test.
    setenv("PLIVEX_PAUSE_PID", std::to_string(getpid()).c_str(), 1);
    const char* asan = getenv("ASAN_OPTIONS");
    // Options already set are kept: "a=1" becomes "a=1:verify_asan_link_order=0".
    const std::string asan_options =
        std::string(asan != nullptr ? asan : "") + (asan != nullptr && *asan != 0 ? ":" : "") + "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit skips the exit handlers and buffered output copied from the
    // test process, and the parent sees a normal exit and returns false.
    _exit(127);
  }
  int status = 0;
  // WUNTRACED makes waitpid report stops as well as the end. The phase is tested while the child
  // stands still, so the child cannot move past it during the check.
  while (waitpid(child, &status, WUNTRACED) == child) {
    if (!WIFSTOPPED(status)) return false;  // ended before the phase
    if (phase.reached(project.path())) {
      // SIGKILL also ends a stopped process, without a SIGCONT that would let it run on. The
      // second waitpid reaps it and confirms that a signal ended it.
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return WIFSIGNALED(status);
    }
    kill(child, SIGCONT);
  }
  return false;
}

}  // namespace plivex::e2e
