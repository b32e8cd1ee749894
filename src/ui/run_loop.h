#pragma once

#include <functional>

#include <httplib.h>

#include "base/error.h"
#include "base/signals.h"
#include "ui/server.h"

namespace plivex::ui {

// Binds the loopback address at `port`, writes the start line through
// `options.notice` once it listens, and serves through `server` until `cancel` is cancelled;
// then runs `close_databases` (if any), stops accepting, lets the requests in
// progress finish and returns no error. A port that cannot be bound fails
// with "listen tcp 127.0.0.1:<port>: <reason>".
Status Serve(httplib::Server& server, const Cancellation& cancel, int port,
             const std::function<void()>& close_databases, const RunOptions& options);

}  // namespace plivex::ui
