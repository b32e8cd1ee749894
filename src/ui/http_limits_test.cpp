// What a client may send the server, spoken over raw sockets as a hostile
// or careless client would: bodies it refuses on their headers alone,
// bodies counted as they arrive, requests without a length, and heads that
// come too slowly or grow too large. After each, the server must still
// answer, and its memory must not have grown with what was sent.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "db/manager.h"
#include "testing/testing.h"
#include "ui/test_server.h"

namespace plivex::ui {
namespace {

using plivex::testing::TempDir;

const plivex::testing::FileTree kSmallProject = {
    {"plivex.yaml", "schemasDir: ./schemas\nconnections:\n  lite:\n    driver: sqlite\n"},
    {".gitignore", ".env.plivex\n"},
    {".env.plivex", "DB_LITE_HOST=lite.db\n"},
    {"lite.db", ""},  // an empty file is an empty database
    {"schemas/User.yaml", "properties:\n  name:\n    type: String\n"},
};

int Dial(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot connect to port " << port;
  }
  return fd;
}

// Sends what the peer takes; false once it takes no more (it may have
// answered and closed without reading the rest).
bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// One answer as it came over the wire.
struct RawAnswer {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
};

// Reads one answer (its head, then Content-Length bytes of body), giving up
// after `limit`: a server that does not answer in time fails the test.
RawAnswer ReadAnswer(int fd, std::chrono::milliseconds limit = std::chrono::seconds(4)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string text;
  std::size_t head_end = std::string::npos;
  std::size_t total = std::string::npos;
  while (total == std::string::npos || text.size() < total) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
      ADD_FAILURE() << "no whole answer in time; got: " << text.substr(0, 200);
      return {};
    }
    char buffer[16384];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (head_end == std::string::npos && (head_end = text.find("\r\n\r\n")) != std::string::npos) {
      const std::size_t at = text.find("Content-Length: ");
      total = head_end + 4 + (at < head_end ? std::stoul(text.substr(at + 16)) : 0);
    }
  }
  if (head_end == std::string::npos || text.size() < total) {
    ADD_FAILURE() << "the connection closed inside an answer: " << text.substr(0, 200);
    return {};
  }
  return {.status = std::stoi(text.substr(9, 3)), .head = text.substr(0, head_end + 2),
          .body = text.substr(head_end + 4, total - head_end - 4)};
}

// Whether the peer closes the connection within `limit` (with nothing more
// to read).
bool ClosesWithin(int fd, std::chrono::milliseconds limit) {
  pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
  char byte;
  return ::poll(&entry, 1, static_cast<int>(limit.count())) > 0 && ::recv(fd, &byte, 1, 0) <= 0;
}

std::string Host(const TestServer& server) { return "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"; }

// The server, asked as the page asks, still answers.
void ExpectServerAnswers(const TestServer& server) {
  const int fd = Dial(server.port());
  SendAll(fd, "GET /api/config HTTP/1.1\r\n" + Host(server) + "\r\n");
  const RawAnswer answer = ReadAnswer(fd);
  ::close(fd);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"schemasDir":"./schemas","driver":"sqlite"})" "\n");
}

// A kibibyte figure of /proc/self/status ("VmRSS", "VmHWM").
long StatusKiB(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return std::stol(line.substr(key.size() + 1));
    }
  }
  ADD_FAILURE() << "no " << key << " in /proc/self/status";
  return 0;
}

// How far the process's resident memory rose above its level at the start,
// at its highest, while `work` ran (the kernel's peak is reset first).
long PeakGrowthMiB(const std::function<void()>& work) {
  const long before = StatusKiB("VmRSS");
  {
    std::ofstream("/proc/self/clear_refs") << "5";
  }
  work();
  return (StatusKiB("VmHWM") - before) / 1024;
}

// `size` zero bytes, gzipped: some tens of KiB that inflate to `size`.
std::string GzipBomb(std::size_t size) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[65536];
  for (std::size_t done = 0; done < size; done += zeros.size()) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    const int flush = done + zeros.size() >= size ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

