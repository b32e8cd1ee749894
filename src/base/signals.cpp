/*
 * Represents cancellation as an eventfd that poll can watch, and lets SIGINT and SIGTERM trigger
 * it. Cancel and the signal handler both add one to the counter; waiting only polls and never
 * reads, so a single write wakes every waiter, present or future. Install publishes the descriptor
 * before it sets the handlers, and the destructor undoes this in reverse.
 */
#include "base/signals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "base/fs.h"

namespace plivex {

// The cancellation is an eventfd whose counter goes above zero and is never
// read back: readable for good, and written with one async-signal-safe call.

Result<std::shared_ptr<Cancellation>> Cancellation::Create() {
  // Non-blocking, so a write to a full counter fails instead of stalling a signal handler;
  // close-on-exec keeps the descriptor out of programs we start.
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return Fail(PathError("eventfd", "cancellation", errno));
  return std::shared_ptr<Cancellation>(new Cancellation(fd));
}

Cancellation::~Cancellation() { ::close(fd_); }

void Cancellation::Cancel() {
  const std::uint64_t one = 1;
  // Can fail only when the counter is near its end, which is cancelled too.
  [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

bool Cancellation::cancelled() const { return WaitFor(std::chrono::milliseconds(0)); }

bool Cancellation::WaitFor(std::chrono::milliseconds timeout) const {
  // A fixed deadline keeps interruptions from extending the wait: 100 ms interrupted after 30
  // resumes with about 70.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    pollfd entry{fd_, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Clamped because poll takes a negative timeout as "wait forever". With 0 it still looks once,
    // which is what cancelled() relies on.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

Error Cancellation::CancelledError() { return Error("context canceled", ErrorKind::kCancelled); }

Status CheckCancelled(const Cancellation* cancel) {
  if (cancel != nullptr && cancel->cancelled()) return Fail(Cancellation::CancelledError());
  return {};
}

namespace {

// The handler can reach no object: it writes to the descriptor published here.
std::atomic<int> signal_fd{-1};
// A lock inside the handler could deadlock with the very thread it interrupted.
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void CancelOnSignal(int) {
  // The write may change errno under the interrupted code, which might be about to read it.
  const int saved_errno = errno;
  const int fd = signal_fd.load();
  if (fd >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
  }
  errno = saved_errno;
}

}  // namespace

Result<std::unique_ptr<SignalCancellation>> SignalCancellation::Install() {
  Result<std::shared_ptr<Cancellation>> cancellation = Cancellation::Create();
  if (!cancellation) return Fail(cancellation.error());
  int expected = -1;
  // Only the caller that swaps out -1 goes on; a loser leaves before touching any handler.
  if (!signal_fd.compare_exchange_strong(expected, (*cancellation)->wait_fd())) {
    return Fail("signal handling is already installed");
  }
  std::unique_ptr<SignalCancellation> installed(new SignalCancellation(std::move(*cancellation)));
  struct sigaction action {};
  action.sa_handler = CancelOnSignal;
  sigemptyset(&action.sa_mask);
  // Restarts many interrupted system calls, but not poll, hence the EINTR loop in WaitFor.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &installed->previous_interrupt_);
  ::sigaction(SIGTERM, &action, &installed->previous_terminate_);
  return installed;
}

SignalCancellation::~SignalCancellation() {
  ::sigaction(SIGINT, &previous_interrupt_, nullptr);
  ::sigaction(SIGTERM, &previous_terminate_, nullptr);
  // Cleared after the old handlers are back, since our handler would drop a signal on finding -1.
  // `cancellation_` is released only after this body.
  signal_fd.store(-1);
}

void IgnoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace plivex
