#include "ui/server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>
#include <zlib.h>

#include "base/fs.h"
#include "base/md5.h"
#include "base/path.h"
#include "base/unicode.h"
#include "project/service.h"

namespace plivex::ui {
namespace {

constexpr std::string_view kLoopback = "127.0.0.1";
constexpr std::string_view kAllowMethods = "GET, POST, PUT, DELETE, OPTIONS";

// cpp-httplib's pool queues every accepted connection without limit; this
// one makes the accept loop wait while `max_waiting` connections already
// wait for a thread, so a flood of connections cannot grow memory without
// bound. Shutdown lets every queued and running job finish.
class BoundedPool : public httplib::TaskQueue {
 public:
  BoundedPool(std::size_t threads, std::size_t max_waiting) : max_waiting_(max_waiting) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return jobs_.size() < max_waiting_ || shutdown_; });
    jobs_.push_back(std::move(fn));
    ready_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      shutdown_ = true;
    }
    ready_.notify_all();
    space_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void Work() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !jobs_.empty() || shutdown_; });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      space_.notify_one();
      job();
    }
  }

  const std::size_t max_waiting_;
  std::vector<std::thread> threads_;
  std::deque<std::function<void()>> jobs_;
  bool shutdown_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable space_;
};

// The head of a request (its line and headers) may take this many bytes.
// A browser sends a few KiB; the library itself bounds each line but not
// their number, nor a line still waiting for its end.
constexpr std::size_t kMaxHeadBytes = 64 << 10;

// How long a connection is drained after an answer that left the request's
// body unread. Closing a socket with unread data resets the connection,
// which can make the client lose the answer it was sent.
constexpr std::chrono::seconds kDrainTime{1};

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Whether the socket becomes ready for `events` within `timeout`.
bool PollFor(int fd, short events, Millis timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  while (true) {
    pollfd entry{.fd = fd, .events = events, .revents = 0};
    const Millis left = std::max(std::chrono::ceil<Millis>(end - Clock::now()), Millis(0));
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready >= 0 || errno != EINTR) return ready > 0;
  }
}

// One accepted connection, read and written by the library through this
// stream instead of its own, which bounds only each single read: here the
// head of every request must arrive within a deadline and kMaxHeadBytes,
// so that a client trickling or flooding it cannot hold a request thread or
// grow memory. One stream serves all the requests of the connection, so
// bytes of a following request read ahead are kept.
class Connection final : public httplib::Stream {
 public:
  enum class Fault { kNone, kSlowHead, kLargeHead };

  Connection(int fd, Millis read_timeout, Millis write_timeout)
      : fd_(fd), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  bool is_readable() const override { return begin_ < end_ || PollFor(fd_, POLLIN, read_timeout_); }
  bool is_writable() const override { return fault_ == Fault::kNone && PollFor(fd_, POLLOUT, write_timeout_); }

