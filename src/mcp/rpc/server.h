#pragma once

// JSON-RPC 2.0 over newline-delimited streams: one message a line in each
// direction, as the Model Context Protocol's standard-input/output transport
// frames it.
//
// What the server answers, by the line it reads:
// - an empty or blank line: nothing;
// - a line that is not JSON (bad syntax, invalid UTF-8, nesting deeper than
//   the decoder allows): -32700 "Parse error", id null;
// - a line longer than the line limit: -32700 "Parse error: message longer
//   than N bytes", id null; the line is skipped without being held whole;
// - a JSON array (a batch): one -32600 "Invalid Request: batch requests are
//   not supported", id null; none of its members runs;
// - anything but an object whose "jsonrpc" is "2.0", whose "method" is a
//   string, whose "id" (when present) is a string or an integer and whose
//   "params" (when present) is an object or an array: -32600 "Invalid
//   Request", with the id when it was one of those, else null;
// - an object without "method" that carries "result" or "error" (a client's
//   answer; this server asks nothing): nothing;
// - a notification (no "id"): its handler runs when there is one, and it is
//   never answered;
// - a request for a method the table lacks: -32601 "Method not found";
// - a request: the handler's result or error under the request's id.
//
// End of input ends the server once every request read has been answered;
// an unterminated last line counts as a line. Cancellation ends it at once:
// requests still queued are dropped, running handlers are waited for.

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/signals.h"
#include "json/value.h"

namespace plivex::mcp::rpc {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

struct RpcError {
  int code = kInternalError;
  std::string message;

  friend bool operator==(const RpcError&, const RpcError&) = default;
};

// A method's answer: its result, or the error object's code and message.
using Reply = std::expected<json::Value, RpcError>;

// `params` is the request's params, or an empty object when it had none.
using Handler = std::function<Reply(const json::Value& params)>;
using NotificationHandler = std::function<void(const json::Value& params)>;

// Where a request's handler runs. Quick methods answer on the reading thread,
// in order; the others run on the worker threads, so that a slow call does
// not hold up the lines behind it, and their answers go out as they complete.
enum class Execution { kInline, kWorker };

struct ServeOptions {
  int in_fd = 0;
  int out_fd = 1;
  // Worker threads for kWorker methods; 0 runs every handler inline.
  int workers = 4;
  // The longest line read into memory.
  std::size_t max_line = std::size_t{16} << 20;
  // Lines that hold more JSON values than this (commas, colons and brackets
  // outside texts, counted before decoding) are refused with -32600, so that
  // a line within the limit cannot make a value tree many times its size.
  std::size_t max_values = 1'000'000;
  // Cancels serving; may be null.
  const Cancellation* cancellation = nullptr;
};

// The method table and the serving loop. Register every method before
// Serve; Serve may run once. Handlers are called from several threads at a
// time and must be thread-safe.
class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void Add(std::string method, Handler handler, Execution execution = Execution::kInline);
  void AddNotification(std::string method, NotificationHandler handler);

  // Reads and answers until end of input (success), cancellation (the
  // cancellation's error) or a failure to read or write (its error).
  Status Serve(const ServeOptions& options);

  // The answer to the request with this id, still running or queued, is not
  // sent (the client withdrew it). Unknown ids are ignored.
  void Forget(const json::Value& id);

  // The answer to one line, as Serve writes it (without the line break),
  // or "" when the line gets none; handlers all run inline. For tests.
  std::string HandleLine(std::string_view line, const ServeOptions& options = {});

 private:
  struct Method {
    Handler handler;
    Execution execution = Execution::kInline;
  };
  class Loop;

  std::map<std::string, Method, std::less<>> methods_;
  std::map<std::string, NotificationHandler, std::less<>> notifications_;

  std::mutex pending_mutex_;
  // The encoded ids of requests read and not yet answered, and of those
  // among them whose answer is to be dropped.
  std::multiset<std::string> pending_;
  std::multiset<std::string> forgotten_;
};

// The answer lines the server writes, as texts without the line break.
std::string ErrorLine(const json::Value& id, const RpcError& error);
std::string ResultLine(const json::Value& id, json::Value result);

}  // namespace plivex::mcp::rpc
