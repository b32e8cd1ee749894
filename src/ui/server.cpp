#include "ui/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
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
#include "project/load.h"
#include "schema/loader.h"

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

std::string RawPath(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

void Handle(const ServerContext& sc, const RouteTable& routes, const Bundle& bundle, int port,
            const httplib::Request& req, httplib::Response& res) {
  res.set_header("Access-Control-Allow-Methods", std::string(kAllowMethods));
  res.set_header("Access-Control-Allow-Headers", "Content-Type");
  res.set_header("Vary", "Origin, Accept-Encoding");
  const std::string accept_encoding = TakeAcceptEncoding(req);
  ApiResponse answer;
  if (!OwnHost(req.get_header_value("Host"), port)) {
    WriteError(answer, 403, "forbidden: the Host header does not name this server");
  } else if (req.has_header("Origin") && !OwnOrigin(req.get_header_value("Origin"), port)) {
    WriteError(answer, 403, "forbidden: cross-origin requests are not accepted");
  } else {
    if (req.has_header("Origin")) res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
    if (req.method == "OPTIONS") {
      res.status = 200;
      return;
    }
    Result<std::optional<RouteTable::Match>> match = routes.Find(req.method, RawPath(req.target));
    if (!match) {
      WriteError(answer, 400, match.error().message());
    } else if (*match) {
      ApiRequest request{.method = req.method,
                         .params = std::move((*match)->params),
                         .query = {req.params.begin(), req.params.end()},
                         .body = req.body};
      (*(*match)->handler)(sc, request, answer);
    } else {
      return SendAsset(bundle, accept_encoding, req, res);
    }
  }
  SendAnswer(accept_encoding, res, std::move(answer));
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

Status Run(const Cancellation& cancel, const ServerContext& sc, int port, const RunOptions& options) {
  if (sc.dist == nullptr || !sc.dist->ReadFile("index.html")) {
    return Fail("opening embedded dist: the application bundle has no index.html");
  }
  const RouteTable routes = ApiRoutes();
  const Bundle bundle(*sc.dist);
  httplib::Server server;
  server.new_task_queue = [&options] { return new BoundedPool(options.threads, options.max_waiting_connections); };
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
  const auto handler = [&](const httplib::Request& req, httplib::Response& res) {
    Handle(sc, routes, bundle, port, req, res);
  };
  // Any path: the route table above decides, not the library's patterns.
  const std::string any = R"([\s\S]*)";
  server.Get(any, handler).Post(any, handler).Put(any, handler).Patch(any, handler).Delete(any, handler);
  server.Options(any, handler);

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

Result<schema::SchemaCollection> ReloadSchemas(const ServerContext& sc) {
  Result<std::vector<config::ResolvedPackage>> packages = sc.config.ResolvePackages("");
  if (!packages) return Fail(Error::Wrap("resolving packages", packages.error()));
  const std::vector<schema::PackageSource> sources = project::PackageSources(*packages);
  return schema::LoadAllSchemas(sc.config.schemas_dir, sources, [](std::string_view) {});
}

}  // namespace plivex::ui
