/*
 * Carries a page's service call from its name to a handler and the handler's answer back to the
 * page. The install functions fill the registry, run_service looks the name up and runs the
 * handler, and ServiceReply passes one answer to the sink with the call's two numbers. The
 * argument readers return either the value or the text to reject with, so a handler can pass that
 * text straight to reject.
 */
#include "shell/services.h"

#include "shell/page_services.h"

#include <exception>
#include <limits>
#include <utility>

namespace tillora::shell {

ServiceReply::ServiceReply(std::shared_ptr<AnswerSink> sink, std::uint32_t callback, std::uint32_t error)
    : sink_(std::move(sink)), callback_(callback), error_(error) {}

void ServiceReply::resolve(const nlohmann::json& value) {
  // The exchange is one atomic step, so of two threads answering together just one reaches the
  // sink. The flag is set even when there is no sink.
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
  // The pointer leads into the map and survives later additions, but registering the same name
  // again changes the handler behind it.
  return it == handlers_.end() ? nullptr : &it->second;
}

void install_shell_services(ServiceRegistry& registry) {
  install_event_services(registry);
  install_app_services(registry);
  install_page_services(registry);
}

std::string not_enabled(std::string_view name) { return std::string(name) + " is not enabled"; }

void run_service(const ServiceRegistry& registry, ShellRuntime& shell, ServiceCall call) {
  const ServiceHandler* handler = registry.find(call.name);
  if (!handler) {
    call.reply->reject(not_enabled(call.name));
    return;
  }
  try {
    (*handler)(shell, call);
  } catch (const std::exception& e) {
    // If the handler had already answered before it threw, this rejection is dropped by the reply.
    call.reply->reject(e.what());
  }
}

namespace {

std::string missing(const ServiceCall& call, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for " + call.name + ": missing required key " + std::string(key);
}

std::string wrong_type(const ServiceCall& call, std::string_view key, std::string_view expected) {
  return "invalid args `" + std::string(key) + "` for " + call.name + ": expected " + std::string(expected);
}

}  // namespace

std::expected<std::string, std::string> text_arg(const ServiceCall& call, std::string_view key) {
  auto it = call.args.find(key);
  if (it == call.args.end()) return std::unexpected(missing(call, key));
  // A null member counts as present, so it is refused here as a wrong type; bool_arg takes it as
  // absent.
  if (!it->is_string()) return std::unexpected(wrong_type(call, key, "a string"));
  return it->get<std::string>();
}

std::expected<std::uint32_t, std::string> u32_arg(const ServiceCall& call, std::string_view key) {
  auto it = call.args.find(key);
  if (it == call.args.end()) return std::unexpected(missing(call, key));
  // Refuses -1 and 5.0 by their JSON type. The range is checked at 64 bits before the cast, since
  // 4294967296 would otherwise become 0.
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(wrong_type(call, key, "an unsigned 32-bit integer"));
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

std::expected<bool, std::string> bool_arg(const ServiceCall& call, std::string_view key, bool fallback) {
  auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return std::unexpected(wrong_type(call, key, "a boolean"));
  return it->get<bool>();
}

}  // namespace tillora::shell
