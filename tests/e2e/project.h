#pragma once

// A temporary project for the end-to-end tests: files written from a tree,
// the built plivex run inside it, and what it left on disk read back.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "testing/testing.h"

namespace plivex::e2e {

using testing::FileTree;
using testing::RunResult;

inline constexpr std::string_view kBanner = "plivex v5.9.8\n";
inline const std::string kBannerText(kBanner);

class Project {
 public:
  explicit Project(const FileTree& files) { dir_.Write(files); }

  const std::string& path() const { return dir_.path(); }
  // `text` with every "{dir}" replaced by the project's path.
  std::string Expand(std::string_view text) const;

  // Runs plivex in the project with the arguments (without the program name).
  RunResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                std::string stdin_text = "") const;

  void Write(const FileTree& files) const { dir_.Write(files); }
  void Remove(std::string_view relative) const;
  std::string Read(std::string_view relative) const { return dir_.Read(relative); }
  bool Exists(std::string_view relative) const { return dir_.Exists(relative); }

  // Every regular file below the project, by relative path, with its content.
  FileTree Files() const;
  // The names of the files in a directory of the project, sorted; empty when
  // it does not exist.
  std::vector<std::string> List(std::string_view relative_dir) const;

 private:
  testing::TempDir dir_;
};

// Checks every PHP file in the directory with `php -l`, then runs them all,
// in name order, through the call-recording Laravel harness (up() of each,
// then down() in reverse) for the driver. A directory without a migration
// fails; a checker that is not installed is left out, and fails the test
// under `make test` (testing::MissingTool); PhpCheckers tells which are.
void ExpectValidMigrations(const Project& project, std::string_view relative_dir, std::string_view driver = "mysql");

struct PhpCheckers {
  bool lint = false;     // php is on PATH
  bool harness = false;  // and has the functions the harness needs
};
PhpCheckers AvailablePhpCheckers();

// The tree with each run record (.plivex/runs/<time>-<digest>.json, named
// by the time of its run) named by its place in time instead, so that two
// equal histories compare equal: ".plivex/runs/1.json", a start record
// ".plivex/runs/1-start.json".
FileTree RunRecordsNumbered(FileTree files);

// The paths where two trees differ, one a line ("" when equal), so that a
// failure names them instead of printing two projects.
std::string Difference(const FileTree& got, const FileTree& want);

// A point a run passes, seen from outside by what the project holds.
struct Phase {
  std::string name;
  std::function<bool(const std::string& project_dir)> reached;
};

// Starts plivex in the project and kills it as soon as `phase` is reached,
// unless it ended first; true when it was killed.
bool RunKilledAt(const Project& project, const std::vector<std::string>& args, const Phase& phase);

}  // namespace plivex::e2e
