// event.listen, event.unlisten, event.emit: events between the page and the host.
#include "shell/services.h"
#include "shell/shell_runtime.h"

namespace tillora::shell {
namespace {

// An error from reading the argument passes through unchanged; the name's characters are checked
// only when there is a name.
std::expected<std::string, std::string> event_name(const ServiceCall& call) {
  auto name = text_arg(call, "event");
  if (name && !valid_event_name(*name))
    return std::unexpected("invalid event name `" + *name +
                           "`: only letters, digits, '-', '/', ':' and '_' are allowed");
  return name;
}

void listen(ShellRuntime& shell, ServiceCall& call) {
  auto event = event_name(call);
  if (!event) return call.reply->reject(event.error());
  auto handler = u32_arg(call, "handler");
  if (!handler) return call.reply->reject(handler.error());
  // The handler number is the id of the page's global "_<id>" function. The answer is the listener
  // id, which the bridge script sends back to event.unlisten.
  call.reply->resolve(shell.listeners.add(call.window, *event, *handler));
}

void unlisten(ShellRuntime& shell, ServiceCall& call) {
  auto event = event_name(call);
  if (!event) return call.reply->reject(event.error());
  auto id = u32_arg(call, "id");
  if (!id) return call.reply->reject(id.error());
  // The caller's window is part of the lookup. The outcome is not looked at, so the page gets null
  // either way.
  shell.listeners.remove(call.window, *event, *id);
  call.reply->resolve(nullptr);
}

// Delivery is not told which window called. An emit without a payload, as when the page passes
// undefined, is delivered as null.
void emit(ShellRuntime& shell, ServiceCall& call) {
  auto event = event_name(call);
  if (!event) return call.reply->reject(event.error());
  auto payload = call.args.find("payload");
  // Already read from JSON text, so it writes back without error.
  std::string text = payload == call.args.end() ? "null" : payload->dump();
  shell.deliver_event(*event, text);
  call.reply->resolve(nullptr);
}

}  // namespace

void install_event_services(ServiceRegistry& registry) {
  registry.register_service("event.listen", listen);
  registry.register_service("event.unlisten", unlisten);
  registry.register_service("event.emit", emit);
}

}  // namespace tillora::shell
