/*
 * Threads started by the constructor loop in work(), taking tasks first in, first out from the
 * queue that spawn() fills. One mutex guards the queue and the stop flag; it is released before a
 * task runs, so a task may itself spawn others.
 */
#include "bridge/worker_pool.h"

#include <algorithm>

namespace tillora::bridge {

WorkerPool::WorkerPool(std::size_t threads) {
  threads_.reserve(threads);
  // A request for 0 threads still starts one, otherwise queued tasks would never run.
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

std::size_t WorkerPool::default_size() { return std::max(4U, std::thread::hardware_concurrency()); }

void WorkerPool::work() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping and drained
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // Tasks answer their own failures; whatever still escapes must not take the worker down.
    }
  }
}

}  // namespace tillora::bridge
