#pragma once

namespace plivex {

// True when the descriptor is a character device, as a terminal is; false
// when its status cannot be read.
bool IsTerminal(int fd);

// IsTerminal of standard input: whether a person may be there to answer.
bool IsStdinTerminal();

}  // namespace plivex