TEST(HttpLimits, BodiesAreRefusedOnTheirHeadersBeforeAnyIsRead) {
  TempDir project;
  project.Write(kSmallProject);
  TestServer server(project.path());
  const std::string port = std::to_string(server.port());
  const std::string bomb = GzipBomb(64 << 20);
  ASSERT_LT(bomb.size(), 256u << 10);
  const std::string bomb_length = "Content-Length: " + std::to_string(bomb.size()) + "\r\n";
  struct Case {
    std::string name;
    std::string head;  // after the request line, before the blank line
    std::string body;  // sent after the head, as far as the server takes it
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"gzip from a foreign host", "Host: evil.example:" + port + "\r\nContent-Encoding: gzip\r\n" + bomb_length, bomb,
       403, "forbidden: the Host header does not name this server"},
      {"gzip from a foreign origin",
       Host(server) + "Origin: http://evil.example\r\nContent-Encoding: gzip\r\n" + bomb_length, bomb, 403,
       "forbidden: cross-origin requests are not accepted"},
      {"gzip", Host(server) + "Content-Encoding: gzip\r\n" + bomb_length, bomb, 415,
       "compressed request bodies are not accepted"},
      {"gzip, chunked", Host(server) + "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
       fmt::format("{:x}\r\n", bomb.size()) + bomb + "\r\n0\r\n\r\n", 415, "compressed request bodies are not accepted"},
      {"deflate", Host(server) + "Content-Encoding: deflate\r\nContent-Length: 4\r\n", "xxxx", 415,
       "compressed request bodies are not accepted"},
      {"brotli", Host(server) + "Content-Encoding: br\r\nContent-Length: 4\r\n", "xxxx", 415,
       "compressed request bodies are not accepted"},
      {"multipart", Host(server) + "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 4\r\n", "--b\r",
       415, "multipart request bodies are not accepted"},
      // Answered at once: the body that would follow is never waited for.
      {"declared over the limit", Host(server) + "Content-Length: 8388609\r\n", "", 413, "request body too large"},
      {"other transfer codings", Host(server) + "Transfer-Encoding: gzip, chunked\r\n", "4\r\nxxxx\r\n0\r\n\r\n", 400,
       "bad request: the body's length cannot be told"},
      {"a length that is no number", Host(server) + "Content-Length: 4x\r\n", "xxxx", 400,
       "bad request: the body's length cannot be told"},
      {"two lengths", Host(server) + "Content-Length: 4\r\nContent-Length: 5\r\n", "xxxx", 400,
       "bad request: the body's length cannot be told"},
  };
  const long growth = PeakGrowthMiB([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const int fd = Dial(server.port());
      SendAll(fd, "POST /api/schemas HTTP/1.1\r\n" + c.head + "\r\n");
      std::thread writer([&] { SendAll(fd, c.body); });
      const RawAnswer answer = ReadAnswer(fd);
      EXPECT_EQ(answer.status, c.status);
      EXPECT_EQ(answer.body, R"({"error":")" + c.error + "\"}\n");
      // The body's bytes are not taken for a next request.
      EXPECT_THAT(answer.head, ::testing::HasSubstr("\r\nConnection: close\r\n"));
      EXPECT_TRUE(ClosesWithin(fd, std::chrono::seconds(3)));
      ::shutdown(fd, SHUT_RDWR);
      writer.join();
      ::close(fd);
    }
  });
  // Had any of the bodies been inflated, this would be 64 MiB and more.
  EXPECT_LT(growth, 24);
  EXPECT_EQ(project.Read("schemas/User.yaml"), kSmallProject.at("schemas/User.yaml"));
  ExpectServerAnswers(server);
}

TEST(HttpLimits, ChunkedBodiesAreCountedAsTheyArrive) {
  TempDir project;
  project.Write(kSmallProject);
  TestServer server(project.path(), "plivex.yaml", {.max_body_bytes = 1 << 20});

  // 48 MiB in chunks of 64 KiB, against a limit of 1 MiB.
  const std::string chunk = "10000\r\n" + std::string(1 << 16, 'x') + "\r\n";
  const int fd = Dial(server.port());
  std::thread writer;
  RawAnswer answer;
  const long growth = PeakGrowthMiB([&] {
    writer = std::thread([&] {
      if (!SendAll(fd, "PUT /api/schemas/User HTTP/1.1\r\n" + Host(server) + "Transfer-Encoding: chunked\r\n\r\n")) return;
      for (int i = 0; i < 768 && SendAll(fd, chunk); ++i) {
      }
    });
    answer = ReadAnswer(fd);
  });
  EXPECT_EQ(answer.status, 413);
  EXPECT_EQ(answer.body, R"({"error":"request body too large"})" "\n");
  EXPECT_THAT(answer.head, ::testing::HasSubstr("\r\nConnection: close\r\n"));
  ::shutdown(fd, SHUT_RDWR);
  writer.join();
  ::close(fd);
  EXPECT_LT(growth, 24);
  EXPECT_EQ(project.Read("schemas/User.yaml"), kSmallProject.at("schemas/User.yaml"));

  // A chunked body within the limit is read whole and served, and the
  // connection stays open for the next request.
  const int again = Dial(server.port());
  SendAll(again, "POST /api/schemas HTTP/1.1\r\n" + Host(server) +
                     "Transfer-Encoding: chunked\r\n\r\n"
                     "9\r\n{\"name\":\"\r\n8\r\nChunky\"}\r\n0\r\n\r\n");
  const RawAnswer created = ReadAnswer(again);
  EXPECT_EQ(created.status, 201);
  EXPECT_EQ(created.body, R"({"filePath":"schemas/Chunky.yaml","name":"Chunky"})" "\n");
  SendAll(again, "GET /api/schemas/Chunky HTTP/1.1\r\n" + Host(server) + "\r\n");
  EXPECT_EQ(ReadAnswer(again).status, 200);
  ::close(again);
  ExpectServerAnswers(server);
}

