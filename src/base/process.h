#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/signals.h"

namespace plivex {

// A program to start, always from an argument list and never through a
// shell, so no argument can change what runs.
struct ProcessOptions {
  // Found on PATH with LookPath unless it holds a slash; a relative path with
  // a slash is taken relative to `dir`.
  std::string program{};
  std::vector<std::string> args{};  // the arguments after the program name
  std::string dir{};                // the child's working directory; empty: ours
  // "NAME=value" entries added to the inherited environment, replacing an
  // inherited variable of the same name.
  std::vector<std::string> extra_env{};
  // The child reads our standard input; otherwise its input is empty.
  bool inherit_stdin = false;
  // When set, the child's standard output (error) is read through a pipe
  // and handed over a line at a time, without its line break (a last line
  // without one too), instead of going to ours.
  std::function<void(std::string_view line)> on_output = {};
  std::function<void(std::string_view line)> on_error = {};
  // When set, the child runs in a process group of its own, so that an
  // interrupt from the terminal reaches only us, and we decide: once
  // cancelled, the group gets SIGTERM, then SIGKILL after `kill_after`.
  const Cancellation* cancel = nullptr;
  std::chrono::milliseconds kill_after = std::chrono::seconds(5);
};

// Runs the program with our standard output and standard error and waits for
// it. Both streams are flushed first so that our earlier output comes before
// the child's. A program not found fails with LookPath's error, a working
// directory that cannot be entered with "chdir <dir>: ...", another start
// failure with "fork/exec <program>: ...". A child that exits non-zero fails
// with "exit status N", one ended by a signal with "signal: <name>"
// ("signal: killed"). A child stopped because `cancel` was cancelled fails
// with the cancellation's error (kind kCancelled), once it has ended.
Status RunProcess(const ProcessOptions& options);

// Starts the program with empty standard streams and returns at once; its
// outcome, a failure to start included, is ignored. The child is reaped in
// the background.
void StartDetached(const ProcessOptions& options);

}  // namespace plivex
