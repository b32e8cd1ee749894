#include "base/terminal.h"

#include <unistd.h>

namespace plivex {

// A character device is not enough: /dev/null is one, and a run started
// by cron or a service with standard input from it has nobody to answer.
bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool IsStdinTerminal() { return IsTerminal(STDIN_FILENO); }

}  // namespace plivex
