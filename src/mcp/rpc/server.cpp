/*
 * Reads newline-delimited JSON-RPC messages, runs the registered handlers and writes the answers.
 * Serve cuts the input into lines and hands them to a Loop, whose Dispatch refuses bad ones in
 * stages and then runs the handler on the reading thread or queues it for a worker. Both ways end
 * in Answer, which consults the pending and forgotten ids shared with Server::Forget before
 * anything is sent. Output leaves through the Loop's sink: a LineWriter under Serve, a string
 * under HandleLine. A Loop joins its workers before it goes away, so whatever its sink refers to
 * must be declared before it.
 */
#include "mcp/rpc/server.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/fs.h"
#include "json/decode.h"
#include "json/encode.h"

namespace plivex::mcp::rpc {
namespace {

// Requests waiting for a worker; the reader waits when this many are queued,
// so a client that floods the server holds at most this many in memory.
constexpr std::size_t kMaxQueued = 64;
// The size of one read, not a limit on lines: a longer line arrives over several reads and is put
// together in Serve.
constexpr std::size_t kReadChunk = 64 * 1024;

// A message that cannot be encoded is replaced by a fixed internal error line, so the client still
// gets valid JSON, though with a null id.
std::string Serialize(const json::Value& message) {
  Result<std::string> text = json::Encode(message);
  if (text) return std::move(*text);
  return R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Internal error"}})";
}

// The members are set in the order in which they appear on the line: "jsonrpc", "id", then the
// caller's "result" or "error".
json::Object Envelope(const json::Value& id) {
  json::Object message = json::Object::Record();
  message.Set("jsonrpc", "2.0");
  message.Set("id", id);
  return message;
}

// The number of values a JSON text would decode into, or more: the commas,
// colons and opening brackets outside texts, plus one. Counting stops past
// `limit`.
std::size_t CountValues(std::string_view text, std::size_t limit) {
  std::size_t count = 1;
  bool in_text = false;
  // For {"a":[1,2]} the marks are {, :, [ and one comma, so the count is 5: the object, the key,
  // the array and two numbers. The loop stops at limit + 1, which is enough for the caller to
  // refuse the line.
  for (std::size_t i = 0; i < text.size() && count <= limit; ++i) {
    const char c = text[i];
    if (in_text) {
      if (c == '\\') {
        // Steps over the escaped character, so that \" does not end the text and commas after it
        // are not counted.
        ++i;
      } else if (c == '"') {
        in_text = false;
      }
    } else if (c == '"') {
      in_text = true;
    } else if (c == ',' || c == ':' || c == '[' || c == '{') {
      ++count;
    }
  }
  return count;
}

// The carriage return counts as blank, so lines ended with CR LF work too.
std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // Both ends are inclusive, hence the + 1: in "  a b\r" first is 2 and last is 4, which keeps
  // three characters.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The encoded form keeps types apart: the number 1 gives 1 and the text "1" gives it with quotes,
// so the two ids never match each other.
std::string IdKey(const json::Value& id) { return Serialize(id); }

// Fractions, null, booleans, arrays and objects are refused as ids; the caller then answers under
// a null id.
bool ValidId(const json::Value& id) { return id.is_string() || id.is_int() || id.is_uint(); }

}  // namespace

std::string ErrorLine(const json::Value& id, const RpcError& error) {
  json::Object message = Envelope(id);
  json::Object body = json::Object::Record();
  body.Set("code", error.code);
  body.Set("message", error.message);
  message.Set("error", std::move(body));
  return Serialize(json::Value(std::move(message)));
}

std::string ResultLine(const json::Value& id, json::Value result) {
  json::Object message = Envelope(id);
  message.Set("result", std::move(result));
  return Serialize(json::Value(std::move(message)));
}

// One run of Serve (or of HandleLine): the output, the workers and the
// dispatch of lines.
class Server::Loop {
 public:
  using Sink = std::function<void(std::string line)>;

