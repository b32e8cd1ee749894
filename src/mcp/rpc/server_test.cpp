/*
 * Checks the server's answers byte for byte, at two levels. Single lines go through HandleLine,
 * which runs handlers inline and returns the answer as text. Framing, worker threads, withdrawal
 * and cancellation need the whole loop, so those tests run Serve over files, by way of ServeText,
 * or over pipes. AddTestMethods fills a fresh Server with small handlers that echo, fail, throw or
 * leave a trace.
 */
#include "mcp/rpc/server.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace plivex::mcp::rpc {
namespace {

// A method table with one method of each kind the cases need.
void AddTestMethods(Server& server, std::string* notified) {
  // Returns the params unchanged, so an answer also shows what the server passes when a request
  // has none: an empty object.
  server.Add("echo", [](const json::Value& params) -> Reply { return params; });
  server.Add("fail", [](const json::Value&) -> Reply {
    return std::unexpected(RpcError{kInvalidParams, "Invalid params: no"});
  });
  // The text "boom" must not reach the client; the case below expects the plain "Internal error".
  server.Add("throw", [](const json::Value&) -> Reply { throw std::runtime_error("boom"); });
  // `notified` may be null only in tests that send no "note", since the handler writes through it.
  server.AddNotification("note", [notified](const json::Value& params) { *notified += "note;"; });
}

TEST(RpcServer, AnswersRawLinesExactly) {
  struct Case {
    std::string line;
    std::string answer;
  };
  // An empty answer means that nothing at all is sent, which is not the same as a null result.
  const Case cases[] = {
      // Requests, with every id form.
      {R"({"jsonrpc":"2.0","id":1,"method":"echo","params":{"a":[1,"x"]}})",
       R"({"jsonrpc":"2.0","id":1,"result":{"a":[1,"x"]}})"},
      {R"({"jsonrpc":"2.0","id":"abc","method":"echo","params":[true]})",
       R"({"jsonrpc":"2.0","id":"abc","result":[true]})"},
      {R"({"jsonrpc":"2.0","id":-7,"method":"echo"})", R"({"jsonrpc":"2.0","id":-7,"result":{}})"},
      {R"(  {"method":"echo","id":2,"jsonrpc":"2.0"}  )" "\r", R"({"jsonrpc":"2.0","id":2,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"fail"})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"Invalid params: no"}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"throw"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32603,"message":"Internal error"}})"},
      // Malformed JSON, invalid UTF-8, nesting beyond the decoder's bound.
      {R"({"jsonrpc":"2.0","id":1,"method":)", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"echo\",\"params\":{\"a\":\"\xff\xfe\"}}",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {std::string(5000, '[') + std::string(5000, ']'),
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {R"({"jsonrpc":"2.0","id":1} trailing)", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      // Not a request object.
      {R"("text")", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"(42)", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      // Wrong member types: the id is kept when it is a valid one.
      {R"({"jsonrpc":"1.0","id":5,"method":"echo"})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"id":5,"method":"echo"})", R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":7})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":5})", R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"echo","params":"x"})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"echo"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"echo"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"echo"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","method":5})", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      // Unknown method: answered for a request, silent for a notification.
      {R"({"jsonrpc":"2.0","id":6,"method":"nosuch"})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"Method not found"}})"},
      {R"({"jsonrpc":"2.0","method":"nosuch"})", ""},
      // Notifications and a client's answers get no answer.
      {R"({"jsonrpc":"2.0","method":"note","params":{}})", ""},
      {R"({"jsonrpc":"2.0","method":"echo"})", ""},
      {R"({"jsonrpc":"2.0","id":9,"result":{}})", ""},
      {R"({"jsonrpc":"2.0","id":9,"error":{"code":1,"message":"x"}})", ""},
      // Blank lines are skipped.
      {"", ""},
      {" \t\r", ""},
      // Batches are refused whole, with one answer; none of their members runs.
      {R"([{"jsonrpc":"2.0","id":1,"method":"echo"},{"jsonrpc":"2.0","method":"note"}])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: batch requests are not supported"}})"},
      {R"([])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: batch requests are not supported"}})"},
  };
  std::string notified;
  Server server;
  AddTestMethods(server, &notified);
  for (const Case& c : cases) {
    // Cut to 120 characters because the nesting case alone is 10000 brackets long.
    SCOPED_TRACE(c.line.substr(0, 120));
    EXPECT_EQ(server.HandleLine(c.line), c.answer);
  }
  // Exactly one run: the single "note" line did run its handler, and the one inside the refused
  // batch did not.
  EXPECT_EQ(notified, "note;");
}

TEST(RpcServer, RefusesALineOfTooManyValues) {
  Server server;
  AddTestMethods(server, nullptr);
  // Counts as 19: two opening brackets, four colons, three commas between members, nine between
  // the zeros, plus one. That is over a limit of 10 and within one of 20.
  const std::string line = R"({"jsonrpc":"2.0","id":1,"method":"echo","params":[0,0,0,0,0,0,0,0,0,0]})";
  EXPECT_EQ(server.HandleLine(line, {.max_values = 10}),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: message holds more than 10 values"}})");
  EXPECT_EQ(server.HandleLine(line, {.max_values = 20}), R"({"jsonrpc":"2.0","id":1,"result":[0,0,0,0,0,0,0,0,0,0]})");
}

// Serve over a file of input lines, with the output in another file.
struct Served {
  Status status;
  std::string out;
};