  ssize_t read(char* ptr, std::size_t size) override {
    if (fault_ != Fault::kNone) return -1;
    if (in_head_) {
      if (head_bytes_ >= kMaxHeadBytes) {
        fault_ = Fault::kLargeHead;
        return -1;
      }
      size = std::min(size, kMaxHeadBytes - head_bytes_);
    }
    if (begin_ == end_) {
      Millis wait = read_timeout_;
      if (in_head_) wait = std::min(wait, std::max(std::chrono::ceil<Millis>(head_end_ - Clock::now()), Millis(0)));
      if (!PollFor(fd_, POLLIN, wait)) {
        if (in_head_ && Clock::now() >= head_end_) fault_ = Fault::kSlowHead;
        return -1;
      }
      ssize_t got = 0;
      do {
        got = ::recv(fd_, buffer_, sizeof buffer_, 0);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    const std::size_t count = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, count);
    begin_ += count;
    if (in_head_) head_bytes_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (!is_writable()) return -1;
    ssize_t sent = 0;
    do {
      sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

  // Whether the first byte of a next request arrives within `idle`.
  bool AwaitRequest(Millis idle) const { return begin_ < end_ || PollFor(fd_, POLLIN, idle); }

  // From here until EndHead the head of a request is read, against the
  // deadline and the size limit.
  void BeginHead(Millis deadline) {
    in_head_ = true;
    head_bytes_ = 0;
    head_end_ = Clock::now() + deadline;
  }
  void EndHead() { in_head_ = false; }

  // The request's body is not read: its bytes must not be taken for the
  // next request, so the connection closes after the answer.
  void LeaveBody() { body_left_ = true; }
  bool body_left() const { return body_left_; }

  Fault fault() const { return fault_; }

  // The answer to a head that came too slowly or grew too large, sent
  // without waiting on the client. A large head's client may still be
  // sending, so the connection is drained before it closes.
  void AnswerFault() {
    const bool slow = fault_ == Fault::kSlowHead;
    ApiResponse answer;
    WriteError(answer, slow ? 408 : 431, slow ? "request headers not received in time" : "request headers too large");
    const std::string text = fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", answer.status,
        slow ? "Request Timeout" : "Request Header Fields Too Large", answer.content_type, answer.body.size(),
        answer.body);
    static_cast<void>(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT));
    if (!slow) body_left_ = true;
  }

  void Close() {
    if (body_left_) {
      ::shutdown(fd_, SHUT_WR);
      const Clock::time_point end = Clock::now() + kDrainTime;
      while (PollFor(fd_, POLLIN, std::max(std::chrono::ceil<Millis>(end - Clock::now()), Millis(0)))) {
        const ssize_t got = ::recv(fd_, buffer_, sizeof buffer_, 0);
        if (got == 0 || (got < 0 && errno != EINTR)) break;
      }
    }
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }

 private:
  void Address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (get(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
        ::getnameinfo(reinterpret_cast<sockaddr*>(&address), size, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ip = host;
      port = std::atoi(service);
    }
  }

  const int fd_;
  const Millis read_timeout_;
  const Millis write_timeout_;
  char buffer_[16 << 10];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool in_head_ = false;
  std::size_t head_bytes_ = 0;
  Clock::time_point head_end_;
  bool body_left_ = false;
  Fault fault_ = Fault::kNone;
};

// The connection whose request this thread handles. The library hands its
// handlers only the request, so they reach the connection through here.
thread_local Connection* current_connection = nullptr;

Millis ToMillis(time_t seconds, time_t microseconds) {
  return std::chrono::duration_cast<Millis>(std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds));
}

// The library's server with connections of the kind above; otherwise its
// own loop: up to the keep-alive count of requests on one connection, each
// waited for as long as the keep-alive time-out allows.
class GuiServer final : public httplib::Server {
 public:
  explicit GuiServer(Millis head_deadline) : head_deadline_(head_deadline) {}

 private:
  bool process_and_close_socket(socket_t sock) override {
    Connection connection(sock, ToMillis(read_timeout_sec_, read_timeout_usec_),
                          ToMillis(write_timeout_sec_, write_timeout_usec_));
    current_connection = &connection;
    bool ok = false;
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
      if (!connection.AwaitRequest(std::chrono::seconds(keep_alive_timeout_sec_))) break;
      connection.BeginHead(head_deadline_);
      bool closed = false;
      ok = process_request(connection, left == 1, closed, nullptr);
      if (connection.fault() != Connection::Fault::kNone) {
        connection.AnswerFault();
        break;
      }
      if (!ok || closed || connection.body_left()) break;
    }
    current_connection = nullptr;
    connection.Close();
    return ok;
  }

  const Millis head_deadline_;
};

// The names under which the server is reached: the loopback address it
// binds, and the names a browser on this machine uses for it.
bool OwnHost(std::string_view host, int port) {
  for (std::string_view name : {"localhost", "127.0.0.1", "[::1]"}) {
    if (host == fmt::format("{}:{}", name, port)) return true;
  }
  return false;
}

bool OwnOrigin(std::string_view origin, int port) {
  return origin.starts_with("http://") && OwnHost(origin.substr(7), port);
}

std::string_view ContentTypeOf(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const std::string ext = Ext(name);
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return type;
  }
  return "application/octet-stream";
}

