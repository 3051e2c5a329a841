#pragma once
// Processes the shell started for the page; they end with the application.
#include <sys/types.h>

#include <mutex>
#include <set>

namespace tillora::services {

class ChildProcesses {
 public:
  void add(pid_t pid);
  void remove(pid_t pid);  // once it has ended
  // Asks every child to end, waits a moment, then kills the ones still running.
  void end_all();

 private:
  std::mutex mutex_;
  std::set<pid_t> pids_;
};

}  // namespace tillora::services
