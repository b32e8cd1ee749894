#pragma once

namespace plivex {

// True when the descriptor is a terminal; false for anything else, /dev/null
// and other character devices included.
bool IsTerminal(int fd);

// IsTerminal of standard input: whether a person may be there to answer.
bool IsStdinTerminal();

}  // namespace plivex