// The items of a comma-separated header, each trimmed; empty ones left out.
std::vector<std::string_view> HeaderItems(std::string_view header) {
  std::vector<std::string_view> items;
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    if (const std::string_view item = TrimSpace(header.substr(0, comma)); !item.empty()) items.push_back(item);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
  }
  return items;
}

// The content codings a response can have; the bundle's files come
// compressed in advance, the API's answers are compressed as they go out.
enum class Coding { kIdentity, kGzip, kBrotli };

// The coding to send, from the request's Accept-Encoding and the codings
// at hand: the one of the highest weight the client gave (a coding it did
// not name takes the weight of "*", identity 1 unless named), preferring
// brotli, then gzip, then identity at equal weight. A client that refuses
// everything still gets identity, the one coding every client reads.
Coding ChooseCoding(std::string_view accept_encoding, bool have_brotli, bool have_gzip) {
  std::optional<double> brotli;
  std::optional<double> gzip;
  std::optional<double> identity;
  std::optional<double> any;
  for (const std::string_view item : HeaderItems(accept_encoding)) {
    const std::size_t semicolon = item.find(';');
    const std::string name = ToLower(TrimSpace(item.substr(0, semicolon)));
    double weight = 1;
    if (semicolon != std::string_view::npos) {
      std::string_view parameter = TrimSpace(item.substr(semicolon + 1));
      if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
        parameter.remove_prefix(2);
        double value = 0;
        const auto [end, error] = std::from_chars(parameter.data(), parameter.data() + parameter.size(), value);
        weight = error == std::errc() && end == parameter.data() + parameter.size() ? std::clamp(value, 0.0, 1.0) : 0;
      }
    }
    if (name == "br") {
      brotli = weight;
    } else if (name == "gzip" || name == "x-gzip") {
      gzip = weight;
    } else if (name == "identity") {
      identity = weight;
    } else if (name == "*") {
      any = weight;
    }
  }
  const double brotli_weight = have_brotli ? brotli.value_or(any.value_or(0)) : 0;
  const double gzip_weight = have_gzip ? gzip.value_or(any.value_or(0)) : 0;
  const double identity_weight = identity.value_or(any.value_or(1));
  if (brotli_weight > 0 && brotli_weight >= gzip_weight && brotli_weight >= identity_weight) return Coding::kBrotli;
  if (gzip_weight > 0 && gzip_weight >= identity_weight) return Coding::kGzip;
  return Coding::kIdentity;
}

// Whether an If-None-Match header names the tag (weakly compared, as that
// header is).
bool NoneMatchNames(std::string_view if_none_match, std::string_view tag) {
  for (std::string_view item : HeaderItems(if_none_match)) {
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == "*" || item == tag) return true;
  }
  return false;
}

// The library compresses a text answer itself when the request's
// Accept-Encoding allows, on every request and at brotli's slowest level
// (seconds for the application script). The answers here come compressed
// already where that pays, so the header is read once and then taken out
// of the request before the library writes the answer. The request object
// is the library's own, not a const one, so changing it is sound.
std::string TakeAcceptEncoding(const httplib::Request& req) {
  std::string accept_encoding = req.get_header_value("Accept-Encoding");
  const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
  return accept_encoding;
}

// zlib's fastest level: the answers are JSON, which even that level shrinks
// several times, and a slower level would keep a large answer waiting.
std::optional<std::string> Gzip(std::string_view data) {
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (!done) return std::nullopt;
  return out;
}

// Smaller answers go out as they are: compressing them saves next to
// nothing.
constexpr std::size_t kCompressFrom = 1024;

void SendAnswer(std::string_view accept_encoding, httplib::Response& res, ApiResponse answer) {
  res.status = answer.status;
  if (answer.body.size() >= kCompressFrom && answer.body.size() <= std::numeric_limits<uInt>::max() &&
      ChooseCoding(accept_encoding, false, true) == Coding::kGzip) {
    if (std::optional<std::string> zipped = Gzip(answer.body)) {
      answer.body = std::move(*zipped);
      res.set_header("Content-Encoding", "gzip");
    }
  }
  res.set_content(std::move(answer.body), answer.content_type);
}

