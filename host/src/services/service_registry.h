#pragma once
// The host's page-side services, reached through window.__TILLORA_HOST__.service(name, args).
// They never reach the command dispatcher.
//
// Adding a service: write install_<area>_services(ServiceRegistry&) in its own file under
// services/ (or under shell/ when it needs GTK), list it in install_services() (page_services.cpp)
// and add the file to the folder's CMakeLists.txt. A handler runs on the main thread; it may
// answer at once or copy call.reply (a shared pointer) and answer later from any thread (exactly
// one answer counts). Slow work goes to default_task_spawner() (bridge/dispatcher.h) or to
// GLib's asynchronous calls, never blocking the main loop. What the host offers the handlers
// (configuration, folders, scopes, windows, child processes, exit_process) is ServiceHost.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/argument_reader.h"
#include "bridge/command_call.h"

namespace tillora::services {

class ServiceHost;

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

using ServiceHandler = std::function<void(ServiceHost& host, ServiceCall& call)>;

class ServiceRegistry {
 public:
  // A second registration of a name replaces the first.
  void register_service(std::string name, ServiceHandler handler);
  const ServiceHandler* find(std::string_view name) const;

 private:
  std::map<std::string, ServiceHandler, std::less<>> handlers_;
};

// Runs the named service; a name no service bears is refused with not_enabled(name). A
// handler that throws is answered with the exception's text.
void run_service(const ServiceRegistry& registry, ServiceHost& host, ServiceCall call);

// "<name> is not enabled": the refusal of a service this host does not offer.
std::string not_enabled(std::string_view name);

// One argument of the call, read with the commands' kinds (bridge/argument_reader.h); the
// error is the text to reject with, in the services' form.
template <class Kind>
auto argument(const ServiceCall& call, const Kind& kind)
    -> std::expected<typename decltype(kind.read(call.args))::value_type, std::string> {
  auto value = kind.read(call.args);
  if (!value) return std::unexpected(bridge::service_refusal(call.name, value.error()));
  return std::move(*value);
}

using bridge::AnyJson;
using bridge::ByteList;
using bridge::Flag;
using bridge::I32;
using bridge::OptionalJson;
using bridge::OptionalText;
using bridge::Text;
using bridge::TextMap;
using bridge::TextOrBytes;
using bridge::U32;

}  // namespace tillora::services
