// `plivex gui` as users run it: the busy-port notice, the start-up lines,
// and an interrupt that arrives while a request is being received.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/testing.h"

extern char** environ;

namespace plivex::cli {
namespace {

// A listening loopback socket on a port the kernel picks.
int ListenOnFreePort(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd, 1), 0);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return fd;
}

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ASSERT_GT(sent, 0);
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Reads until `done` holds for what was read, the stream ends, or ten
// seconds pass.
template <typename Done>
std::string ReadUntil(int fd, Done done) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done(text) && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

TEST(Gui, InterruptLetsTheRequestInProgressFinishAndExitsZero) {
  plivex::testing::TempDir project;
  project.Write({{"plivex.yaml", "schemasDir: ./schemas\n"}, {"schemas/User.yaml", "properties: {}\n"}});
  int busy_port = 0;
  const int busy = ListenOnFreePort(busy_port);

  int err_pipe[2];
  ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, project.path().c_str());
  const std::string port_text = std::to_string(busy_port);
  const char* argv[] = {PLIVEX_BINARY, "gui", "--no-open", "--port", port_text.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, PLIVEX_BINARY, &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_pipe[1]);

  std::string err = ReadUntil(err_pipe[0], [](const std::string& text) { return text.find("running at") != std::string::npos && text.ends_with("\n"); });
  const std::string::size_type at = err.rfind(':');
  ASSERT_NE(at, std::string::npos) << err;
  const int port = std::stoi(err.substr(at + 1));
  EXPECT_EQ(err, "Port " + port_text + " is busy, using " + std::to_string(port) +
                     "\n"
                     "Warning: .gitignore not found. Add '.env.plivex' to .gitignore to prevent committing "
                     "credentials.\n"
                     "Plivex UI running at http://127.0.0.1:" +
                     std::to_string(port) + "\n");
  ::close(busy);

  // A replace whose body is only half sent when the interrupt comes.
  const std::string body = R"({"rawYaml":"properties:\n  name:\n    type: String\n"})";
  int client = -1;
  for (int attempt = 0; attempt < 50 && client < 0; ++attempt) {
    client = Connect(port);
    if (client < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GE(client, 0);
  SendAll(client, "PUT /api/schemas/User HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the server ended before its request";
  // No new connection is taken any more.
  const int late = Connect(port);
  EXPECT_LT(late, 0);
  if (late >= 0) ::close(late);

  SendAll(client, body.substr(10));
  const std::string reply = ReadUntil(client, [](const std::string&) { return false; });
  ::close(client);
  EXPECT_THAT(reply, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(reply, ::testing::EndsWith(R"(/schemas/User.yaml","name":"User"})" "\n"));
  EXPECT_EQ(project.Read("schemas/User.yaml"), "properties:\n  name:\n    type: String\n");

  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  err += ReadUntil(err_pipe[0], [](const std::string&) { return false; });
  ::close(err_pipe[0]);
  EXPECT_THAT(err, ::testing::Not(::testing::HasSubstr("Error")));
}

}  // namespace
}  // namespace plivex::cli