// One file of the application bundle as it is served: its bytes, the
// compressed copies the build put beside it ("<name>.br", "<name>.gz"),
// and the entity tag of its bytes.
struct Asset {
  std::string content_type;
  std::string_view plain;
  std::string_view brotli;
  std::string_view gzip;
  std::string tag;  // a quoted digest; each compressed copy adds a suffix
};

// The bundle's files by path, read once when the server starts.
class Bundle {
 public:
  explicit Bundle(const embed::Tree& dist) {
    for (const embed::File& file : dist.files()) {
      if (Compressed(dist, file.path)) continue;
      assets_.emplace(std::string(file.path),
                      Asset{.content_type = std::string(ContentTypeOf(file.path)),
                            .plain = file.data,
                            .brotli = dist.ReadFile(std::string(file.path) + ".br").value_or(""),
                            .gzip = dist.ReadFile(std::string(file.path) + ".gz").value_or(""),
                            .tag = "\"" + Md5Hex(file.data) + "\""});
    }
  }

  // Every path no API route takes: a file of the bundle, or the
  // application page, whose own router then shows the client-side route.
  // Null when the bundle has no page.
  const Asset* Find(std::string_view path) const {
    const std::string_view name = path == "/" ? "index.html" : path.substr(path.starts_with('/') ? 1 : 0);
    if (auto it = assets_.find(name); it != assets_.end()) return &it->second;
    if (auto it = assets_.find("index.html"); it != assets_.end()) return &it->second;
    return nullptr;
  }

 private:
  // A compressed copy of another file of the bundle, served only in its
  // place.
  static bool Compressed(const embed::Tree& dist, std::string_view path) {
    for (std::string_view suffix : {".br", ".gz"}) {
      if (path.ends_with(suffix) && dist.ReadFile(path.substr(0, path.size() - suffix.size()))) return true;
    }
    return false;
  }

  std::map<std::string, Asset, std::less<>> assets_;
};

void SendAsset(const Bundle& bundle, std::string_view accept_encoding, const httplib::Request& req,
               httplib::Response& res) {
  const Asset* asset = bundle.Find(req.path);
  if (asset == nullptr) {
    return SendAnswer(accept_encoding, res,
                      {.status = 404, .content_type = "text/plain; charset=utf-8", .body = "404 page not found\n"});
  }
  const Coding coding = ChooseCoding(accept_encoding, !asset->brotli.empty(), !asset->gzip.empty());
  std::string_view bytes = asset->plain;
  std::string tag = asset->tag;
  std::string_view encoding;
  if (coding == Coding::kBrotli) {
    bytes = asset->brotli;
    tag.insert(tag.size() - 1, "-br");
    encoding = "br";
  } else if (coding == Coding::kGzip) {
    bytes = asset->gzip;
    tag.insert(tag.size() - 1, "-gz");
    encoding = "gzip";
  }
  // The names carry no version, so a browser asks again each time and is
  // told in a few bytes when nothing changed.
  res.set_header("Cache-Control", "no-cache");
  res.set_header("ETag", tag);
  if (NoneMatchNames(req.get_header_value("If-None-Match"), tag)) {
    res.status = 304;
    return;
  }
  res.status = 200;
  if (!encoding.empty()) res.set_header("Content-Encoding", std::string(encoding));
  res.set_content(bytes.data(), bytes.size(), asset->content_type);
}

// The headers every answer carries. A request that passed the Host and
// Origin checks gets its own origin back.
void SetAnswerHeaders(const httplib::Request& req, httplib::Response& res, bool trusted) {
  res.set_header("Access-Control-Allow-Methods", std::string(kAllowMethods));
  res.set_header("Access-Control-Allow-Headers", "Content-Type");
  res.set_header("Vary", "Origin, Accept-Encoding");
  if (trusted && req.has_header("Origin")) res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
}

// The request's body stays unread. Its bytes would be taken for the next
// request, so the answer says that the connection closes, and it does. (The
// request object is the library's own, not a const one.)
void LeaveBody(const httplib::Request& req) {
  httplib::Headers& headers = const_cast<httplib::Request&>(req).headers;
  headers.erase("Connection");
  headers.emplace("Connection", "close");
  if (current_connection != nullptr) current_connection->LeaveBody();
}

