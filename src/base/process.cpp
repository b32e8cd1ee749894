#include "base/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <thread>

#include <fmt/core.h>

#include "base/fs.h"
#include "base/path.h"

extern char** environ;

namespace plivex {

namespace {

std::string_view VariableName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The inherited environment with the extra entries in place of any
// variable of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view name = VariableName(*entry);
    const bool replaced =
        std::ranges::any_of(extra, [&](const std::string& e) { return VariableName(e) == name; });
    if (!replaced) env.emplace_back(*entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> PointerList(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Starts the child; returns its process id.
Result<pid_t> Spawn(const ProcessOptions& options, bool detached) {
  std::string program = options.program;
  if (program.find('/') == std::string::npos) {
    Result<std::string> found = LookPath(program);
    if (!found) return Fail(found.error());
    program = *found;
  }
  if (!options.dir.empty()) {
    // The child changes directory after the fork, where the reason would be
    // lost in the exec failure; check here to name it.
    struct stat st;
    if (::stat(options.dir.c_str(), &st) != 0) return Fail(PathError("chdir", options.dir, errno));
    if (!S_ISDIR(st.st_mode)) return Fail(PathError("chdir", options.dir, ENOTDIR));
  }

  FileActions actions;
  if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), options.dir.c_str());
  if (detached || !options.inherit_stdin) {
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (detached) {
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }

  std::vector<std::string> argv_strings{options.program};
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_strings = ChildEnvironment(options.extra_env);
  std::vector<char*> argv = PointerList(argv_strings);
  std::vector<char*> envp = PointerList(env_strings);

  // We ignore the file-size signal so that our own writes fail with an
  // error (main.cpp); an ignored signal would stay ignored across the exec,
  // so the child gets the default back.
  SpawnAttributes attributes;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int err = posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
  if (err != 0) return Fail(PathError("fork/exec", program, err));
  return pid;
}

Result<int> Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail(fmt::format("wait: {}", ErrnoText(errno)));
  }
  return status;
}

std::string SignalName(int signal) {
  const char* description = sigdescr_np(signal);
  if (description == nullptr) return fmt::format("signal {}", signal);
  std::string name = description;
  if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return name;
}

}  // namespace

Status RunProcess(const ProcessOptions& options) {
  std::fflush(nullptr);
  std::cout.flush();
  std::cerr.flush();
  Result<pid_t> pid = Spawn(options, false);
  if (!pid) return Fail(pid.error());
  Result<int> status = Wait(*pid);
  if (!status) return Fail(status.error());
  if (WIFSIGNALED(*status)) return Fail("signal: " + SignalName(WTERMSIG(*status)));
  if (WIFEXITED(*status) && WEXITSTATUS(*status) != 0) {
    return Fail(fmt::format("exit status {}", WEXITSTATUS(*status)));
  }
  return {};
}

void StartDetached(const ProcessOptions& options) {
  Result<pid_t> pid = Spawn(options, true);
  if (!pid) return;
  std::thread([child = *pid] { (void)Wait(child); }).detach();
}

}  // namespace plivex
