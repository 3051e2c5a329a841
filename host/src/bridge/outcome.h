#pragma once
// Turning a command body's outcome into the one JSON value of its answer.
#include <cstdint>
#include <string>
#include <variant>

#include "bridge/command_table.h"
#include "commands/commands.h"
#include "util/result.h"

namespace tillora::bridge {

// Text that the JSON writer cannot write (not UTF-8) is answered as failure with the writer's
// own error text instead of a success value the page never receives.
CommandAnswer checked_success(nlohmann::json value);

inline CommandAnswer success_of(const std::string& text) { return checked_success(text); }
inline CommandAnswer success_of(bool value) { return {true, value}; }
inline CommandAnswer success_of(std::uint32_t value) { return {true, value}; }
inline CommandAnswer success_of(std::monostate /*none*/) { return {true, nullptr}; }
// message first, success second (nlohmann::json keeps members sorted, which gives that order).
inline CommandAnswer success_of(const CustomResponse& response) {
  return checked_success({{"message", response.message}, {"success", response.success}});
}

template <class T>
CommandAnswer outcome_of(const Result<T>& result) {
  if (!result) return {false, result.error()};
  return success_of(*result);
}

template <class T>
CommandAnswer outcome_of(const T& value) {
  return success_of(value);
}

}  // namespace tillora::bridge
