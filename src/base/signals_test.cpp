/*
 * Exercises the cancellation switch directly, from a second thread, and through real signals
 * raised in the test process. The signal tests change process-wide handling, so each
 * SignalCancellation must be gone before the next Install can succeed.
 */
#include "base/signals.h"

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace plivex {
namespace {

using std::chrono::milliseconds;

TEST(Cancellation, StaysCancelledOnceCancelled) {
  std::shared_ptr<Cancellation> token = Cancellation::Create().value();
  EXPECT_FALSE(token->cancelled());
  EXPECT_FALSE(token->WaitFor(milliseconds(10)));
  token->Cancel();
  // A second call only raises the counter further.
  token->Cancel();
  EXPECT_TRUE(token->cancelled());
  EXPECT_TRUE(token->WaitFor(milliseconds(0)));
  pollfd entry{token->wait_fd(), POLLIN, 0};
  // Polls as an outside loop would; the check after it shows that looking does not use up the
  // cancellation.
  EXPECT_EQ(poll(&entry, 1, 0), 1);
  EXPECT_TRUE(token->cancelled());
}

TEST(Cancellation, WakesAWaitingThread) {
  std::shared_ptr<Cancellation> token = Cancellation::Create().value();
  bool woken = false;
  // Cancel may run before or after this wait begins; either way it succeeds, because the
  // descriptor stays readable. The join makes reading the plain bool well-defined.
  std::thread waiter([&] { woken = token->WaitFor(milliseconds(60000)); });
  token->Cancel();
  waiter.join();
  EXPECT_TRUE(woken);
}

TEST(Cancellation, ErrorReadsAsAContextCancellation) {
  const Error error = Cancellation::CancelledError();
  EXPECT_EQ(error.message(), "context canceled");
  EXPECT_EQ(error.kind(), ErrorKind::kCancelled);
}

TEST(SignalCancellation, InterruptAndTerminateCancelInsteadOfEnding) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    struct sigaction before {};
    // A null new action only queries the current handling.
    sigaction(signal, nullptr, &before);

    std::unique_ptr<SignalCancellation> installed = SignalCancellation::Install().value();
    EXPECT_FALSE(installed->cancellation()->cancelled());
    // The handler has run by the time raise returns; without it the signal's default action would
    // end the test process.
    ASSERT_EQ(raise(signal), 0);
    EXPECT_TRUE(installed->cancellation()->WaitFor(milliseconds(60000)));

    // This copy keeps the descriptor open after the installer is destroyed.
    std::shared_ptr<Cancellation> kept = installed->cancellation();
    installed.reset();
    EXPECT_TRUE(kept->cancelled());
    struct sigaction after {};
    sigaction(signal, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
  }
}

TEST(SignalCancellation, OnlyOneAtATime) {
  std::unique_ptr<SignalCancellation> first = SignalCancellation::Install().value();
  Result<std::unique_ptr<SignalCancellation>> second = SignalCancellation::Install();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "signal handling is already installed");
  first.reset();
  // Succeeds only if destroying the first one freed the slot.
  EXPECT_TRUE(SignalCancellation::Install().has_value());
}

}  // namespace
}  // namespace plivex
