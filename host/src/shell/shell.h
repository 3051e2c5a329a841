#pragma once
// The desktop web-view application shell: one window whose web view shows the embedded page,
// the page bridge to the command handler, the shell's own services and events. No GTK or
// WebKit type appears here, so the entry point and the tests stay free of them.
#include <functional>
#include <source_location>
#include <string>

#include "bridge/command_call.h"
#include "config/host_config.h"

namespace tillora {

class ShellBuilder {
 public:
  // Makes the page bridge's per-process key (16 bytes from the system's random source).
  ShellBuilder();

  // The one handler of native command calls (the dispatcher).
  ShellBuilder& invoke_handler(std::function<void(CommandCall)> handler);

  // Builds the application from `config` and runs its event loop on the calling thread, which
  // must be the process's main thread. Once running, the process ends from inside: with code 0
  // when the window is closed, or with the code of `app_quit` and the other ways out. Returns
  // only when the application could not be built or run, with the error's description.
  std::string run(HostConfig config);

 private:
  std::string key_;
  std::function<void(CommandCall)> handler_;
};

// Exit code of a failed start.
inline constexpr int kFatalExitCode = 101;

// The one standard-error line of a failed start: the source position, the fixed message and
// the error's description.
void report_fatal(const std::string& error, std::source_location where = std::source_location::current());

}  // namespace tillora
