/*
 * Stands in for the running application in unit tests: the two folders are fixed at construction
 * and handed back unchanged, emitted events pile up in a public list, and quitting becomes an
 * exception for the test to catch.
 */
#pragma once
// An application handle for unit tests: a temporary app-data folder and recorded events.
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bridge/app_handle.h"

namespace tillora::testing {

class FakeAppHandle : public AppHandle {
 public:
  explicit FakeAppHandle(std::optional<std::filesystem::path> app_data = std::nullopt,
                         std::optional<std::filesystem::path> resources = std::nullopt)
      : app_data_(std::move(app_data)), resources_(std::move(resources)) {}

  std::optional<std::filesystem::path> app_data_dir() const override { return app_data_; }
  std::optional<std::filesystem::path> resource_dir() const override { return resources_; }

  // Setting emit_error makes an emit answer that text and record nothing; nullopt means success.
  // The mutex guards emits against each other only, so read events after the emitting threads have
  // finished.
  std::optional<std::string> emit_all(const std::string& event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    if (emit_error) return emit_error;
    events.emplace_back(event, payload);
    return std::nullopt;
  }

  // Throwing keeps the [[noreturn]] promise without ending the test process.
  [[noreturn]] void quit(int exit_code) override { throw QuitCalled{exit_code}; }

  struct QuitCalled {
    int exit_code;
  };

  std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
  std::optional<std::string> emit_error;

 private:
  std::optional<std::filesystem::path> app_data_;
  std::optional<std::filesystem::path> resources_;
  std::mutex mutex_;
};

}  // namespace tillora::testing
