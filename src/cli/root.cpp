#include "cli/root.h"

#include <cstdio>

namespace plivex::cli {

int Execute(int argc, char** argv) {
  std::fputs("plivex v5.9.8\n", stdout);
  return 0;
}

}  // namespace plivex::cli
