#pragma once
// What the running shell holds for the life of the process: configuration, bridge key,
// windows, event listeners, services, child processes. Created once and never destroyed, so
// worker threads that finish after the window closed never touch freed memory.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/app_handle.h"
#include "bridge/command_call.h"
#include "config/host_config.h"
#include "services/child_processes.h"
#include "services/events.h"
#include "services/service_host.h"
#include "services/service_registry.h"
#include "shell/shell_window.h"
#include "util/result.h"

namespace tillora::shell {

class SilentPrinter;

using CommandHandler = std::function<void(CommandCall)>;

class ShellRuntime {
 public:
  ShellRuntime(HostConfig config, std::string key, CommandHandler commands);

  const HostConfig config;
  const std::string key;            // the page bridge's per-process key
  const std::string app_origin;     // "tillora://localhost/"
  const bool kiosk_printing;        // the browser arguments ask for silent printing
  std::optional<std::filesystem::path> roaming_dir;  // host's files (image cache)
  std::optional<std::filesystem::path> local_dir;    // the web view's data
  std::filesystem::path executable;                  // empty when unknown

  CommandHandler commands;
  services::ServiceRegistry service_registry;
  services::EventListeners listeners;
  services::ChildProcesses children;
  std::shared_ptr<AppHandle> app;
  std::shared_ptr<const StateRegistry> state;
  // What the services see of this shell: its folders, scopes and windows.
  std::unique_ptr<services::ServiceHost> service_host;
  std::vector<std::shared_ptr<ShellWindow>> windows;
  WebKitWebContext* context = nullptr;
  SilentPrinter* printer = nullptr;
  const std::thread::id main_thread;  // the thread that built the shell and runs its loop

  // Main thread only.
  ShellWindow* window(std::string_view label) const;
  // Delivers an event to every listener of every window. Main thread only.
  void deliver_event(std::string_view event, const std::string& payload_json) const;
  // A message the page's scripts posted in that window. Main thread only.
  void handle_message(ShellWindow& from, std::string_view text);
  // A frame's print request posted in that window: the number of the job the printer took,
  // or why it took none. Main thread only.
  Result<unsigned> handle_print_request(ShellWindow& from, std::string_view text) const;

  // Ends the application from any thread: the children the shell started end, the windows
  // close (so their pages hand over what they still have to store), the output is flushed and
  // the process exits without running static destructors, which worker threads might race.
  [[noreturn]] void exit_process(int code);

  // The same on the main thread, once the main loop is done with or from inside it.
  [[noreturn]] void finish(int code);
};

// Whether the main web view may navigate (any of its frames) to `uri`: pages of the application
// (`app_origin`, e.g. "tillora://localhost/") and the blank and inline documents of frames.
bool navigation_allowed(std::string_view uri, std::string_view app_origin);

// Whether a browser-argument text holds the flag, as a whole argument.
bool has_browser_argument(std::string_view arguments, std::string_view flag);

}  // namespace tillora::shell
