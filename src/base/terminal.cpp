#include "base/terminal.h"

#include <sys/stat.h>
#include <unistd.h>

namespace plivex {

bool IsTerminal(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  return S_ISCHR(st.st_mode);
}

bool IsStdinTerminal() { return IsTerminal(STDIN_FILENO); }

}  // namespace plivex
