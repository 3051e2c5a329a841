/*
 * Keeps the handlers by name, runs the one a call asks for, and passes its answer to the sink. A
 * refusal for an unknown name or a thrown exception takes the same ServiceReply as the handler's
 * own answer, so the one-answer rule covers them all.
 */
#include "services/service_registry.h"

#include <exception>
#include <utility>

namespace tillora::services {

ServiceReply::ServiceReply(std::shared_ptr<AnswerSink> sink, std::uint32_t callback, std::uint32_t error)
    : sink_(std::move(sink)), callback_(callback), error_(error) {}

void ServiceReply::resolve(const nlohmann::json& value) {
  // The atomic exchange lets just one of several racing threads through, whether it resolves or
  // rejects.
  if (answered_.exchange(true) || !sink_) return;
  sink_->answer(callback_, error_, true, value);
}

void ServiceReply::reject(const std::string& text) {
  if (answered_.exchange(true) || !sink_) return;
  sink_->answer(callback_, error_, false, text);
}

void ServiceRegistry::register_service(std::string name, ServiceHandler handler) {
  handlers_[std::move(name)] = std::move(handler);
}

const ServiceHandler* ServiceRegistry::find(std::string_view name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::string not_enabled(std::string_view name) { return std::string(name) + " is not enabled"; }

void run_service(const ServiceRegistry& registry, ServiceHost& host, ServiceCall call) {
  const ServiceHandler* handler = registry.find(call.name);
  if (!handler) {
    call.reply->reject(not_enabled(call.name));
    return;
  }
  try {
    (*handler)(host, call);
  } catch (const std::exception& e) {
    // Dropped if the handler had already answered before it threw.
    call.reply->reject(e.what());
  }
}

}  // namespace tillora::services
