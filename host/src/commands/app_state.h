#pragma once
// Shared records of the counter and flag commands. This host registers neither, so the
// dispatcher refuses both commands; the bodies are what runs where a record is registered.
#include <cstdint>
#include <mutex>

namespace tillora {

struct CounterState {
  std::mutex mutex;
  std::uint32_t count = 0;
};

struct InstanceFlagState {
  std::mutex mutex;
  bool flag = false;
};

namespace commands {

// Adds one with wrap-around and answers the new count.
std::uint32_t increment_counter(CounterState& state);
bool app_single_instance(InstanceFlagState& state);

}  // namespace commands
}  // namespace tillora