// The refusal of a request that does not come from the server's own pages.
std::optional<ApiResponse> ForeignRequest(const httplib::Request& req, int port) {
  ApiResponse answer;
  if (!OwnHost(req.get_header_value("Host"), port)) {
    WriteError(answer, 403, "forbidden: the Host header does not name this server");
  } else if (req.has_header("Origin") && !OwnOrigin(req.get_header_value("Origin"), port)) {
    WriteError(answer, 403, "forbidden: cross-origin requests are not accepted");
  } else {
    return std::nullopt;
  }
  return answer;
}

// How the request's headers frame its body.
struct Framing {
  bool valid = true;    // false: the body's end cannot be told
  bool chunked = false;
  std::uint64_t length = 0;  // Content-Length, 0 when absent (or chunked)
  bool has_body() const { return !valid || chunked || length > 0; }
};

// As the library reads it: "chunked" as the one transfer coding, else the
// Content-Length. A message with other transfer codings has no length
// that can be told; neither has one whose Content-Length values are not all
// the same number.
Framing FramingOf(const httplib::Request& req) {
  Framing framing;
  const auto [te_begin, te_end] = req.headers.equal_range("Transfer-Encoding");
  if (te_begin != te_end) {
    framing.chunked = std::next(te_begin) == te_end && EqualFold(te_begin->second, "chunked");
    framing.valid = framing.chunked;
    return framing;
  }
  std::optional<std::uint64_t> length;
  const auto [cl_begin, cl_end] = req.headers.equal_range("Content-Length");
  for (auto it = cl_begin; it != cl_end; ++it) {
    const std::string_view text = it->second;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || (length && *length != value)) {
      framing.valid = false;
      return framing;
    }
    length = value;
  }
  framing.length = length.value_or(0);
  return framing;
}

// The request methods the server answers; the library reads bodies of
// another one too ("PRI"), into memory whole.
bool Served(std::string_view method) {
  for (std::string_view served : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    if (method == served) return true;
  }
  return false;
}

// Whether the body handler below reads the request's body: the library
// reads none for the other methods, nor for a DELETE without a length.
bool BodyIsRead(const httplib::Request& req) {
  return req.method == "POST" || req.method == "PUT" || req.method == "PATCH" ||
         (req.method == "DELETE" && req.has_header("Content-Length"));
}

// The refusal of a request whose body the server does not read. The API
// reads JSON as sent: the library would inflate a compressed body without
// limit and parse a multipart one into memory of its own.
std::optional<ApiResponse> UnreadableBody(const httplib::Request& req, const Framing& framing, std::size_t max_body) {
  ApiResponse answer;
  if (!Served(req.method)) {
    WriteError(answer, 400, "bad request");
  } else if (!framing.valid) {
    WriteError(answer, 400, "bad request: the body's length cannot be told");
  } else if (!framing.has_body()) {
    return std::nullopt;
  } else if (const std::string coding = req.get_header_value("Content-Encoding");
             !coding.empty() && !EqualFold(TrimSpace(coding), "identity")) {
    WriteError(answer, 415, "compressed request bodies are not accepted");
  } else if (req.is_multipart_form_data()) {
    WriteError(answer, 415, "multipart request bodies are not accepted");
  } else if (framing.length > max_body) {
    WriteError(answer, 413, "request body too large");
  } else {
    return std::nullopt;
  }
  return answer;
}

// Runs when the request line and headers are in, before any of the body is
// read (the library calls it before routing, and before it sends "100
// Continue" to a client that waits for that): answers every request that is
// refused on its headers.
httplib::Server::HandlerResponse Admit(const httplib::Request& req, httplib::Response& res, int port,
                                       std::size_t max_body) {
  if (current_connection != nullptr) current_connection->EndHead();
  const Framing framing = FramingOf(req);
  std::optional<ApiResponse> answer = ForeignRequest(req, port);
  const bool trusted = !answer;
  if (!answer) answer = UnreadableBody(req, framing, max_body);
  if (!answer) {
    if (framing.has_body() && !BodyIsRead(req)) LeaveBody(req);
    return httplib::Server::HandlerResponse::Unhandled;
  }
  if (framing.has_body()) LeaveBody(req);
  SetAnswerHeaders(req, res, trusted);
  SendAnswer(TakeAcceptEncoding(req), res, std::move(*answer));
  return httplib::Server::HandlerResponse::Handled;
}

