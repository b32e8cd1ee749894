#include "base/parallel.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace plivex {
namespace {

// Every test here works with four threads, whatever the machine has: the
// setting is read on first use, after this.
[[maybe_unused]] const bool kFourThreads = ::setenv("PLIVEX_THREADS", "4", 1) == 0;

// Ten seconds from its making, shared by every wait of one batch: when the
// batch runs on fewer threads than the test wants, each of its jobs waits
// in vain, and ten seconds a job would hold the test for many minutes.
class Deadline {
 public:
  // Waits until `done` holds or the deadline has passed; false then.
  template <typename Done>
  bool WaitUntil(Done done) const {
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end_) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }

 private:
  std::chrono::steady_clock::time_point end_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
};

TEST(ParallelFor, CallsEveryIndexExactlyOnce) {
  for (std::size_t count : {0u, 1u, 2u, 7u, 1000u}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> calls(count);
    ParallelFor(count, [&](std::size_t i) { calls[i].fetch_add(1); });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << i;
  }
}

// The first job of each thread waits until as many threads as the setting
// allows have each started one, so a smaller pool never gets there.
TEST(ParallelFor, ABatchRunsOnTheThreadsTheSettingAllows) {
  ASSERT_EQ(WorkerCount(), 4);
  std::mutex mutex;
  std::set<pid_t> threads;
  const Deadline deadline;
  ParallelFor(64, [&](std::size_t) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      threads.insert(gettid());
    }
    deadline.WaitUntil([&] {
      std::lock_guard<std::mutex> lock(mutex);
      return threads.size() >= 4;
    });
  });
  EXPECT_EQ(threads.size(), 4u);
}

// Slow jobs, so that every thread a batch may use takes part in it.
void Nap() { std::this_thread::sleep_for(std::chrono::microseconds(300)); }

TEST(ParallelFor, BatchAfterBatchRunsOnTheSameThreads) {
  const pid_t caller = gettid();
  std::mutex mutex;
  std::set<pid_t> others;
  for (int batch = 0; batch < 6; ++batch) {
    ParallelFor(64, [&](std::size_t) {
      Nap();
      if (gettid() == caller) return;
      std::lock_guard<std::mutex> lock(mutex);
      others.insert(gettid());
    });
  }
  EXPECT_LE(others.size(), static_cast<std::size_t>(WorkerCount() - 1));
}

TEST(ParallelFor, OtherThreadsBlockTheProcessSignals) {
  const pid_t caller = gettid();
  std::atomic<int> elsewhere{0};
  std::atomic<int> unblocked{0};
  const Deadline deadline;
  ParallelFor(64, [&](std::size_t) {
    // The caller's jobs wait for one elsewhere, so the check sees one.
    if (gettid() == caller) {
      deadline.WaitUntil([&] { return elsewhere.load() > 0; });
      return;
    }
    elsewhere.fetch_add(1);
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    if (!sigismember(&mask, SIGINT) || !sigismember(&mask, SIGTERM)) unblocked.fetch_add(1);
  });
  EXPECT_GT(elsewhere.load(), 0);
  EXPECT_EQ(unblocked.load(), 0);
}

// A job that runs a batch of its own, and two callers at once: each batch
// still calls every index once and returns.
TEST(ParallelFor, NestedAndConcurrentBatchesFinish) {
  constexpr std::size_t kOuter = 16;
  constexpr std::size_t kInner = 40;
  std::vector<std::atomic<int>> nested(kOuter * kInner);
  ParallelFor(kOuter, [&](std::size_t i) {
    ParallelFor(kInner, [&](std::size_t j) {
      Nap();
      nested[i * kInner + j].fetch_add(1);
    });
  });
  for (std::size_t k = 0; k < nested.size(); ++k) EXPECT_EQ(nested[k].load(), 1) << k;

  constexpr std::size_t kCount = 200;
  std::vector<std::atomic<int>> first(kCount);
  std::vector<std::atomic<int>> second(kCount);
  {
    std::jthread other([&] {
      ParallelFor(kCount, [&](std::size_t i) {
        Nap();
        second[i].fetch_add(1);
      });
    });
    ParallelFor(kCount, [&](std::size_t i) {
      Nap();
      first[i].fetch_add(1);
    });
  }
  for (std::size_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(first[i].load(), 1) << i;
    EXPECT_EQ(second[i].load(), 1) << i;
  }
}

// Work made ahead on a narrowed thread keeps to its width in every batch,
// and leaves the kept threads to a batch of the work needed now beside it.
TEST(ParallelFor, ANarrowedThreadKeepsToItsWidth) {
  constexpr std::size_t kCount = 64;
  const pid_t caller = gettid();
  std::mutex mutex;
  std::vector<std::set<pid_t>> narrowed(2);
  std::set<pid_t> now;
  std::vector<std::atomic<int>> ahead_calls(2 * kCount);
  std::vector<std::atomic<int>> now_calls(kCount);
  {
    std::jthread ahead([&] {
      NarrowThisThread(2);
      for (std::size_t batch = 0; batch < 2; ++batch) {
        ParallelFor(kCount, [&](std::size_t i) {
          Nap();
          ahead_calls[batch * kCount + i].fetch_add(1);
          std::lock_guard<std::mutex> lock(mutex);
          narrowed[batch].insert(gettid());
        });
      }
    });
    ParallelFor(kCount, [&](std::size_t i) {
      Nap();
      now_calls[i].fetch_add(1);
      std::lock_guard<std::mutex> lock(mutex);
      if (gettid() != caller) now.insert(gettid());
    });
  }
  for (const std::set<pid_t>& batch : narrowed) {
    EXPECT_LE(batch.size(), 2u);
    for (pid_t thread : batch) EXPECT_FALSE(now.contains(thread)) << thread;
  }
  for (std::size_t i = 0; i < ahead_calls.size(); ++i) EXPECT_EQ(ahead_calls[i].load(), 1) << i;
  for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(now_calls[i].load(), 1) << i;
}

}  // namespace
}  // namespace plivex
