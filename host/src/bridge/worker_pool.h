#pragma once
// A small fixed pool of threads that runs detached tasks (the asynchronous commands).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tillora::bridge {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  // Runs the tasks still queued, then joins. The process-wide pool is never destroyed, so a
  // task that ends the process (app_quit) never waits on its own thread.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(std::function<void()> task);

  // max(4, hardware threads): slow commands (bcrypt at cost 12, downloads) must not hold up
  // quick ones on small machines.
  static std::size_t default_size();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tillora::bridge
