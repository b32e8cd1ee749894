#include "base/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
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

// A descriptor closed when the object goes; -1 holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// The read ends of the pipes a child writes its output to, when captured.
struct Pipes {
  UniqueFd output;
  UniqueFd error;
};

// A pipe whose ends are closed at exec; the child's end is then duplicated
// onto its stream, which clears the flag there.
Result<std::array<int, 2>> NewPipe() {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return Fail(fmt::format("pipe: {}", ErrnoText(errno)));
  return ends;
}

// Starts the child; returns its process id. With `pipes`, the streams
// whose callback is set go to new pipes, whose read ends are left there.
Result<pid_t> Spawn(const ProcessOptions& options, bool detached, Pipes* pipes = nullptr) {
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
  // The write ends, closed here once the child has them.
  std::vector<UniqueFd> child_ends;
  if (pipes != nullptr) {
    const std::pair<bool, UniqueFd*> streams[] = {{static_cast<bool>(options.on_output), &pipes->output},
                                                  {static_cast<bool>(options.on_error), &pipes->error}};
    for (int stream = STDOUT_FILENO; const auto& [captured, read_end] : streams) {
      if (captured) {
        Result<std::array<int, 2>> ends = NewPipe();
        if (!ends) return Fail(ends.error());
        *read_end = UniqueFd((*ends)[0]);
        child_ends.emplace_back((*ends)[1]);
        posix_spawn_file_actions_adddup2(actions.get(), (*ends)[1], stream);
      }
      ++stream;
    }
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
  // The thread that starts it may block signals (the kept worker threads
  // block all); the child starts with none blocked.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.cancel != nullptr && !detached) {
    posix_spawnattr_setpgroup(attributes.get(), 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(attributes.get(), flags);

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

// Hands over the complete lines of `pending` and keeps the rest.
void HandOverLines(std::string& pending, const std::function<void(std::string_view)>& take) {
  std::size_t start = 0;
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
    take(std::string_view(pending).substr(start, end - start));
  }
  pending.erase(0, start);
}

// One captured stream of a running child.
struct Capture {
  UniqueFd fd;
  const std::function<void(std::string_view)>* take = nullptr;
  std::string pending = {};

  bool open() const { return fd.get() >= 0; }
  // Reads what is there without waiting; at the end of the stream hands
  // over a last line without its break and closes.
  void Read() {
    char buffer[16384];
    while (open()) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n > 0) {
        pending.append(buffer, static_cast<std::size_t>(n));
        HandOverLines(pending, *take);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (!pending.empty()) (*take)(pending);
      pending.clear();
      fd = UniqueFd();
    }
  }
};

// Waits for the child while forwarding its captured streams and watching
// the cancellation; returns its wait status and whether it was stopped.
Result<std::pair<int, bool>> Supervise(pid_t pid, const ProcessOptions& options, Pipes pipes) {
  std::array<Capture, 2> captures{Capture{std::move(pipes.output), &options.on_output},
                                  Capture{std::move(pipes.error), &options.on_error}};
  for (Capture& capture : captures) {
    if (capture.open()) ::fcntl(capture.fd.get(), F_SETFL, O_NONBLOCK);
  }
  // Readable when the child has ended; without it, a short poll stands in.
  UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const int cancel_fd = options.cancel != nullptr ? options.cancel->wait_fd() : -1;
  std::optional<std::chrono::steady_clock::time_point> kill_at;
  bool killed = false;
  while (true) {
    int status = 0;
    const pid_t waited = ::waitpid(pid, &status, WNOHANG);
    if (waited < 0 && errno != EINTR) return Fail(fmt::format("wait: {}", ErrnoText(errno)));
    if (waited == pid) {
      // What it wrote before it ended is in the pipes; a descendant that
      // still holds them open is not waited for.
      for (Capture& capture : captures) capture.Read();
      return std::pair{status, kill_at.has_value()};
    }
    std::array<pollfd, 4> fds{};
    nfds_t count = 0;
    for (Capture& capture : captures) fds[count++] = {capture.fd.get(), POLLIN, 0};
    fds[count++] = {exit_fd.get(), POLLIN, 0};
    fds[count++] = {kill_at ? -1 : cancel_fd, POLLIN, 0};
    int timeout = exit_fd.get() >= 0 ? -1 : 50;
    if (kill_at && !killed) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*kill_at - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
      if (exit_fd.get() < 0) timeout = std::min(timeout, 50);
    }
    if (::poll(fds.data(), count, timeout) < 0 && errno != EINTR) {
      return Fail(fmt::format("poll: {}", ErrnoText(errno)));
    }
    for (Capture& capture : captures) capture.Read();
    if (!kill_at && cancel_fd >= 0 && options.cancel->cancelled()) {
      ::kill(-pid, SIGTERM);
      kill_at = std::chrono::steady_clock::now() + options.kill_after;
    } else if (kill_at && !killed && std::chrono::steady_clock::now() >= *kill_at) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
  }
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
  if (Status going = CheckCancelled(options.cancel); !going) return going;
  const bool supervised = options.on_output || options.on_error || options.cancel != nullptr;
  Pipes pipes;
  Result<pid_t> pid = Spawn(options, false, &pipes);
  if (!pid) return Fail(pid.error());
  Result<int> status = 0;
  if (supervised) {
    Result<std::pair<int, bool>> ended = Supervise(*pid, options, std::move(pipes));
    if (!ended) {
      // Not left running unseen: the caller is told, the child stopped.
      ::kill(options.cancel != nullptr ? -*pid : *pid, SIGKILL);
      (void)Wait(*pid);
      return Fail(ended.error());
    }
    if (ended->second) return Fail(Cancellation::CancelledError());
    status = ended->first;
  } else {
    status = Wait(*pid);
  }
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
