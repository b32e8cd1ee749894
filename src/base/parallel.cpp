#include "base/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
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

// Threads started on first need and kept until the process ends, so every
// batch of jobs runs on the same few threads. A run has a few dozen batches
// (one per phase, one per slice of schemas.json): new threads for each would
// each fault in a fresh stack and start an empty allocator heap, while a
// kept thread's heap reuses what its previous batches freed.
class Helpers {
 public:
  // Runs `drain` on the calling thread and on up to `wanted` helpers, and
  // returns once every call of it has returned. False, with nothing run, when
  // the helpers already serve a batch (another caller's, or the one this
  // thread is a part of).
  bool Run(std::size_t wanted, const std::function<void()>& drain) {
    if (in_batch_) return false;
    std::unique_lock<std::mutex> batch(batch_, std::try_to_lock);
    if (!batch.owns_lock()) return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (started_ < wanted && Start()) ++started_;
      task_ = &drain;
      slots_ = std::min(wanted, started_);
      ++generation_;
    }
    wake_.notify_all();
    // However the caller's share ends, no helper may still be running
    // `drain` (it lives in the caller's frame) when this returns.
    struct Finish {
      Helpers& helpers;
      ~Finish() {
        in_batch_ = false;
        std::unique_lock<std::mutex> lock(helpers.mutex_);
        helpers.slots_ = 0;  // helpers that have not woken yet sit this batch out
        helpers.done_.wait(lock, [&] { return helpers.running_ == 0; });
        helpers.task_ = nullptr;
      }
    } finish{*this};
    in_batch_ = true;
    drain();
    return true;
  }

 private:
  // Starts one helper with every signal blocked, so the process's signals
  // keep going to the threads it had without helpers.
  bool Start() {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = true;
    try {
      std::thread([this] { Serve(); }).detach();
    } catch (const std::system_error&) {
      started = false;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
  }

  void Serve() {
    in_batch_ = true;
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen && slots_ > 0; });
      seen = generation_;
      --slots_;
      ++running_;
      const std::function<void()>* task = task_;
      lock.unlock();
      (*task)();
      lock.lock();
      if (--running_ == 0) done_.notify_all();
    }
  }

  // True on a thread while it takes part in a batch: a job that starts a
  // batch of its own gets threads of its own.
  static thread_local bool in_batch_;

  std::mutex batch_;  // one batch at a time
  std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void()>* task_ = nullptr;
  std::size_t started_ = 0;
  std::size_t slots_ = 0;    // helpers the current batch may still take
  std::size_t running_ = 0;  // helpers inside the current batch's `drain`
  std::uint64_t generation_ = 0;
};

thread_local bool Helpers::in_batch_ = false;

// The most threads a ParallelFor call of this thread may use; 0: no
// bound but WorkerCount (NarrowThisThread).
thread_local std::size_t narrowed = 0;

// Never destroyed: its helpers wait on it until the process ends.
Helpers& TheHelpers() {
  static Helpers* const helpers = new Helpers;
  return *helpers;
}

}  // namespace

void NarrowThisThread(std::size_t width) { narrowed = std::max<std::size_t>(width, 1); }

int WorkerCount() {
  static const int count = ReadWorkerCount();
  return count;
}

void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& job) {
  // A thread takes a few jobs at least, so small batches do not pay for
  // threads they hardly use.
  constexpr std::size_t kJobsPerThread = 4;
  std::size_t workers =
      std::min(static_cast<std::size_t>(WorkerCount()), (count + kJobsPerThread - 1) / kJobsPerThread);
  if (narrowed != 0) workers = std::min(workers, narrowed);
  std::atomic<std::size_t> next{0};
  const std::function<void()> drain = [&] {
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      job(i);
    }
  };
  if (workers <= 1) {
    drain();
    return;
  }
  // A narrowed thread's batches run on threads of their own, gone with the
  // batch: the kept ones stay with the work needed now, and their number
  // with the setting once the work made ahead is done.
  if (narrowed == 0 && TheHelpers().Run(workers - 1, drain)) return;
  std::vector<std::jthread> threads;
  threads.reserve(workers - 1);
  for (std::size_t t = 1; t < workers; ++t) {
    try {
      threads.emplace_back(drain);
    } catch (const std::system_error&) {
      break;  // the threads started so far and the caller share the jobs
    }
  }
  drain();
}  // the threads are joined here

}  // namespace plivex
