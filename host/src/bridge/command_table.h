#pragma once
// The fixed table of the host's native commands: name, where it runs, and how it is run.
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

struct CommandEntry {
  std::string_view name;
  CommandMode mode;
  // Reads the arguments in table order, runs the body and converts its outcome.
  CommandAnswer (*run)(const CommandCall& call);
};

std::span<const CommandEntry> command_table();
// Exact, case-sensitive match; null when no command bears the name.
const CommandEntry* find_command(std::string_view name);

}  // namespace tillora::bridge
