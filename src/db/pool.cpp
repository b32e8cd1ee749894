#include "db/pool.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <thread>

#include <fmt/format.h>

namespace plivex::db {
namespace {

// How long after its cancellation work that still runs has its session
// ended on the engine (Connection::Stop).
constexpr std::chrono::milliseconds kStopAfter{2000};

// How far the watchdog went with a piece of work: cancelled it, then asked
// its session to be ended, which the engine did or had nothing for.
enum class Fired { kNo, kCancelled, kStopAsked, kStopped };

// One thread for the whole process that cancels work whose deadline passed,
// and ends the session of work that goes on all the same. Cancel and Stop
// run under the watchdog's lock, and Disarm takes that lock, so a
// connection is never cancelled after its work was disarmed.
class Watchdog {
 public:
  static Watchdog& Get() {
    static Watchdog watchdog;
    return watchdog;
  }

  ~Watchdog() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  std::uint64_t Arm(Deadline deadline, Connection* conn) {
    std::lock_guard lock(mu_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    const std::uint64_t id = next_id_++;
    entries_.emplace(id, Entry{deadline, conn, Fired::kNo});
    wake_.notify_all();
    return id;
  }

  // How far the watchdog went with the work.
  Fired Disarm(std::uint64_t id) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(id);
    const Fired fired = it->second.fired;
    entries_.erase(it);
    return fired;
  }

 private:
  struct Entry {
    Deadline deadline;
    Connection* conn;
    Fired fired;

    // When the watchdog acts next on the work.
    Deadline Next() const { return fired == Fired::kNo ? deadline : deadline + kStopAfter; }
  };

