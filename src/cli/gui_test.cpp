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
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/credentials.h"
#include "db/test_support.h"
#include "testing/sql_engines.h"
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

// One socket of /proc/net/tcp (this network namespace's IPv4 sockets).
struct TcpSocket {
  int local_port = 0;
  int remote_port = 0;
  int state = 0;  // 0x0A: listening
  unsigned long unread = 0;  // bytes received and not yet read by its owner
};

std::vector<TcpSocket> TcpSockets() {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  std::vector<TcpSocket> sockets;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const auto port = [](const std::string& address) { return std::stoi(address.substr(address.find(':') + 1), nullptr, 16); };
    sockets.push_back({.local_port = port(local),
                       .remote_port = port(remote),
                       .state = std::stoi(state, nullptr, 16),
                       .unread = std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16)});
  }
  return sockets;
}

// Whether `condition` comes to hold within ten seconds.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// Starts `plivex gui` in `dir` on `port` (or the next free one); its
// standard error comes out of `err_fd`. The process id, or 0.
pid_t StartGui(const std::string& dir, int port, int& err_fd) {
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  const std::string port_text = std::to_string(port);
  const char* argv[] = {PLIVEX_BINARY, "gui", "--no-open", "--port", port_text.c_str(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, PLIVEX_BINARY, &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_pipe[1]);
  err_fd = err_pipe[0];
  return pid;
}

TEST(Gui, InterruptLetsTheRequestInProgressFinishAndExitsZero) {
  plivex::testing::TempDir project;
  project.Write({{"plivex.yaml", "schemasDir: ./schemas\n"}, {"schemas/User.yaml", "properties: {}\n"}});
  int busy_port = 0;
  const int busy = ListenOnFreePort(busy_port);

  const std::string port_text = std::to_string(busy_port);
  int err_fd = -1;
  const pid_t pid = StartGui(project.path(), busy_port, err_fd);
  ASSERT_GT(pid, 0);
  std::string err = ReadUntil(err_fd, [](const std::string& text) { return text.find("running at") != std::string::npos && text.ends_with("\n"); });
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
  // The server has taken the connection and read all that was sent.
  const int client_port = LocalPort(client);
  ASSERT_TRUE(Eventually([&] {
    for (const TcpSocket& socket : TcpSockets()) {
      if (socket.local_port == port && socket.remote_port == client_port) return socket.unread == 0;
    }
    return false;
  }));
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  // It stops listening, but stays for the request it is reading.
  ASSERT_TRUE(Eventually([&] {
    for (const TcpSocket& socket : TcpSockets()) {
      if (socket.local_port == port && socket.state == 0x0A) return false;
    }
    return true;
  }));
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
  err += ReadUntil(err_fd, [](const std::string&) { return false; });
  ::close(err_fd);
  EXPECT_THAT(err, ::testing::Not(::testing::HasSubstr("Error")));
}

// The start line is written once the server listens: a script that
// connects as soon as it reads the line is taken every time, not refused.
TEST(Gui, AConnectionOnTheStartLineIsTaken) {
  plivex::testing::TempDir project;
  project.Write({{"plivex.yaml", "schemasDir: ./schemas\n"}, {".gitignore", ".env.plivex\n"}});
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    int port = 0;
    ::close(ListenOnFreePort(port));
    int err_fd = -1;
    const pid_t pid = StartGui(project.path(), port, err_fd);
    ASSERT_GT(pid, 0);
    const std::string err = ReadUntil(err_fd, [](const std::string& text) { return text.ends_with("\n"); });
    const std::string::size_type at = err.rfind(':');
    ASSERT_NE(at, std::string::npos) << err;
    const int client = Connect(std::stoi(err.substr(at + 1)));
    EXPECT_GE(client, 0) << err;
    if (client >= 0) ::close(client);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(err_fd);
  }
}

// One request on a connection of its own; the whole reply, or what came
// within ten seconds.
std::string Request(int port, const std::string& method, const std::string& target, const std::string& body = "") {
  const int fd = Connect(port);
  if (fd < 0) return "";
  SendAll(fd, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
  std::string reply = ReadUntil(fd, [](const std::string&) { return false; });
  ::close(fd);
  return reply;
}

// COPY in the console ends with an answer (TO STDOUT its rows, FROM STDIN
// an error naming it), on more texts than the pool has sessions: pages and
// edits go on after them, and a terminate signal stops the server.
TEST(Gui, ConsoleCopyEndsSoTheServerAnswersAndStopsOnTerminate) {
  if (std::optional<std::string> why = plivex::testing::SqlEngineUnavailable("pgsql")) GTEST_SKIP() << *why;
  plivex::testing::SqlDatabase database("pgsql");
  ASSERT_EQ(database.Run("CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(50));\n"
                         "INSERT INTO items VALUES (1, 'café');\n"),
            "");
  plivex::testing::TempDir project;
  project.Write({{"plivex.yaml", "schemasDir: ./schemas\nconnections:\n  main:\n    driver: pgsql\n"},
                 {".gitignore", ".env.plivex\n"}});
  ASSERT_TRUE(db::SaveCredentials(project.path(), "main", db::test::AdminCredentials("pgsql", database)));
  int free_port = 0;
  ::close(ListenOnFreePort(free_port));
  int err_fd = -1;
  const pid_t pid = StartGui(project.path(), free_port, err_fd);
  ASSERT_GT(pid, 0);
  const std::string err = ReadUntil(err_fd, [](const std::string& text) { return text.find("running at") != std::string::npos && text.ends_with("\n"); });
  const std::string::size_type at = err.rfind(':');
  ASSERT_NE(at, std::string::npos) << err;
  const int port = std::stoi(err.substr(at + 1));
  // The start-up line comes before the server listens.
  ASSERT_TRUE(Eventually([&] {
    const int fd = Connect(port);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }));
  EXPECT_THAT(Request(port, "POST", "/api/db/connections/main/connect"), ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));

  struct Case {
    std::string sql;
    std::string answer;  // a part of the body
  } cases[] = {
      {"COPY items TO STDOUT", R"("rows":[{"COPY":"1\tcafé"}])"},
      {"COPY items FROM STDIN", R"({"error":"COPY FROM STDIN cannot run in the console)"},
  };
  for (int round = 0; round < 4; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sql);
      const std::string reply = Request(port, "POST", "/api/db/main/query", R"({"sql":")" + c.sql + R"("})");
      EXPECT_THAT(reply, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
      EXPECT_THAT(reply, ::testing::HasSubstr(c.answer));
    }
  }
  EXPECT_THAT(Request(port, "GET", "/api/db/main/tables/items/data?sortCol=id"),
              ::testing::HasSubstr(R"("rows":[{"id":1,"name":"café"}])"));
  EXPECT_THAT(Request(port, "PUT", "/api/db/main/tables/items/rows/id/1", R"({"name":"edited"})"),
              ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(database.Query("SELECT name FROM items WHERE id = 1;"), "edited\n");

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  const bool ended = Eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(err_fd);
  ASSERT_TRUE(ended) << "the server did not stop on SIGTERM";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace plivex::cli