// The body of an admitted request, read through the library's reader and
// counted as it arrives (a chunked body declares no length); none when the
// request has been answered instead.
std::optional<std::string> ReadBody(const httplib::Request& req, const httplib::ContentReader& reader,
                                    std::size_t max_body, ApiResponse& answer) {
  // A request without Content-Length and Transfer-Encoding has no body;
  // the library would wait for the client to close.
  if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) return std::string();
  std::string body;
  bool too_large = false;
  const bool read = reader([&](const char* data, std::size_t size) {
    too_large = size > max_body - body.size();
    if (!too_large) body.append(data, size);
    return !too_large;
  });
  if (read) return body;
  LeaveBody(req);
  WriteError(answer, too_large ? 413 : 400, too_large ? "request body too large" : "bad request");
  return std::nullopt;
}

void Handle(const ServerContext& sc, const RouteTable& routes, const Bundle& bundle, const httplib::Request& req,
            std::string body, httplib::Response& res) {
  SetAnswerHeaders(req, res, true);
  const std::string accept_encoding = TakeAcceptEncoding(req);
  if (req.method == "OPTIONS") {
    res.status = 200;
    return;
  }
  std::optional<ApiResponse> answer = Dispatch(routes, sc, req.method, req.target, std::move(body));
  if (!answer) return SendAsset(bundle, accept_encoding, req, res);
  SendAnswer(accept_encoding, res, std::move(*answer));
}

// Answers for the requests the library refuses before any handler runs
// (a body over the limit, an over-long target, a malformed request).
httplib::Server::HandlerResponse LibraryError(const httplib::Request&, httplib::Response& res) {
  if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
  ApiResponse answer;
  switch (res.status) {
    case 413:
      WriteError(answer, 413, "request body too large");
      break;
    case 414:
      WriteError(answer, 414, "request target too long");
      break;
    default:
      WriteError(answer, res.status, "bad request");
      break;
  }
  res.set_content(answer.body, answer.content_type);
  return httplib::Server::HandlerResponse::Handled;
}

// Binds (and with `listen_too` listens on) a loopback TCP socket at the
// port, as the server would, and closes it again: 0 when that worked, else
// the errno of the failing step.
int ProbeLoopbackPort(int port, bool listen_too) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, kLoopback.data(), &address.sin_addr);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int error = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      (listen_too && ::listen(fd, 1) != 0)) {
    error = errno;
  }
  ::close(fd);
  return error;
}

Error ListenError(int port) {
  // The library does not say why binding failed; a probe of our own does.
  std::string reason = "cannot listen";
  if (port < 0 || port > 65535) {
    reason = "invalid port";
  } else if (const int error = ProbeLoopbackPort(port, false); error != 0) {
    reason = "bind: " + ErrnoText(error);
  }
  return Error(fmt::format("listen tcp {}:{}: {}", kLoopback, port, reason));
}

}  // namespace

RouteTable ApiRoutes() {
  RouteTable routes;
  AddSchemaRoutes(routes);
  AddERRoutes(routes);
  AddHistoryRoutes(routes);
  AddDBRoutes(routes);
  return routes;
}

