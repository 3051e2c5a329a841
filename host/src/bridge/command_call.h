#pragma once
// One native command call as the dispatcher receives it from the shell.
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/app_handle.h"

namespace tillora {

// Delivers the single answer of a call to the window that sent it. Safe to call from any
// thread: the shell carries it to the main loop before touching the web view.
class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  virtual void answer(std::uint32_t callback, std::uint32_t error, bool success, const nlohmann::json& value) = 0;
};

// Shared records looked up by type. This host registers none; the registry exists so the
// commands that need one are refused the way callers expect.
class StateRegistry {
 public:
  virtual ~StateRegistry() = default;
  virtual bool has(const std::string& record_type) const = 0;
  // The registered record of that type (CounterState, InstanceFlagState), or null.
  virtual std::shared_ptr<void> find(const std::string& /*record_type*/) const { return nullptr; }
};

struct CommandCall {
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();  // every member but cmd, callback and error
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::shared_ptr<AnswerSink> window;
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<const StateRegistry> state;
};

}  // namespace tillora
