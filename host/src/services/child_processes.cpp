/*
 * Tracks child process ids under a mutex. end_all empties the set under the lock, then signals and
 * waits without it, so add and remove are not held up meanwhile.
 */
#include "services/child_processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <vector>

namespace tillora::services {

void ChildProcesses::add(pid_t pid) {
  std::lock_guard lock(mutex_);
  pids_.insert(pid);
}

void ChildProcesses::remove(pid_t pid) {
  std::lock_guard lock(mutex_);
  pids_.erase(pid);
}

void ChildProcesses::end_all() {
  std::vector<pid_t> running;
  {
    std::lock_guard lock(mutex_);
    running.assign(pids_.begin(), pids_.end());
    pids_.clear();
  }
  if (running.empty()) return;
  for (pid_t pid : running) kill(pid, SIGTERM);
  // Up to one second for them to go; whoever is left is killed.
  for (int round = 0; round < 20 && !running.empty(); ++round) {
    // Zero means still running; a reaped child gives its pid, and -1, as when it was reaped
    // elsewhere, drops it too.
    std::erase_if(running, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
    if (running.empty()) break;
    timespec pause{0, 50'000'000};
    nanosleep(&pause, nullptr);
  }
  for (pid_t pid : running) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace tillora::services
