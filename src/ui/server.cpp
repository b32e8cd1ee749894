#include "ui/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "base/fs.h"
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

struct Answer {
  int status = 200;
  std::string content_type;
  std::string body;
};

// Every path no API route takes: a file of the bundle, or the application
// page, whose own router then shows the client-side route.
Answer ApplicationFile(const embed::Tree& dist, std::string_view path) {
  std::string name = path == "/" ? "index.html" : std::string(path.substr(path.starts_with('/') ? 1 : 0));
  Result<std::string_view> data = Fail("not a file path");
  if (embed::ValidPath(name)) data = dist.ReadFile(name);
  if (!data) {
    name = "index.html";
    data = dist.ReadFile(name);
  }
  if (!data) return {.status = 404, .content_type = "text/plain; charset=utf-8", .body = "404 page not found\n"};
  return {.status = 200, .content_type = std::string(ContentTypeOf(name)), .body = std::string(*data)};
}

std::string RawPath(std::string_view target) { return std::string(target.substr(0, target.find('?'))); }

void Handle(const ServerContext& sc, const RouteTable& routes, int port, const httplib::Request& req,
            httplib::Response& res) {
  res.set_header("Access-Control-Allow-Methods", std::string(kAllowMethods));
  res.set_header("Access-Control-Allow-Headers", "Content-Type");
  res.set_header("Vary", "Origin");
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
      Answer file = ApplicationFile(*sc.dist, req.path);
      answer = {.status = file.status, .content_type = std::move(file.content_type), .body = std::move(file.body)};
    }
  }
  res.status = answer.status;
  res.set_content(answer.body, answer.content_type);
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
  const auto handler = [&](const httplib::Request& req, httplib::Response& res) { Handle(sc, routes, port, req, res); };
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
  Result<std::string> text = ReadFile(Join({Dir(config_path), ".gitignore"}));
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
