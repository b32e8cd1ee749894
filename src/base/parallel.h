#pragma once

// Independent jobs spread over a few threads, for work that splits per input
// file or per output (loading schema files, rendering tables). The caller
// gathers the results in its own fixed order, so what a command produces
// never depends on the number of threads or their timing.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <future>
#include <iterator>
#include <system_error>
#include <type_traits>
#include <vector>

namespace plivex {

// The number of threads such work may use: the environment variable
// PLIVEX_THREADS when it holds a whole number from 1 to 256, else the
// processors this process may run on, at most 8. Read once.
int WorkerCount();

// Calls job(i) once for every i in [0, count), on up to WorkerCount()
// threads (one per four jobs at most), the caller's among them, and returns
// when all calls have returned. The other threads are kept between calls and
// reused; they block every signal. Calls from several threads at once, or
// from inside a job, are served by threads of their own.
// Calls run in no fixed order and concurrently: a job may touch only what
// belongs to its own index and what nobody changes meanwhile. A job must not
// throw. When no thread can be started the caller runs every job itself.
void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& job);

// The elements of `range` by address, in its order: a map or a set cannot be
// indexed by ParallelFor's jobs. The addresses live as long as the elements.
template <typename Range>
std::vector<const typename Range::value_type*> AddressesOf(const Range& range) {
  std::vector<const typename Range::value_type*> addresses;
  addresses.reserve(std::size(range));
  for (const auto& element : range) addresses.push_back(&element);
  return addresses;
}

// Whether `test` holds for an element of `range`, asked on a few threads:
// for a walk over every element of a large map whose answer is mostly no.
// `test` runs concurrently, as a ParallelFor job does.
template <typename Range, typename Test>
bool ParallelAnyOf(const Range& range, const Test& test) {
  const auto elements = AddressesOf(range);
  std::vector<char> found(elements.size(), 0);
  ParallelFor(elements.size(), [&](std::size_t i) { found[i] = test(*elements[i]) ? 1 : 0; });
  return std::ranges::find(found, 1) != found.end();
}

// `job` run on a thread of its own while the caller goes on; where no
// thread can be had, or the run may use only one, at get(). The future
// waits for the job when it goes, so whatever the job reads must outlive it.
template <typename Job>
std::future<std::invoke_result_t<Job>> Beside(Job job) {
  if (WorkerCount() > 1) {
    try {
      return std::async(std::launch::async, job);
    } catch (const std::system_error&) {
    }
  }
  return std::async(std::launch::deferred, std::move(job));
}

// Keeps the calling thread's ParallelFor calls to at most `width` threads
// (the caller's among them), each batch on threads of its own, leaving the
// kept threads and the other processors to the process's other work: for a
// thread of one's own that makes something ahead of when it is needed, so
// that the work that is needed now is not slowed for it. It lasts until the
// thread ends.
void NarrowThisThread(std::size_t width);

}  // namespace plivex