Status Run(const Cancellation& cancel, const ServerContext& given, int port, const RunOptions& options) {
  if (given.dist == nullptr || !given.dist->ReadFile("index.html")) {
    return Fail("opening embedded dist: the application bundle has no index.html");
  }
  // The project's files as the working directory names them.
  ServerContext sc = given;
  std::unique_ptr<project::ProjectService> own_project;
  if (sc.project == nullptr) {
    own_project = std::make_unique<project::ProjectService>(
        project::ServiceOptions{.config = sc.config, .config_path = sc.config_path, .root = ""});
    sc.project = own_project.get();
  }
  const RouteTable routes = ApiRoutes();
  const Bundle bundle(*sc.dist);
  GuiServer server(options.head_deadline);
  server.new_task_queue = [&options] { return new BoundedPool(options.threads, options.max_waiting_connections); };
  // Bodies are limited as they are read (ReadBody); this is the library's
  // own check of a declared length, which Admit makes first.
  server.set_payload_max_length(options.max_body_bytes);
  // An open connection holds a request thread, so each is served a few
  // requests and then closed: connections waiting in the queue get their
  // turn instead of waiting for a busy client to go away.
  server.set_keep_alive_max_count(5);
  server.set_keep_alive_timeout(2);
  server.set_error_handler(httplib::Server::HandlerWithResponse(LibraryError));
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    ApiResponse answer;
    WriteError(answer, 500, "internal error");
    res.status = 500;
    res.set_content(answer.body, answer.content_type);
  });
  const std::size_t max_body = options.max_body_bytes;
  server.set_pre_routing_handler([port, max_body](const httplib::Request& req, httplib::Response& res) {
    return Admit(req, res, port, max_body);
  });
  server.set_expect_100_continue_handler([port, max_body](const httplib::Request& req, httplib::Response& res) {
    return Admit(req, res, port, max_body) == httplib::Server::HandlerResponse::Handled ? res.status : 100;
  });
  const httplib::Server::Handler handler = [&](const httplib::Request& req, httplib::Response& res) {
    Handle(sc, routes, bundle, req, "", res);
  };
  const httplib::Server::HandlerWithContentReader body_handler =
      [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        ApiResponse refused;
        std::optional<std::string> body = ReadBody(req, reader, max_body, refused);
        if (!body) {
          SetAnswerHeaders(req, res, true);
          return SendAnswer(TakeAcceptEncoding(req), res, std::move(refused));
        }
        Handle(sc, routes, bundle, req, std::move(*body), res);
      };
  // Any path: the route table above decides, not the library's patterns.
  const std::string any = R"([\s\S]*)";
  server.Get(any, handler).Options(any, handler);
  server.Post(any, body_handler).Put(any, body_handler).Patch(any, body_handler).Delete(any, body_handler);

  for (const std::string& line : EnvPlivexGitignoreWarnings(sc.config_path)) options.notice(line);
  options.notice(fmt::format("Plivex UI running at http://{}:{}\n", kLoopback, port));
  // The library's default also sets SO_REUSEPORT, which lets a second
  // server bind the same port and take a share of its requests.
  server.set_socket_options([](socket_t sock) {
    int one = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  });
  if (!server.bind_to_port(std::string(kLoopback), port)) return Fail(ListenError(port));

  std::atomic<bool> served{false};
  std::thread stopper([&] {
    while (!cancel.WaitFor(std::chrono::milliseconds(100))) {
      if (served) return;
    }
    if (sc.close_databases) sc.close_databases();
    // The server may not have entered its accept loop yet; stop() only
    // takes effect once it has.
    while (!served) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  if (options.on_ready) options.on_ready();
  // Returns once listening has stopped and every accepted request has been
  // answered (the pool's shutdown joins its threads).
  const bool ok = server.listen_after_bind();
  served = true;
  stopper.join();
  if (cancel.cancelled()) return {};
  if (!ok) return Fail(fmt::format("serving on {}:{} failed", kLoopback, port));
  return {};
}

int FindAvailablePort(int start) {
  for (int port = std::max(start, 0); port <= start + 9 && port <= 65535; ++port) {
    if (ProbeLoopbackPort(port, true) == 0) return port;
  }
  return start;
}

std::vector<std::string> EnvPlivexGitignoreWarnings(std::string_view config_path) {
  Result<std::string> text = ReadRegularFile(Join({Dir(config_path), ".gitignore"}), kProjectTextLimit);
  if (!text) {
    return {"Warning: .gitignore not found. Add '.env.plivex' to .gitignore to prevent committing credentials.\n"};
  }
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = TrimSpace(rest.substr(0, end));
    if (line == ".env.plivex" || line == ".env.plivex*" || line == "*.plivex") return {};
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {"Warning: '.env.plivex' is not in .gitignore. Credentials may be committed to version control.\n"};
}

}  // namespace plivex::ui