// Overrides the descriptors in `options` and leaves the other settings to the caller. The input is
// a regular file, so the server meets the end of input right after the text and Serve returns by
// itself.
Served ServeText(Server& server, const std::string& input, ServeOptions options = {}) {
  plivex::testing::TempDir dir;
  dir.Write({{"in", input}});
  const int in = ::open(dir.Join("in").c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(dir.Join("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  options.in_fd = in;
  options.out_fd = out;
  // Serve joins its workers before it returns, so every answer is in the file by the time it is
  // read back.
  Served served{server.Serve(options), {}};
  ::close(in);
  ::close(out);
  served.out = dir.Read("out");
  return served;
}

TEST(RpcServer, FramesLinesAndSkipsOverlongOnesWithoutHoldingThem) {
  Server server;
  AddTestMethods(server, nullptr);
  // Four messages and one blank line. The short messages are 40 bytes each, well within the limit
  // of 100, while the 300 x's push the second over it. Its id is therefore not read, and the error
  // goes out under null.
  const std::string input = std::string(R"({"jsonrpc":"2.0","id":1,"method":"echo"})") + "\n\n" +
                            R"({"jsonrpc":"2.0","id":2,"method":"echo","params":[")" + std::string(300, 'x') +
                            "\"]}\n" + R"({"jsonrpc":"2.0","id":3,"method":"echo"})" + "\n" +
                            R"({"jsonrpc":"2.0","id":4,"method":"echo"})";  // no final line break
  Served served = ServeText(server, input, {.max_line = 100});
  ASSERT_TRUE(served.status.has_value()) << served.status.error().message();
  // The answer to 3 shows that reading picks up again right after the overlong line's break, and
  // the one to 4 that a last line without a break still counts.
  EXPECT_EQ(served.out,
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error: message longer than "
            "100 bytes\"}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":4,\"result\":{}}\n");
}

TEST(RpcServer, ALineCutOffByTheEndOfInputIsAParseError) {
  Server server;
  AddTestMethods(server, nullptr);
  Served served = ServeText(server, R"({"jsonrpc":"2.0","id":1,"met)");
  // Bad input is the client's error and not a failure of serving, so the status is still success.
  ASSERT_TRUE(served.status.has_value());
  EXPECT_EQ(served.out, "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"}}\n");
}

// A worker call that waits until another call releases it: the release is
// read and answered while the first still runs, and a withdrawn request's
// answer is never written.
TEST(RpcServer, SlowWorkerCallsHoldUpNothingAndWithdrawnAnswersAreDropped) {
  // The handlers capture these by reference. That holds because Serve, called further down in this
  // scope, waits for its workers before it returns.
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  Server server;
  server.Add(
      "slow",
      [&](const json::Value&) -> Reply {
        std::unique_lock lock(mutex);
        // The time limit keeps a server that does hold up the line from hanging the test: the call
        // then answers "timed out" and the comparison at the end fails.
        const bool in_time = changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
        return json::Value(in_time ? "released" : "timed out");
      },
      Execution::kWorker);
  // Registered without an Execution, so it runs on the reading thread. Both workers are taken up
  // by the slow calls, and a release queued behind them would wait for the very calls it should
  // free.
  server.Add("release", [&](const json::Value&) -> Reply {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
    return json::Value("ok");
  });
  // The id 2 in the params has the same JSON type as the request's id, which it needs to match;
  // the text "2" would be another id.
  server.AddNotification("cancel", [&server](const json::Value& params) { server.Forget(*params.Find("id")); });
  // The order of the lines matters. Request 2 cannot finish before the release, so it is still
  // queued or running when its cancel is read, and the answer is sure to be dropped. The input
  // ends right after the release, yet request 1 must still be answered.
  Served served = ServeText(server,
                            "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"slow\"}\n"
                            "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"slow\"}\n"
                            "{\"jsonrpc\":\"2.0\",\"method\":\"cancel\",\"params\":{\"id\":2}}\n"
                            "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"release\"}\n",
                            {.workers = 2});
  ASSERT_TRUE(served.status.has_value());
  // The two answers race once the release is out; either order is right.
  const std::string slow_answer = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"released\"}\n";
  const std::string ok = "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":\"ok\"}\n";
  // Comparing the whole output also proves that nothing was written for request 2.
  EXPECT_TRUE(served.out == ok + slow_answer || served.out == slow_answer + ok) << served.out;
}

TEST(RpcServer, CancellationEndsServingWhileInputStaysOpen) {
  Result<std::shared_ptr<Cancellation>> cancellation = Cancellation::Create();
  ASSERT_TRUE(cancellation.has_value());
  int in[2];
  int out[2];
  // The write end of this pipe stays open until Serve has returned, so the end of input cannot be
  // what stops the server.
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  std::string answer;
  // The client cancels once the answer to its request is out.
  std::thread client([&] {
    const std::string line = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"echo\"}\n";
    ASSERT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    char c = 0;
    // Read byte by byte up to the line break, so that the cancellation comes only after the whole
    // answer has gone out.
    while (::read(out[0], &c, 1) == 1) {
      answer += c;
      if (c == '\n') break;
    }
    (*cancellation)->Cancel();
  });
  Server server;
  AddTestMethods(server, nullptr);
  Status status = server.Serve({.in_fd = in[0], .out_fd = out[1], .cancellation = cancellation->get()});
  // The join must come before `answer` is read, as the client thread writes it, and before the
  // pipes that thread uses are closed.
  client.join();
  for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
  ASSERT_FALSE(status.has_value());
  // Ending by cancellation is reported as an error of its own kind, which lets a caller tell it
  // from the end of input and from a failed read or write.
  EXPECT_TRUE(status.error().Is(ErrorKind::kCancelled));
  EXPECT_EQ(answer, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
}

}  // namespace
}  // namespace plivex::mcp::rpc