  // `options` is kept by reference and must outlive the Loop. With workers at 0 no thread is
  // started and Dispatch runs every handler itself.
  Loop(Server& server, const ServeOptions& options, Sink sink)
      : server_(server), options_(options), sink_(std::move(sink)) {
    for (int i = 0; i < options_.workers; ++i) workers_.emplace_back([this] { Work(); });
  }

  // Serve has normally called Stop already; the second call finds no joinable thread and does
  // nothing more.
  ~Loop() { Stop(false); }

  // Ends the workers: with `drop`, queued requests are dropped unanswered;
  // otherwise they are answered first.
  void Stop(bool drop) {
    {
      std::lock_guard lock(queue_mutex_);
      stopping_ = true;
      // Only jobs not yet taken are dropped. A handler that is already running finishes, and the
      // joins below wait for it.
      if (drop) queue_.clear();
    }
    queue_ready_.notify_all();
    for (std::thread& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
  }

  void Dispatch(std::string_view raw) {
    const std::string_view line = TrimBlanks(raw);
    if (line.empty()) return;
    // Checked on the raw text, before Decode builds anything, because a tree of many tiny values
    // takes far more memory than its line.
    if (CountValues(line, options_.max_values) > options_.max_values) {
      Send(ErrorLine(nullptr, {kInvalidRequest, fmt::format("Invalid Request: message holds more than {} values",
                                                            options_.max_values)}));
      return;
    }
    Result<json::Value> decoded = json::Decode(line);
    if (!decoded) {
      Send(ErrorLine(nullptr, {kParseError, "Parse error"}));
      return;
    }
    if (decoded->is_array()) {
      Send(ErrorLine(nullptr, {kInvalidRequest, "Invalid Request: batch requests are not supported"}));
      return;
    }
    if (!decoded->is_object()) {
      Send(ErrorLine(nullptr, {kInvalidRequest, "Invalid Request"}));
      return;
    }
    DispatchObject(std::move(*decoded));
  }

  void Send(std::string line) {
    line += '\n';
    sink_(std::move(line));
  }

 private:
  void DispatchObject(json::Value message) {
    // id, version, method and params point into `message`, which this call owns; whatever outlives
    // the call has to be copied.
    const json::Value* id = message.Find("id");
    const json::Value answer_id = id != nullptr && ValidId(*id) ? *id : json::Value(nullptr);
    const json::Value* version = message.Find("jsonrpc");
    const json::Value* method = message.Find("method");
    const json::Value* params = message.Find("params");
    // Must come before the validity check: a client's answer has no "method" and would otherwise
    // be answered with an error. Without an "id" it is not taken for an answer and falls through
    // to Invalid Request.
    if (method == nullptr && id != nullptr && (message.Find("result") != nullptr || message.Find("error") != nullptr)) {
      return;  // a client's answer
    }
    const bool valid = (id == nullptr || ValidId(*id)) && version != nullptr && version->is_string() &&
                       version->as_string() == "2.0" && method != nullptr && method->is_string() &&
                       (params == nullptr || params->is_object() || params->is_array());
    if (!valid) {
      Send(ErrorLine(answer_id, {kInvalidRequest, "Invalid Request"}));
      return;
    }
    const json::Value args = params != nullptr ? *params : json::Value(json::Object::Map());
    const std::string& name = method->as_string();
    if (id == nullptr) {
      // Looked up only among notifications, so a message without an id that names a request method
      // runs nothing.
      if (auto it = server_.notifications_.find(name); it != server_.notifications_.end()) it->second(args);
      return;
    }
    auto it = server_.methods_.find(name);
    if (it == server_.methods_.end()) {
      Send(ErrorLine(answer_id, {kMethodNotFound, "Method not found"}));
      return;
    }
    const Method& target = it->second;
    {
      std::lock_guard lock(server_.pending_mutex_);
      // Recorded before the handler can run, so that Forget finds the id whether the request is
      // still queued or already running.
      server_.pending_.insert(IdKey(answer_id));
    }
    // Without workers nobody would take the job from the queue, so it runs here instead. The job
    // copies the id and params, but holds the method by reference into the map, so the table must
    // not change while jobs are outstanding.
    if (target.execution == Execution::kWorker && !workers_.empty()) {
      Enqueue([this, &target, answer_id, args] { Answer(answer_id, Call(target, args)); });
    } else {
      Answer(answer_id, Call(target, args));
    }
  }

  // Turns a handler's std::exception into -32603 with a fixed message; the exception's own text is
  // not sent to the client.
  static Reply Call(const Method& method, const json::Value& params) {
    try {
      return method.handler(params);
    } catch (const std::exception&) {
      return std::unexpected(RpcError{kInternalError, "Internal error"});
    }
  }

  void Answer(const json::Value& id, Reply reply) {
    {
      const std::string key = IdKey(id);
      std::lock_guard lock(server_.pending_mutex_);
      // Erasing by iterator removes a single entry, so that another outstanding request with the
      // same id stays pending.
      if (auto it = server_.pending_.find(key); it != server_.pending_.end()) server_.pending_.erase(it);
      // Both sets change under one lock: a Forget that comes earlier drops the answer, and one
      // that comes later no longer finds the id pending and does nothing. The lock is released
      // before Send, so a slow write does not hold up Forget.
      if (auto it = server_.forgotten_.find(key); it != server_.forgotten_.end()) {
        server_.forgotten_.erase(it);
        return;
      }
    }
    Send(reply ? ResultLine(id, std::move(*reply)) : ErrorLine(id, reply.error()));
  }

  void Enqueue(std::function<void()> job) {
    std::unique_lock lock(queue_mutex_);
    // Blocks the reading thread while the queue is full, which in turn stops further input from
    // being read until a worker takes a job.
    queue_space_.wait(lock, [this] { return queue_.size() < kMaxQueued || stopping_; });
    if (stopping_) return;
    queue_.push_back(std::move(job));
    lock.unlock();
    queue_ready_.notify_one();
  }

  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(queue_mutex_);
        queue_ready_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        // Reached with an empty queue only when stopping, so jobs left in the queue are still run
        // before the worker ends.
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      queue_space_.notify_one();
      // Runs without the queue lock, so other workers can take jobs and the reader can add them
      // meanwhile.
      job();
    }
  }

