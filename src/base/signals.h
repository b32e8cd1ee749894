#pragma once

#include <signal.h>

#include <chrono>
#include <memory>

#include "base/error.h"

namespace plivex {

// A one-way switch from running to cancelled, shared by the threads of a
// server and the signal handler. Once cancelled it stays cancelled. Every
// member is thread-safe; Cancel is also safe inside a signal handler.
class Cancellation {
 public:
  static Result<std::shared_ptr<Cancellation>> Create();

  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;
  ~Cancellation();

  void Cancel();
  bool cancelled() const;
  // Waits until cancelled or until the timeout has passed; true when
  // cancelled.
  bool WaitFor(std::chrono::milliseconds timeout) const;
  // A descriptor that becomes readable on cancellation and stays so, for a
  // loop that polls it beside its own descriptors. Never read from it.
  int wait_fd() const { return fd_; }

  // "context canceled", of kind kCancelled.
  static Error CancelledError();

 private:
  explicit Cancellation(int fd) : fd_(fd) {}
  int fd_;
};

// Nothing when `cancel` is null or not cancelled, else CancelledError: for
// the points between steps where a long task looks whether to go on.
Status CheckCancelled(const Cancellation* cancel);

// While it lives, an interrupt (SIGINT) or terminate (SIGTERM) signal
// cancels `cancellation()` instead of ending the process. Destroying it
// puts back the handling the two signals had before. One may exist at a time.
class SignalCancellation {
 public:
  // Fails when another SignalCancellation exists.
  static Result<std::unique_ptr<SignalCancellation>> Install();

  SignalCancellation(const SignalCancellation&) = delete;
  SignalCancellation& operator=(const SignalCancellation&) = delete;
  ~SignalCancellation();

  const std::shared_ptr<Cancellation>& cancellation() const { return cancellation_; }

 private:
  explicit SignalCancellation(std::shared_ptr<Cancellation> cancellation)
      : cancellation_(std::move(cancellation)) {}

  std::shared_ptr<Cancellation> cancellation_;
  struct sigaction previous_interrupt_ {};
  struct sigaction previous_terminate_ {};
};

// Makes a write beyond the file-size limit (ulimit -f) fail with an error
// (EFBIG) instead of killing the process without a word, so that the run
// reports it and cleans up. Called once at start; child processes get the
// signal's default handling back (process.h).
void IgnoreFileSizeSignal();

}  // namespace plivex
