#pragma once
// What command bodies may ask of the running application. The shell implements it;
// unit tests use a small fake, so no command needs a display.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tillora {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Roaming application-data folder (bundle identifier included); absent when unresolvable.
  virtual std::optional<std::filesystem::path> app_data_dir() const = 0;
  // Folder holding the running executable; absent when its own path is unknown.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;
  // Emits a named event to every window. Returns the shell's error text on failure.
  // Ordered so that a payload's members reach the page in the order they were built.
  virtual std::optional<std::string> emit_all(const std::string& event, const nlohmann::ordered_json& payload) = 0;
  // Ends the children the shell started, flushes stdout and exits the process. Never returns.
  [[noreturn]] virtual void quit(int exit_code) = 0;
};

}  // namespace tillora
