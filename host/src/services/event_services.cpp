// event.listen, event.unlisten, event.emit: events between the page and the host.
#include "services/page_services.h"
#include "services/service_host.h"

namespace tillora::services {
namespace {

// The error of argument passes through unchanged, so callers check one result for both an unusable
// argument and a forbidden character, such as the space in "my event".
std::expected<std::string, std::string> event_name(const ServiceCall& call) {
  auto name = argument(call, Text{"event"});
  if (name && !valid_event_name(*name))
    return std::unexpected("invalid event name `" + *name +
                           "`: only letters, digits, '-', '/', ':' and '_' are allowed");
  return name;
}

// Resolves with the new listener's id, which event.unlisten needs together with the same event
// name. The window comes from the call, not from an argument.
void listen(ServiceHost& host, ServiceCall& call) {
  auto event = event_name(call);
  if (!event) return call.reply->reject(event.error());
  auto handler = argument(call, U32{"handler"});
  if (!handler) return call.reply->reject(handler.error());
  call.reply->resolve(host.listeners().add(call.window, *event, *handler));
}

// Matches on the calling window as well, so a page cannot drop another window's listener. An id
// that matches nothing still resolves with null, because remove reports no result.
void unlisten(ServiceHost& host, ServiceCall& call) {
  auto event = event_name(call);
  if (!event) return call.reply->reject(event.error());
  auto id = argument(call, U32{"id"});
  if (!id) return call.reply->reject(id.error());
  host.listeners().remove(call.window, *event, *id);
  call.reply->resolve(nullptr);
}

void emit(ServiceHost& host, ServiceCall& call) {
  auto event = event_name(call);
  if (!event) return call.reply->reject(event.error());
  // Tested before the payload is read, so a host event is refused whatever it carries.
  if (is_host_event(*event))
    return call.reply->reject("the event `" + *event + "` is the host's own: the page may listen to it, not emit it");
  auto payload = argument(call, OptionalJson{"payload"});
  // Already read from JSON text, so it writes back without error.
  deliver_event(host, *event, payload->dump());
  call.reply->resolve(nullptr);
}

}  // namespace

void install_event_services(ServiceRegistry& registry) {
  registry.register_service("event.listen", listen);
  registry.register_service("event.unlisten", unlisten);
  registry.register_service("event.emit", emit);
}

}  // namespace tillora::services