  Server& server_;
  const ServeOptions& options_;
  Sink sink_;

  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::condition_variable queue_space_;
  std::deque<std::function<void()>> queue_;
  // Guarded by queue_mutex_ like the queue itself, and never reset: a stopped Loop stays stopped.
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

Server::Server() = default;
Server::~Server() = default;

// Registering a name again replaces the earlier handler and its execution.
void Server::Add(std::string method, Handler handler, Execution execution) {
  methods_[std::move(method)] = Method{std::move(handler), execution};
}

void Server::AddNotification(std::string method, NotificationHandler handler) {
  notifications_[std::move(method)] = std::move(handler);
}

void Server::Forget(const json::Value& id) {
  const std::string key = IdKey(id);
  std::lock_guard lock(pending_mutex_);
  if (pending_.contains(key)) forgotten_.insert(key);
}

std::string Server::HandleLine(std::string_view line, const ServeOptions& options) {
  ServeOptions inline_options = options;
  // Without workers the answer is complete in `out` when Dispatch returns, with no thread to wait
  // for.
  inline_options.workers = 0;
  std::string out;
  Loop loop(*this, inline_options, [&out](std::string text) { out += text; });
  loop.Dispatch(line);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

namespace {

// Standard output as the protocol's channel: each answer written whole under
// one lock, so that lines from several workers never interleave.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}

  void Write(std::string_view text) {
    std::lock_guard lock(mutex_);
    // One write may take only part of the text, so the rest is tried again. An interrupted write
    // is repeated; any other error is kept, and from then on Write does nothing.
    while (!text.empty() && error_ == 0) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  int error() {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  int fd_;
  std::mutex mutex_;
  int error_ = 0;
};

enum class Wait { kReadable, kCancelled, kFailed };

Wait WaitForInput(int fd, const Cancellation* cancellation) {
  // With nothing to cancel there is no need to poll; the read that follows does the waiting.
  if (cancellation == nullptr) return Wait::kReadable;
  pollfd fds[2] = {{.fd = fd, .events = POLLIN, .revents = 0},
                   {.fd = cancellation->wait_fd(), .events = POLLIN, .revents = 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) {
      // The signal that interrupted poll may itself have asked for cancellation, so this is
      // checked before waiting again.
      if (cancellation->cancelled()) return Wait::kCancelled;
      continue;
    }
    if (ready < 0) return Wait::kFailed;
    // Tested before the input, so that cancellation wins when both are ready. Anything else poll
    // reports, a hang-up included, counts as readable and is left for read to tell.
    if (fds[1].revents != 0) return Wait::kCancelled;
    return Wait::kReadable;
  }
}

}  // namespace

Status Server::Serve(const ServeOptions& options) {
  // Declared before the Loop, whose destructor joins the workers: they may write up to that
  // moment.
  LineWriter writer(options.out_fd);
  Loop loop(*this, options, [&writer](std::string line) { writer.Write(line); });

  std::string line;
  bool skipping = false;  // inside a line that went past the limit
  std::vector<char> chunk(kReadChunk);
  auto too_long = [&] {
    loop.Send(ErrorLine(nullptr, {kParseError, fmt::format("Parse error: message longer than {} bytes",
                                                           options.max_line)}));
    // Swapping with a new string gives the buffer back, where clear() would keep its capacity.
    std::string().swap(line);
  };
  for (;;) {
    // Workers cannot report a failed write themselves, so it is picked up here, before the next
    // wait for input.
    if (const int error = writer.error(); error != 0) {
      loop.Stop(true);
      return Fail(PathError("write", "standard output", error));
    }
    const Wait wait = WaitForInput(options.in_fd, options.cancellation);
    if (wait == Wait::kCancelled) {
      loop.Stop(true);
      return Fail(Cancellation::CancelledError());
    }
    // A failed wait is treated like a failed read: errno still holds poll's error and is reported
    // below.
    const ssize_t n = wait == Wait::kFailed ? -1 : ::read(options.in_fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      loop.Stop(true);
      return Fail(PathError("read", "standard input", error));
    }
    if (n == 0) break;
    std::string_view data(chunk.data(), static_cast<std::size_t>(n));
    while (!data.empty()) {
      const std::size_t end = data.find('\n');
      // Without a line break `end` is npos and the piece is all that remains. From "ab\ncd" the
      // piece "ab" completes a line, while "cd" waits in `line` for the next read.
      const std::string_view piece = data.substr(0, end);
      const bool complete = end != std::string_view::npos;
      data.remove_prefix(complete ? end + 1 : data.size());
      if (skipping) {
        // Pieces of an overlong line are thrown away up to and including the one that ends with
        // its line break; the error was sent when the limit was passed.
        skipping = !complete;
        continue;
      }
      // Checked before appending, so `line` never holds more than max_line bytes. A line of
      // exactly that length is accepted; the line break is not counted.
      if (line.size() + piece.size() > options.max_line) {
        too_long();
        skipping = !complete;
        continue;
      }
      line.append(piece);
      if (!complete) continue;
      loop.Dispatch(line);
      // A large message's buffer goes back rather than staying for the
      // server's lifetime.
      if (line.capacity() > (std::size_t{1} << 20)) {
        std::string().swap(line);
      } else {
        line.clear();
      }
    }
  }
  // An unterminated last line is still dispatched, unless it was overlong and has been answered
  // already.
  if (!skipping && !line.empty()) loop.Dispatch(line);
  // Must come before the last look at the writer: the queued requests are answered here, and their
  // writes can fail too.
  loop.Stop(false);
  if (const int error = writer.error(); error != 0) return Fail(PathError("write", "standard output", error));
  return {};
}

}  // namespace plivex::mcp::rpc
