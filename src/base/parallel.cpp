#include "base/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace plivex {
namespace {

constexpr int kMaxDefaultWorkers = 8;
constexpr int kMaxWorkers = 256;

int AvailableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

int ReadWorkerCount() {
  if (const char* text = std::getenv("PLIVEX_THREADS"); text != nullptr) {
    const std::string_view digits(text);
    int count = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (error == std::errc() && end == digits.data() + digits.size() && count >= 1 && count <= kMaxWorkers) {
      return count;
    }
  }
  return std::min(AvailableProcessors(), kMaxDefaultWorkers);
}

}  // namespace

int WorkerCount() {
  static const int count = ReadWorkerCount();
  return count;
}

void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& job) {
  // A thread takes a few jobs at least, so small batches do not pay for
  // threads they hardly use.
  constexpr std::size_t kJobsPerThread = 4;
  const std::size_t workers =
      std::min(static_cast<std::size_t>(WorkerCount()), (count + kJobsPerThread - 1) / kJobsPerThread);
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      job(i);
    }
  };
  std::vector<std::jthread> threads;
  if (workers > 1) {
    threads.reserve(workers - 1);
    for (std::size_t t = 1; t < workers; ++t) {
      try {
        threads.emplace_back(drain);
      } catch (const std::system_error&) {
        break;  // the threads started so far and the caller share the jobs
      }
    }
  }
  drain();
}  // the threads are joined here

}  // namespace plivex
