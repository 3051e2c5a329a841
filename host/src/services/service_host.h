#pragma once
// What the services need of the host that runs them: its configuration and folders, the access
// scopes, the windows' pages, the processes started for them, and the way out. The shell gives
// the real one; tests give their own, with no display.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/app_handle.h"
#include "config/host_config.h"
#include "security/access_scopes.h"
#include "services/child_processes.h"
#include "services/events.h"

namespace tillora::services {

class ServiceHost {
 public:
  virtual ~ServiceHost() = default;

  virtual const HostConfig& config() const = 0;

  // Folders. The application-data folder holds the host's files (image cache); the local one
  // the web view's data. Empty optionals when they could not be resolved.
  virtual const std::optional<std::filesystem::path>& app_data_dir() const = 0;
  virtual const std::optional<std::filesystem::path>& local_data_dir() const = 0;
  virtual const std::filesystem::path& executable() const = 0;  // empty when unknown

  // The scopes built from the application-data folder and the deployment origins; null when
  // that folder is unknown, so that no "$APPDATA" pattern ever stands for the wrong folder.
  virtual const AccessScopes* scopes() const = 0;

  // Windows: runs window["_" + handler](argument) in the page of the window with that label;
  // nothing when there is no such window. Main thread only.
  virtual void run_page_function(std::string_view window, std::uint32_t handler, const std::string& argument_json) = 0;
  virtual EventListeners& listeners() = 0;
  // Events from any thread, checked and carried to the main thread.
  virtual AppHandle& app() = 0;

  virtual ChildProcesses& children() = 0;
  // Ends the application from any thread.
  [[noreturn]] virtual void exit_process(int code) = 0;
};

// Delivers an event to every listener of every window. Main thread only.
void deliver_event(ServiceHost& host, std::string_view event, const std::string& payload_json);

}  // namespace tillora::services
