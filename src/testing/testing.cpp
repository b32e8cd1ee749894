/*
 * Runs child programs, builds and inspects file trees and drops root rights for tests, reporting
 * trouble as GoogleTest failures instead of exceptions or error codes. A program run goes through
 * three pipes: RunProgram spawns the child with its ends, Exchange moves the bytes until the
 * child's output closes, and waitpid then gives the status. RunUnprivileged forks instead, so that
 * the switch to another user stays in the child and the test process keeps its own. After the
 * first program has started, SIGPIPE stays ignored in the whole test process.
 */
#include "testing/testing.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/md5.h"

extern char** environ;

namespace plivex::testing {
namespace {

namespace fs = std::filesystem;

// Both ends close-on-exec, so a child gets only the ends dup2 gives it.
struct Pipe {
  // -1 stands for a closed end: Close skips it and Exchange counts the stream as finished.
  int read = -1;
  int write = -1;
};

bool MakePipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe = {fds[0], fds[1]};
  return true;
}

// Resets the descriptor, so a second call does nothing and cannot close a number the system has
// since given to another file.
void Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The test's environment with the additions laid over it, as NAME=value.
std::vector<std::string> Environment(const std::map<std::string, std::string>& additions) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    // The name ends at the first "=", so an addition "A" drops an inherited "A=1=2" and the child
    // sees one value for A.
    if (!additions.contains(std::string(entry.substr(0, entry.find('='))))) env.emplace_back(entry);
  }
  for (const auto& [name, value] : additions) env.push_back(name + "=" + value);
  return env;
}

// The pointers borrow the strings' buffers, so `texts` must outlive them unchanged. The null at
// the end is the terminator that argv and envp need.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Feeds `input` to `in` and drains `out` and `err` until both are closed,
// without blocking on one stream while the child waits on another.
void Exchange(int& in, std::string_view input, int& out, std::string& out_text, int& err, std::string& err_text) {
  std::size_t written = 0;
  // With nothing to send, closing at once lets a child that reads its input see the end of it.
  if (input.empty()) Close(in);
  if (in >= 0) ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
  std::array<char, 8192> buffer;
  while (in >= 0 || out >= 0 || err >= 0) {
    // poll skips negative descriptors and gives them zero revents, so closed streams can keep
    // their place in the array.
    std::array<pollfd, 3> fds = {pollfd{in, POLLOUT, 0}, pollfd{out, POLLIN, 0}, pollfd{err, POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      return;
    }
    // Any event counts, not just POLLOUT: when the child has closed its input, poll reports an
    // error, the write fails with EPIPE and the stream is closed below.
    if (in >= 0 && fds[0].revents != 0) {
      // Non-blocking: a child that stops reading until its output is drained
      // must not stall us in the middle of a write.
      ssize_t n = ::write(in, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      bool retry = n < 0 && (errno == EAGAIN || errno == EINTR);
      if ((n < 0 && !retry) || written == input.size()) Close(in);
    }
    // A hangup may come while bytes are still in the pipe, so a stream is closed when read returns
    // 0 (or a real error), not when the hangup is seen.
    for (auto [fd, text, revents] : {std::tuple{&out, &out_text, fds[1].revents},
                                     std::tuple{&err, &err_text, fds[2].revents}}) {
      if (*fd < 0 || revents == 0) continue;
      ssize_t n = ::read(*fd, buffer.data(), buffer.size());
      if (n > 0) {
        text->append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        Close(*fd);
      }
    }
  }
}

// Gives `dir` and everything below it to nobody and becomes nobody. False,
// with the test failed, when a step was refused.
bool BecomeNobody(const std::string& dir) {
  // Needs root, since it changes owners and groups. The ids are copied out because the entry
  // points into storage that a later lookup may overwrite.
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) {
    ADD_FAILURE() << "there is no user nobody to run as";
    return false;
  }
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  std::vector<std::string> paths = {dir};
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    paths.push_back(it->path().string());
  }
  // lchown changes a link itself, so a link leading out of `dir` does not hand over its target.
  for (const std::string& path : paths) {
    if (::lchown(path.c_str(), uid, gid) != 0) {
      ADD_FAILURE() << "lchown " << path << ": " << std::strerror(errno);
      return false;
    }
  }
  // The order matters: once setuid has given up root, the process may no longer change its groups.
  if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
    ADD_FAILURE() << "becoming nobody: " << std::strerror(errno);
    return false;
  }
  // Changing the user makes /proc/self root's, which the sanitizers read.
  ::prctl(PR_SET_DUMPABLE, 1);
  return true;
}

}  // namespace

std::string MissingTool(std::string_view why) {
  // Only the exact value "1" makes a missing tool a failure; unset, empty or "0" leaves the caller
  // to skip.
  const char* required = std::getenv("PLIVEX_TEST_REQUIRE_TOOLS");
  if (required != nullptr && std::string_view(required) == "1") {
    ADD_FAILURE() << why << " (PLIVEX_TEST_REQUIRE_TOOLS=1: every engine, PHP module and program must be here)";
  }
  return std::string(why);
}

