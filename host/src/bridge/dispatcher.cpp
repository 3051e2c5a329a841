#include "bridge/dispatcher.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "bridge/command_table.h"
#include "bridge/worker_pool.h"

namespace tillora {
namespace {

using bridge::CommandAnswer;
using bridge::CommandEntry;

std::mutex spawner_mutex;
TaskSpawner installed_spawner;

TaskSpawner current_spawner() {
  std::lock_guard lock(spawner_mutex);
  if (!installed_spawner) installed_spawner = default_task_spawner();
  return installed_spawner;
}

void send(const CommandCall& call, const CommandAnswer& answer) {
  // A call without a window has nowhere to be answered.
  if (call.window) call.window->answer(call.callback, call.error, answer.success, answer.value);
}

CommandAnswer run(const CommandEntry& entry, const CommandCall& call) {
  try {
    return entry.run(call);
  } catch (const std::exception& e) {
    // A body that throws still gets its one answer instead of taking the process down.
    return {false, std::string(e.what())};
  }
}

}  // namespace

TaskSpawner default_task_spawner() {
  // Never destroyed: a task may end the process, and exit must not join the pool it runs on.
  static auto* pool = new bridge::WorkerPool(bridge::WorkerPool::default_size());
  return [](std::function<void()> task) { pool->spawn(std::move(task)); };
}

void set_task_spawner(TaskSpawner spawner) {
  std::lock_guard lock(spawner_mutex);
  installed_spawner = std::move(spawner);
}

void dispatch_invoke_once(CommandCall call) { dispatch_invoke(std::move(call)); }

void dispatch_invoke(CommandCall call) {
  const CommandEntry* entry = bridge::find_command(call.cmd);
  if (!entry) {
    send(call, {false, "command " + call.cmd + " not found"});
    return;
  }
  if (entry->mode == bridge::CommandMode::sync) {
    send(call, run(*entry, call));
    return;
  }
  if (entry->start) {
    // Read and started on a worker, answered from wherever the wait ends; exactly once.
    current_spawner()([entry, call = std::make_shared<CommandCall>(std::move(call))] {
      auto answered = std::make_shared<std::atomic<bool>>(false);
      auto done = [call, answered](const CommandAnswer& answer) {
        if (!answered->exchange(true)) send(*call, answer);
      };
      try {
        entry->start(*call, done);
      } catch (const std::exception& e) {
        done({false, std::string(e.what())});
      }
    });
    return;
  }
  // The task owns the call from here; its arguments are read on the worker.
  current_spawner()([entry, call = std::move(call)] { send(call, run(*entry, call)); });
}

}  // namespace tillora
