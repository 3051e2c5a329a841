#pragma once
// The shell's own page-side services (events, paths, application information, and those that
// later files add), reached through window.__TILLORA_HOST__.service(name, args). They never
// reach the command dispatcher.
//
// Adding a service: write install_<area>_services(ServiceRegistry&) in its own file under
// shell/, list it in install_shell_services() (services.cpp), and add the file to
// shell/CMakeLists.txt. A handler runs on the main thread; it may answer at once or copy
// call.reply (a shared pointer) and answer later from any thread (exactly one answer counts).
// Slow work goes to default_task_spawner() (bridge/dispatcher.h) or to GLib's asynchronous
// calls, never blocking the main loop. What the shell holds (configuration, folders, windows
// by label, child processes, exit_process) is in shell_runtime.h.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/command_call.h"

namespace tillora::shell {

class ShellRuntime;

// The single answer of one service call. Safe from any thread; answers after the first are
// dropped.
class ServiceReply {
 public:
  ServiceReply(std::shared_ptr<AnswerSink> sink, std::uint32_t callback, std::uint32_t error);
  void resolve(const nlohmann::json& value);
  void reject(const std::string& text);
  bool answered() const { return answered_.load(); }

 private:
  std::shared_ptr<AnswerSink> sink_;
  std::uint32_t callback_;
  std::uint32_t error_;
  std::atomic<bool> answered_{false};
};

struct ServiceCall {
  std::string name;                                  // e.g. "event.listen"
  nlohmann::json args = nlohmann::json::object();    // every member but cmd, callback, error
  std::string window;                                // label of the calling window ("main")
  std::shared_ptr<ServiceReply> reply;
};

using ServiceHandler = std::function<void(ShellRuntime& shell, ServiceCall& call)>;

class ServiceRegistry {
 public:
  // A second registration of a name replaces the first.
  void register_service(std::string name, ServiceHandler handler);
  const ServiceHandler* find(std::string_view name) const;

 private:
  std::map<std::string, ServiceHandler, std::less<>> handlers_;
};

// Every service the shell offers.
void install_shell_services(ServiceRegistry& registry);

// Runs the named service; a name no service bears is refused with not_enabled(name). A
// handler that throws is answered with the exception's text.
void run_service(const ServiceRegistry& registry, ShellRuntime& shell, ServiceCall call);

// "<name> is not enabled": the refusal of a service this host does not offer.
std::string not_enabled(std::string_view name);

// Reading arguments; the error is the text to reject with.
std::expected<std::string, std::string> text_arg(const ServiceCall& call, std::string_view key);
std::expected<std::uint32_t, std::string> u32_arg(const ServiceCall& call, std::string_view key);
// Absent member: `fallback`.
std::expected<bool, std::string> bool_arg(const ServiceCall& call, std::string_view key, bool fallback);

// The built-in areas (one file each).
void install_event_services(ServiceRegistry& registry);  // event_services.cpp
void install_app_services(ServiceRegistry& registry);    // app_services.cpp: app.*, path.*

}  // namespace tillora::shell