void RunUnprivileged(const std::string& dir, const std::function<void()>& body) {
  std::fflush(nullptr);  // or the child writes the parent's pending output again
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0) << "fork: " << std::strerror(errno);
  if (pid == 0) {
    // Without root, `body` runs as the current user and the owners in `dir` stay as they are.
    if (::geteuid() != 0 || BecomeNobody(dir)) body();
    // _exit writes out no stdio buffers, so the child's failure messages would be lost without
    // this. It also keeps the child from running the parent's exit handlers.
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return;
    }
  }
  // A child ended by a signal, as by a crash in `body`, fails the test too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the unprivileged part failed (its messages are above); wait status " << status;
}

FileTree Checksums(std::string_view root) {
  FileTree sums;
  Status walked = WalkDir(root, [&](const WalkEntry& entry, const Error* error) -> Result<WalkAction> {
    if (error != nullptr) return Fail(*error);
    // For root "/tmp/a", the entry "/tmp/a/b/c" becomes "b/c". The + 1 drops the slash, so `root`
    // must come without a trailing one.
    std::string relative = entry.path == root ? "." : entry.path.substr(root.size() + 1);
    Result<FileInfo> info = Lstat(entry.path);
    if (!info) return Fail(info.error());
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type:
    // 0100644 is written as "644".
    const std::string mode = fmt::format("{:o}", info->mode & 07777);
    if (entry.is_symlink) {
      sums[relative] = "link " + Readlink(entry.path).value_or("?");
    } else if (entry.is_dir) {
      sums[relative] = "dir " + mode;
    } else if (entry.is_regular) {
      sums[relative] = "md5 " + Md5Hex(ReadFile(entry.path)) + " " + mode;
    } else {
      sums[relative] = "other";
    }
    return WalkAction::kContinue;
  });
  EXPECT_TRUE(walked.has_value()) << root << ": " << walked.error().message();
  return sums;
}

void WriteTree(std::string_view root, const FileTree& files) {
  for (const auto& [relative, content] : files) {
    // The keys must be relative: an absolute path on the right of "/" would replace `root`
    // altogether.
    fs::path path = fs::path(root) / relative;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    ASSERT_FALSE(ec) << "creating " << path.parent_path() << ": " << ec.message();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    // Closing first flushes the buffer, so that a write refused only then, as on a full disk,
    // shows in good().
    file.close();
    ASSERT_TRUE(file.good()) << "writing " << path;
  }
}

std::string ReadFile(std::string_view path) {
  std::ifstream file{std::string(path), std::ios::binary};
  if (!file) {
    ADD_FAILURE() << "reading " << path << ": " << std::strerror(errno);
    return "";
  }
  std::ostringstream content;
  // An empty file inserts nothing and sets the fail bit of `content`, which does no harm: str()
  // still gives "".
  content << file.rdbuf();
  return content.str();
}

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/plivex-test-XXXXXX";
  // mkdtemp replaces the X's in `pattern` itself. When it fails, path_ stays empty, and the
  // destructor then removes nothing.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    return;
  }
  // With links resolved, the path equals what a program started in the directory reports as its
  // working directory.
  path_ = fs::canonical(pattern).string();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // The error code keeps remove_all from reporting a failure by an exception, which must not leave
  // a destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::Join(std::string_view relative) const { return path_ + "/" + std::string(relative); }

bool TempDir::Exists(std::string_view relative) const {
  std::error_code ec;
  // Looks at the entry itself, so a link whose target is missing still exists.
  return fs::exists(fs::symlink_status(Join(relative), ec));
}

RunResult RunProgram(const std::string& program, const RunOptions& options) {
  RunResult result;
  Pipe in, out, err;
  if (!MakePipe(in) || !MakePipe(out) || !MakePipe(err)) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies dup2 makes are not close-on-exec, so they survive into the program while the
  // original pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, options.stdin_fd >= 0 ? options.stdin_fd : in.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  // The child changes directory before it executes the program, so a relative `program` is
  // resolved from there. PATH is not searched.
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.dir.c_str());

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env = Environment(options.env);
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(env);

  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its copies of the child's ends: while it held the write ends, reading
  // would never reach the end of the output.
  Close(in.read);
  Close(out.write);
  Close(err.write);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    ADD_FAILURE() << "starting " << program << ": " << std::strerror(spawned);
    Close(in.write);
    Close(out.read);
    Close(err.read);
    return result;
  }

  // A child that ends without reading its input must not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  // Comes before waitpid, because a child blocked on a full pipe would never exit. It lasts until
  // the write ends are closed everywhere, also in processes the child left behind.
  Exchange(in.write, options.stdin_text, out.read, result.out, err.read, result.err);

  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return result;
    }
  }
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) result.status = 128 + WTERMSIG(wait_status);
  return result;
}

}  // namespace plivex::testing
