#pragma once
// Helpers shared by the tests of every directory: a temporary directory that
// removes itself, writing a file tree into it, and running a program (above
// all the built `plivex`, whose path PLIVEX_BINARY gives) with captured
// output.
//
// Note for tests written inside `namespace plivex`: this namespace is
// plivex::testing, so GoogleTest's names need their full form there
// (::testing::HasSubstr).

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plivex::testing {

// Relative path ("schemas/User.yaml") to file content.
using FileTree = std::map<std::string, std::string>;

// Writes every file of `files` below `root`, creating the directories on the
// way (0755) and replacing files that exist (0644). A failure fails the test.
void WriteTree(std::string_view root, const FileTree& files);

// The content of a file; a file that cannot be read fails the test and
// gives "".
std::string ReadFile(std::string_view path);

// Every entry below `root` by relative path, as a test compares a folder
// that a command must leave alone (a sentinel outside the project) before
// and after: a regular file as "md5 <hex of its content> <mode>", a
// directory as "dir <mode>", a link as "link <target>", anything else as
// "other". A root that cannot be walked fails the test.
FileTree Checksums(std::string_view root);

// A fresh directory below $TMPDIR (or /tmp), removed with everything in it
// when the object goes. Not copyable.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute path, without a trailing slash.
  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string Join(std::string_view relative) const;

  void Write(const FileTree& files) const { WriteTree(path_, files); }
  std::string Read(std::string_view relative) const { return ReadFile(Join(relative)); }
  bool Exists(std::string_view relative) const;

 private:
  std::string path_;
};

struct RunOptions {
  // Members have initializers so that designated initializers may leave
  // any of them out without a warning.
  std::vector<std::string> args = {};           // without the program name
  std::string dir = {};                         // working directory; "" keeps the test's
  std::map<std::string, std::string> env = {};  // added to (or replacing in) the test's environment
  std::string stdin_text = {};                  // the child's standard input, then end of input
  // When set, the child's standard input instead of `stdin_text` (a
  // terminal, for instance); the caller keeps it open and closes it.
  int stdin_fd = -1;
};

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  // The exit status; 128 + the signal number when a signal ended the child;
  // -1 when it could not be started (the test has failed then).
  int status = -1;
};

// Runs `program` to its end and captures what it wrote.
RunResult RunProgram(const std::string& program, const RunOptions& options);

// For a test that cannot run here because an engine, a PHP module or a
// program it needs is missing (`why` says which): the text to skip it with.
// Under `make test`, which installs and starts every one of them and sets
// PLIVEX_TEST_REQUIRE_TOOLS=1, the test fails instead: there a skip means a
// check that silently stopped running.
//   if (!php) GTEST_SKIP() << testing::MissingTool("php is not installed");
std::string MissingTool(std::string_view why);

// Runs `body` in a forked child that, when the test runs as root, first
// hands `dir` and everything below it to the user nobody and becomes that
// user: permissions never bind root, so a test of refused access would
// otherwise not reach the error path it names. A failure inside `body`
// (reported by the child) fails the test.
void RunUnprivileged(const std::string& dir, const std::function<void()>& body);

#ifdef PLIVEX_BINARY
// Runs the built plivex. PLIVEX_BINARY is defined for test executables only,
// hence inline.
inline RunResult RunPlivex(const RunOptions& options) { return RunProgram(PLIVEX_BINARY, options); }
#endif

}  // namespace plivex::testing