// A server over the small project, with a database registry.
struct SmallProjectServer {
  explicit SmallProjectServer(const TempDir& project)
      : server(std::make_unique<TestServer>(project.path(), "plivex.yaml", RunOptions{}, [&](ServerContext& sc) {
          manager = std::make_unique<db::DBManager>(sc.config, project.path());
          sc.db = manager.get();
        })) {}
  std::unique_ptr<db::DBManager> manager;
  std::unique_ptr<TestServer> server;
};

TEST(HttpLimits, ARequestWithoutLengthHasAnEmptyBody) {
  TempDir project;
  project.Write(kSmallProject);
  const SmallProjectServer served(project);
  const TestServer& server = *served.server;
  struct Case {
    std::string request_line;
    int status;
    std::string body;  // "" for any
  };
  const Case cases[] = {
      {"POST /api/db/connections/lite/connect", 200, R"({"connected":true})" "\n"},
      {"POST /api/db/connections/lite/disconnect", 200, R"({"connected":false})" "\n"},
      {"POST /api/db/connections/nosuch/connect", 404, R"({"error":"connection not found"})" "\n"},
      {"POST /api/schemas", 400,
       R"({"error":"invalid JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"})"
       "\n"},
      {"PUT /api/schemas/User", 400, ""},
      {"PATCH /", 200, ""},
      {"DELETE /api/schemas/Nope", 404, R"({"error":"schema \"Nope\" not found"})" "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request_line);
    // As curl -X POST sends it: no length, and the connection left open, so
    // a server waiting for the body's end would not answer.
    const int fd = Dial(server.port());
    SendAll(fd, c.request_line + " HTTP/1.1\r\n" + Host(server) + "Content-Type: application/json\r\n\r\n");
    const RawAnswer answer = ReadAnswer(fd);
    ::close(fd);
    EXPECT_EQ(answer.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(answer.body, c.body);
    }
    EXPECT_THAT(answer.head, ::testing::Not(::testing::HasSubstr("Connection: close")));
  }
  EXPECT_EQ(project.Read("schemas/User.yaml"), kSmallProject.at("schemas/User.yaml"));
}

