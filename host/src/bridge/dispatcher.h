#pragma once
#include <functional>

#include "bridge/command_call.h"

namespace tillora {

// Runs a task detached on the shared worker pool (asynchronous commands).
using TaskSpawner = std::function<void(std::function<void()>)>;

// The worker pool used when none is installed: a fixed set of threads for the process.
TaskSpawner default_task_spawner();

// The handler registered with the shell; takes the call by value.
void dispatch_invoke_once(CommandCall call);
// Consumes the call; the answer goes through call.window (now, or later from a task).
void dispatch_invoke(CommandCall call);
// Tests swap the spawner to observe or serialise tasks.
void set_task_spawner(TaskSpawner spawner);

}  // namespace tillora
