#include "base/parallel.h"

#include <atomic>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

namespace plivex {
namespace {

TEST(ParallelFor, CallsEveryIndexExactlyOnce) {
  for (std::size_t count : {0u, 1u, 2u, 7u, 1000u}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> calls(count);
    ParallelFor(count, [&](std::size_t i) { calls[i].fetch_add(1); });
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i].load(), 1) << i;
  }
}

TEST(ParallelFor, UsesAtLeastOneAndAtMostTheConfiguredThreads) {
  EXPECT_GE(WorkerCount(), 1);
  EXPECT_LE(WorkerCount(), 256);
}

}  // namespace
}  // namespace plivex