// A body within the size limit that holds far more JSON values, or deeper
// nesting, than any request needs is refused once reading passes the
// limit, not after building all of it; a body with more after its JSON
// value is refused as well, wherever a body is read.
TEST(HttpLimits, BodiesOfMoreValuesThanARequestNeedsAreRefusedEarly) {
  TempDir project;
  project.Write(kSmallProject);
  const SmallProjectServer served(project);
  const TestServer& server = *served.server;
  ASSERT_EQ(server.Send("POST", "/api/db/connections/lite/connect").status, 200);
  ASSERT_EQ(server.Send("POST", "/api/db/lite/query", R"x({"sql":"create table t (id integer primary key, a text)"})x").status,
            200);

  std::string many = "[{}";
  while (many.size() < (std::size_t{4} << 20)) many += ",{}";
  many += "]";
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  const std::string too_many = "invalid JSON: more than 20000 values";
  const std::string too_deep = "invalid JSON: nesting deeper than 32 levels";
  struct Case {
    std::string method;
    std::string target;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"POST", "/api/schemas", many, too_many},
      {"PUT", "/api/schemas/User", many, too_many},
      {"POST", "/api/db/connections/lite/credentials", many, "invalid request body"},
      {"POST", "/api/db/lite/query", many, "invalid request"},
      {"POST", "/api/db/lite/tables/t/rows", many, "invalid request body"},
      {"POST", "/api/schemas", deep, too_deep},
      {"POST", "/api/db/lite/query", R"({"sql":"select 1"} {"sql":"x"})", "invalid request"},
      {"POST", "/api/db/lite/tables/t/rows", R"({"a":"1"} {"a":"2"})", "invalid request body"},
      {"POST", "/api/db/connections/lite/credentials", R"({"host":"lite.db"} x)", "invalid request body"},
      {"POST", "/api/schemas", R"({"name":"Tag"} {"name":"Other"})",
       "invalid JSON: parse error at line 1, column 16: syntax error while parsing value - unexpected '{'; expected end "
       "of input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " " + c.body.substr(0, 40));
    const Reply reply = server.Send(c.method, c.target, c.body);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, R"({"error":")" + c.error + "\"}\n");
  }
  // The body's few copies (the client's and the server's) are all that one
  // such request costs; reading it whole into values took some hundred MiB.
  const long growth = PeakGrowthMiB([&] { EXPECT_EQ(server.Send("POST", "/api/schemas", many).status, 400); });
  EXPECT_LT(growth, 40);
  EXPECT_EQ(project.Read("schemas/User.yaml"), kSmallProject.at("schemas/User.yaml"));
  EXPECT_FALSE(project.Exists("schemas/Tag.yaml"));
  EXPECT_EQ(project.Read(".env.plivex"), kSmallProject.at(".env.plivex"));
  // Nothing of the refused bodies was run or stored.
  const Reply count = server.Send("POST", "/api/db/lite/query", R"x({"sql":"select count(*) as n from t"})x");
  EXPECT_EQ(count.status, 200);
  EXPECT_THAT(count.body, ::testing::HasSubstr(R"("rows":[{"n":0}])"));
  ExpectServerAnswers(server);
}

TEST(HttpLimits, SlowOrHugeHeadsAreCutOff) {
  TempDir project;
  project.Write(kSmallProject);
  TestServer server(project.path(), "plivex.yaml", {.head_deadline = std::chrono::seconds(1)});
  const std::string request_line = "GET /api/config HTTP/1.1\r\n";
  std::string fields;
  while (fields.size() < (40 << 10)) fields += "Cookie: " + std::string(4000, 'c') + "\r\n";
  std::string flood;
  while (flood.size() < (100 << 10)) flood += "X-Fill: " + std::string(100, 'f') + "\r\n";
  struct Case {
    std::string name;
    std::string sent;  // and then nothing more
    int status;
  };
  const Case cases[] = {
      {"a head that never ends", request_line + Host(server) + "X-Slow: ", 408},
      {"many lines", request_line + Host(server) + flood + "\r\n", 431},
      {"a line without end", request_line + Host(server) + "X-Long: " + std::string(100 << 10, 'l'), 431},
      {"forty KiB of cookies", request_line + Host(server) + fields + "\r\n", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = Dial(server.port());
    std::thread writer([&] { SendAll(fd, c.sent); });
    const RawAnswer answer = ReadAnswer(fd);
    EXPECT_EQ(answer.status, c.status);
    ::shutdown(fd, SHUT_RDWR);
    writer.join();
    ::close(fd);
  }
  ExpectServerAnswers(server);
}

TEST(HttpLimits, TricklingClientsDoNotBlockAPage) {
  TempDir project;
  project.Write(kSmallProject);
  TestServer server(project.path(), "plivex.yaml", {.head_deadline = std::chrono::seconds(1)});
  const RunOptions defaults;
  // As many clients as the server has threads, each sending its head a byte
  // at a time and coming back when it is cut off.
  const std::string head = "GET /api/config HTTP/1.1\r\n" + Host(server) + "X-Slow: " + std::string(1000, 's');
  std::atomic<bool> done{false};
  std::atomic<std::size_t> started{0};
  std::vector<std::thread> tricklers;
  for (std::size_t i = 0; i < defaults.threads; ++i) {
    tricklers.emplace_back([&] {
      bool counted = false;
      while (!done) {
        const int fd = Dial(server.port());
        for (std::size_t at = 0; at < head.size() && !done && SendAll(fd, head.substr(at, 1)); ++at) {
          if (at == 2 && !counted) {
            counted = true;
            ++started;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::close(fd);
      }
    });
  }
  while (started < defaults.threads) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Without the deadline every thread stays taken and this finds no answer
  // in time.
  ExpectServerAnswers(server);
  done = true;
  for (std::thread& trickler : tricklers) trickler.join();
}

}  // namespace
}  // namespace plivex::ui
