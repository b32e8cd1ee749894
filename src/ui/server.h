#pragma once

// The local web GUI's server: a JSON API under /api and the embedded web
// application for every other path, on one loopback port.
//
// It edits files, so it answers only its own pages: a request whose Host is
// not localhost, 127.0.0.1 or [::1] with the server's port (DNS rebinding),
// or whose Origin is present and not one of those origins, is refused with
// 403 before routing. No wildcard CORS header is ever sent.
//
// Nothing a client sends may hold a request thread or grow memory without
// bound: the request line and headers must arrive within a few seconds and
// 64 KiB, and every check that can refuse a request (Host, Origin, a body's
// length, coding and framing) runs on the headers, before any of the body is
// read. A body is read as sent, never inflated, and counted as it arrives.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/signals.h"
#include "config/config.h"
#include "embed/embed.h"
#include "ui/router.h"

namespace plivex::db {
class DBManager;
}
namespace plivex::project {
class ProjectService;
}

namespace plivex::ui {

// What every request handler shares. Built once by the command line and
// only read while the server runs, so the request threads need no lock for
// it.
struct ServerContext {
  config::PlivexConfig config = {};  // as loaded at start; never reloaded
  // The configuration file path as given on the command line; its directory
  // holds the credentials file and the .gitignore the start-up check reads.
  std::string config_path = {};
  // The application bundle (index.html and assets/); must outlive the server.
  const embed::Tree* dist = nullptr;
  // Closes every open database pool; run once when the server stops, before
  // it stops accepting requests. May be empty.
  std::function<void()> close_databases = {};
  // The registry of open database pools (thread-safe itself); must outlive
  // the server. May be null: the database routes then answer 500.
  db::DBManager* db = nullptr;
  // The project's schemas and lock file (thread-safe itself); must outlive
  // the server. Null: Run makes one over `config`, its paths taken from the
  // working directory.
  project::ProjectService* project = nullptr;
};

struct RunOptions {
  // Where the start line and the start-up warnings go, one whole line
  // (with its line break) a call. Required.
  std::function<void(std::string_view line)> notice = {};
  // Called once the port is bound, just before serving starts.
  std::function<void()> on_ready = {};
  // Largest request body; a larger one is answered 413.
  std::size_t max_body_bytes = 8 << 20;
  // How long a client may take to send a request's line and headers, from
  // their first byte; a connection that takes longer is answered 408 and
  // closed, so that clients trickling bytes cannot keep the threads busy.
  std::chrono::milliseconds head_deadline = std::chrono::seconds(5);
  // Requests handled at once, and connections accepted but waiting for a
  // handler thread; the accept loop pauses while that queue is full.
  std::size_t threads = 16;
  std::size_t max_waiting_connections = 256;
};

// Serves until `cancel` is cancelled, then closes the databases, stops
// accepting, lets the requests in progress finish and returns no error.
// Writes the .gitignore warnings, and "Plivex UI running at http://127.0.0.1:<port>\n"
// once the port listens, through `options.notice`. A port that cannot be
// bound fails with "listen tcp 127.0.0.1:<port>: <reason>" (and no start line).
Status Run(const Cancellation& cancel, const ServerContext& sc, int port, const RunOptions& options);

// The first port from `start` to `start` + 9 that can be listened on at the
// loopback address, else `start` (the server's own listen then reports the
// failure).
int FindAvailablePort(int start);

// The warning lines about the credentials file (each with its line break):
// none when the .gitignore beside the configuration file names
// ".env.plivex", ".env.plivex*" or "*.plivex" on a line of its own.
std::vector<std::string> EnvPlivexGitignoreWarnings(std::string_view config_path);

}  // namespace plivex::ui
