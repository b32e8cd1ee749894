#include "base/signals.h"
#include "cli/root.h"

#ifdef PLIVEX_WITH_MIMALLOC
#include <mimalloc.h>

#include <string_view>

namespace {

// The command that argv runs: the first word that is neither a flag nor the
// value of the persistent --config/-c flag.
std::string_view CommandOf(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--config" || arg == "-c") {
      ++i;
      continue;
    }
    if (arg == "--") return i + 1 < argc ? std::string_view(argv[i + 1]) : std::string_view();
    if (!arg.starts_with("-")) return arg;
  }
  return {};
}

// Most of a batch run is spent filling fresh memory, and on small pages every
// first touch costs a page fault. Large pages for the heap, committed up
// front, cut those faults to a handful. The allocator fixes its page size
// when it starts, before any constructor of ours, so the defaults are given
// in the pre-initialisation array, which runs before every library is
// initialised; the allocator's own environment variables still override them.
//
// The servers (mcp, gui and its old name ui) take none of that: large pages
// are never given back, so a server would keep its busiest moment's memory
// for as long as it runs. They give freed memory back at once instead: the
// allocator's delayed decommit only runs when the thread allocates again,
// and a server's workers sit idle after a burst of requests.
void TuneAllocator(int argc, char** argv, char**) {
  const std::string_view command = CommandOf(argc, argv);
  if (command == "mcp" || command == "gui" || command == "ui") {
    mi_option_set_default(mi_option_decommit_delay, 0);
    mi_option_set_default(mi_option_segment_decommit_delay, 0);
    return;
  }
  mi_option_set_default(mi_option_large_os_pages, 1);
  mi_option_set_default(mi_option_eager_commit_delay, 0);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const kTuneAllocator)(int, char**, char**) = &TuneAllocator;

}  // namespace
#endif

int main(int argc, char** argv) {
  plivex::IgnoreFileSizeSignal();
  return plivex::cli::Execute(argc, argv);
}
