#pragma once
// The fixed table of the host's native commands: name, where it runs, and how it is run.
#include <functional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/command_call.h"

namespace tillora::bridge {

struct CommandAnswer {
  bool success = false;
  nlohmann::json value;
};

enum class CommandMode {
  sync,   // runs on the event-loop thread before the dispatcher returns
  async,  // runs as a task on the worker pool, which also reads its arguments
};

// Receives the one answer of a command that waits on the network.
using AnswerFn = std::function<void(CommandAnswer)>;

struct CommandEntry {
  std::string_view name;
  CommandMode mode;
  // Reads the arguments in table order, runs the body and converts its outcome.
  CommandAnswer (*run)(const CommandCall& call);
  // Instead of `run`, for the asynchronous commands that wait on the network: reads the
  // arguments, starts the body and returns; `done` gets the answer later, from the network
  // thread, so that no worker waits for a host that may never answer.
  void (*start)(const CommandCall& call, AnswerFn done) = nullptr;
};

std::span<const CommandEntry> command_table();
// Exact, case-sensitive match; null when no command bears the name.
const CommandEntry* find_command(std::string_view name);

}  // namespace tillora::bridge