  void Loop() {
    // Signals belong to the threads the program set up for them.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mu_);
    while (!stop_) {
      Entry* next = nullptr;
      for (auto& [id, entry] : entries_) {
        const bool pending = entry.fired == Fired::kNo || entry.fired == Fired::kCancelled;
        if (pending && (next == nullptr || entry.Next() < next->Next())) next = &entry;
      }
      if (next == nullptr) {
        wake_.wait(lock);
      } else if (Clock::now() >= next->Next()) {
        if (next->fired == Fired::kNo) {
          next->fired = Fired::kCancelled;
          next->conn->Cancel();
        } else {
          next->fired = next->conn->Stop() ? Fired::kStopped : Fired::kStopAsked;
        }
      } else {
        // A copy: the entry may go while the thread waits.
        const Deadline deadline = next->Next();
        wake_.wait_until(lock, deadline);
      }
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t next_id_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

std::string FormatLimit(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{}s", limit.count() / 1000);
  return fmt::format("{}s", static_cast<double>(limit.count()) / 1000.0);
}

Result<bool> LeaveTransaction(Connection& conn) {
  if (!conn.InTransaction()) return false;
  // Autocommit left off is set back on all the same, but only a
  // transaction that was open had anything to roll back.
  const bool open = conn.TransactionOpen();
  if (Status rolled_back = conn.Rollback(); !rolled_back) return Fail(rolled_back.error());
  if (conn.InTransaction()) return Fail("the session is still inside a transaction");
  return open;
}

Pool::Pool(dialect::Dialect dialect, Dialer dialer, PoolLimits limits)
    : dialect_(std::move(dialect)), dialer_(std::move(dialer)), limits_(limits) {}

Pool::~Pool() { Close(); }

Status Pool::Run(Deadline deadline, std::chrono::milliseconds limit,
                 const std::function<Status(Connection&)>& work, Author author) {
  Result<Session> session = Acquire(deadline);
  if (!session) return Fail(session.error());
  Watchdog& watchdog = Watchdog::Get();
  const std::uint64_t id = watchdog.Arm(deadline, session->conn.get());
  Status status = work(*session->conn);
  Connection& conn = *session->conn;
  // The reset runs under the work's deadline too; past it the session is
  // closed rather than asked anything more.
  const bool outside = !conn.Broken() && LeaveTransaction(conn).has_value();
  const bool as_opened = outside && (author == Author::kProgram || (Clock::now() < deadline && conn.Reset()));
  const Fired fired = watchdog.Disarm(id);
  const bool cancelled = fired != Fired::kNo;
  const bool still_running = cancelled && !status && conn.StillRunning();
  // A cancelled session may still carry the cancellation into its next
  // statement, so it is not reused.
  const bool keep = as_opened && !cancelled && !conn.Broken();
  Release(std::move(*session), keep);
  if (still_running) {
    return Fail(Error(fmt::format("query timed out after {}; the server could not be asked to stop it (no further "
                                  "connection could be opened) and it may still be running",
                                  FormatLimit(limit)),
                      ErrorKind::kTimeout));
  }
  if (fired == Fired::kStopped && !status) {
    return Fail(Error(fmt::format("query timed out after {} and went on when cancelled; its session was ended on the "
                                  "server, which rolled back its transaction",
                                  FormatLimit(limit)),
                      ErrorKind::kTimeout));
  }
  if (cancelled && !status) {
    return Fail(Error(fmt::format("query timed out after {} and was cancelled", FormatLimit(limit)),
                      ErrorKind::kTimeout));
  }
  return status;
}

Status Pool::Ping(std::chrono::milliseconds limit) {
  return Run(Clock::now() + limit, limit, [](Connection& conn) { return conn.Ping(); });
}

void Pool::Close() {
  std::vector<Session> idle;
  std::thread reaper;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    idle.swap(idle_);
    open_ -= static_cast<int>(idle.size());
    reaper.swap(reaper_);
  }
  freed_.notify_all();
  idle_changed_.notify_all();
  if (reaper.joinable()) reaper.join();
}

Clock::time_point Pool::Expiry(const Session& session) const {
  return std::min(session.idle_since + limits_.idle_time, session.opened + limits_.lifetime);
}

void Pool::Reap() {
  // Signals belong to the threads the program set up for them.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  std::unique_lock lock(mu_);
  while (!closed_) {
    const Clock::time_point now = Clock::now();
    std::vector<Session> expired;
    std::optional<Clock::time_point> next;
    for (auto it = idle_.begin(); it != idle_.end();) {
      const Clock::time_point expiry = Expiry(*it);
      if (expiry <= now) {
        expired.push_back(std::move(*it));
        it = idle_.erase(it);
      } else {
        if (!next || expiry < *next) next = expiry;
        ++it;
      }
    }
    if (!expired.empty()) {
      open_ -= static_cast<int>(expired.size());
      // Closing may talk to the server: not under the lock.
      lock.unlock();
      expired.clear();
      freed_.notify_all();
      lock.lock();
    } else if (next) {
      idle_changed_.wait_until(lock, *next);
    } else {
      idle_changed_.wait(lock);
    }
  }
}

Result<Pool::Session> Pool::Acquire(Deadline deadline) {
  std::unique_lock lock(mu_);
  while (true) {
    if (closed_) return Fail("the connection is closed");
    while (!idle_.empty()) {
      Session session = std::move(idle_.back());
      idle_.pop_back();
      if (Clock::now() < Expiry(session)) return session;
      --open_;
      lock.unlock();
      session.conn.reset();
      lock.lock();
    }
    if (open_ < limits_.max_open) {
      ++open_;
      lock.unlock();
      Result<std::unique_ptr<Connection>> conn = dialer_();
      lock.lock();
      if (!conn) {
        --open_;
        freed_.notify_one();
        return Fail(conn.error());
      }
      const Clock::time_point now = Clock::now();
      return Session{std::move(*conn), now, now};
    }
    if (freed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      return Fail(Error("timed out waiting for a free database connection", ErrorKind::kTimeout));
    }
  }
}

void Pool::Release(Session session, bool keep) {
  std::unique_lock lock(mu_);
  const Clock::time_point now = Clock::now();
  if (closed_ || !keep || static_cast<int>(idle_.size()) >= limits_.max_idle ||
      now - session.opened >= limits_.lifetime) {
    --open_;
    lock.unlock();
    session.conn.reset();
  } else {
    session.idle_since = now;
    idle_.push_back(std::move(session));
    if (!reaper_.joinable()) reaper_ = std::thread([this] { Reap(); });
    lock.unlock();
    idle_changed_.notify_one();
  }
  freed_.notify_one();
}

}  // namespace plivex::db
