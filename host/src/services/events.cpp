/*
 * Checks event names, builds the JSON record for a listener and keeps the listener table behind
 * one mutex. Removal needs window, event and id to match together; a partial match removes
 * nothing.
 */
#include "services/events.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace tillora::services {

bool valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

bool is_host_event(std::string_view name) { return std::ranges::find(kHostEvents, name) != std::end(kHostEvents); }

// The name is quoted by the JSON writer, but the payload is spliced in unparsed and must already
// be valid JSON: a, 3 and null give {"event":"a","id":3,"payload":null}.
std::string event_record(std::string_view event, std::uint32_t listener_id, std::string_view payload_json) {
  std::string record = "{\"event\":";
  record += nlohmann::json(std::string(event)).dump();
  record += ",\"id\":" + std::to_string(listener_id) + ",\"payload\":";
  record += payload_json;
  record += '}';
  return record;
}

std::uint32_t EventListeners::add(std::string window, std::string event, std::uint32_t handler) {
  std::lock_guard lock(mutex_);
  std::uint32_t id = next_id_++;
  // After 4294967295 the counter wraps to 0 and is moved on to 1, so 0 is never handed out.
  if (next_id_ == 0) next_id_ = 1;
  listeners_.push_back({std::move(window), std::move(event), id, handler});
  return id;
}

void EventListeners::remove(std::string_view window, std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.window == window && l.event == event && l.id == id; });
}

void EventListeners::clear_window(std::string_view window) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.window == window; });
}

// Returns copies in registration order, usable without the lock; a listener may be removed
// meanwhile.
std::vector<EventListeners::Listener> EventListeners::listening_to(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<Listener> out;
  for (const auto& l : listeners_)
    if (l.event == event) out.push_back(l);
  return out;
}

}  // namespace tillora::services
