/*
 * Runs the server's jobs on a fixed set of threads fed from a bounded queue. enqueue() blocks
 * while the queue is full and Work() blocks while it is empty; one mutex guards the queue and the
 * shutdown flag. shutdown() must run before destruction, because destroying a joinable thread ends
 * the process.
 */
#include "ui/thread_pool.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace plivex::ui {
namespace {

class BoundedPool : public httplib::TaskQueue {
 public:
  BoundedPool(std::size_t threads, std::size_t max_waiting) : max_waiting_(max_waiting) {
    // Started in the body, once every member is constructed; in the initializer list the threads
    // could touch mutex_ before it exists.
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return jobs_.size() < max_waiting_ || shutdown_; });
    jobs_.push_back(std::move(fn));
    ready_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      shutdown_ = true;
    }
    ready_.notify_all();
    space_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void Work() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !jobs_.empty() || shutdown_; });
        // Woken with an empty queue means shutdown; jobs still queued are run first.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      space_.notify_one();
      job();
    }
  }

  const std::size_t max_waiting_;
  std::vector<std::thread> threads_;
  std::deque<std::function<void()>> jobs_;
  bool shutdown_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable space_;
};

}  // namespace

httplib::TaskQueue* NewBoundedPool(std::size_t threads, std::size_t max_waiting) {
  return new BoundedPool(threads, max_waiting);
}

}  // namespace plivex::ui
