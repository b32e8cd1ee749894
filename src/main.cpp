#include "base/signals.h"
#include "cli/root.h"

#ifdef PLIVEX_WITH_MIMALLOC
#include <mimalloc.h>

namespace {

// Most of a run is spent filling fresh memory, and on small pages every first
// touch costs a page fault. Large pages for the heap, committed up front,
// cut those faults to a handful. The allocator fixes its page size when it
// starts, before any constructor of ours, so the defaults are given in the
// pre-initialisation array, which runs before every library is initialised;
// the allocator's own environment variables still override them.
void TuneAllocator(int, char**, char**) {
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
