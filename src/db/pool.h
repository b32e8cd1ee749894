#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "db/driver.h"
#include "dialect/dialect.h"

namespace plivex::db {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

struct PoolLimits {
  int max_open = 5;
  int max_idle = 2;
  std::chrono::milliseconds lifetime = std::chrono::hours(4);
  std::chrono::milliseconds idle_time = std::chrono::minutes(2);
};

// The open sessions of one configured connection. Sessions are dialled on
// demand up to max_open; a caller past that waits for one to come back,
// until its deadline. Every piece of work runs under a deadline: when it
// passes, the statement is cancelled on the engine (not only abandoned) and
// the session is closed rather than reused. A session goes back to the pool
// as it was opened: outside a transaction, so no work runs inside one that
// earlier work left open, and after a user's text reset (or else closed),
// so no setting or lock of the text outlives it. Idle sessions close when
// their idle time or lifetime runs out, whether or not work comes. Thread-safe.
class Pool {
 public:
  using Dialer = std::function<Result<std::unique_ptr<Connection>>()>;

  // Who wrote the statements a piece of work runs. The program's own leave
  // nothing behind on a session but, at worst, a transaction; a user's text
  // may change anything about it.
  enum class Author { kProgram, kUser };

  Pool(dialect::Dialect dialect, Dialer dialer, PoolLimits limits = {});
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  Engine engine() const { return dialect_.engine; }
  // How statements for this connection's engine quote names and number
  // their parameters. Only names checked against the live catalogue reach
  // a statement; the quoting keeps even those inert.
  const dialect::Dialect& dialect() const { return dialect_; }

  // Runs `work` on one session. A deadline that passes first fails with
  // "query timed out after <limit> and was cancelled" (kind kTimeout), where
  // `limit` is how the caller names the time it allowed.
  Status Run(Deadline deadline, std::chrono::milliseconds limit, const std::function<Status(Connection&)>& work,
             Author author = Author::kProgram);

  // Proves that a session can be had and answers.
  Status Ping(std::chrono::milliseconds limit);

  // Closes the idle sessions and refuses work from now on; sessions in use
  // are closed when they come back.
  void Close();

 private:
  struct Session {
    std::unique_ptr<Connection> conn;
    Clock::time_point opened;
    Clock::time_point idle_since;
  };

  Result<Session> Acquire(Deadline deadline);
  void Release(Session session, bool keep);
  // When an idle session's idle time or lifetime runs out.
  Clock::time_point Expiry(const Session& session) const;
  // The pool's own thread, started with the first idle session: closes idle
  // sessions as they expire, until the pool closes.
  void Reap();

  const dialect::Dialect dialect_;
  const Dialer dialer_;
  const PoolLimits limits_;
  std::mutex mu_;
  std::condition_variable freed_;
  std::condition_variable idle_changed_;
  std::vector<Session> idle_;
  int open_ = 0;
  bool closed_ = false;
  std::thread reaper_;
};

// Rolls back the transaction a session was left in (and turns autocommit
// back on): true when one was open, which the rollback ended. An error means the session may still
// be inside one and must be closed. The pool calls it before a session goes
// back; the console calls it first to tell its user.
Result<bool> LeaveTransaction(Connection& conn);

// "1s", "1.5s": a limit as messages name it.
std::string FormatLimit(std::chrono::milliseconds limit);

}  // namespace plivex::db
