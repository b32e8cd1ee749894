#include "base/signals.h"
#include "cli/root.h"

int main(int argc, char** argv) {
  plivex::IgnoreFileSizeSignal();
  return plivex::cli::Execute(argc, argv);
}
