#pragma once
// Listeners that pages registered for named events, and who gets an emitted event.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tillora::services {

// Event names: letters, digits, "-", "/", ":" and "_", at least one character.
bool valid_event_name(std::string_view name);

// The events the host sends on its own (print jobs and their outcomes, the updater's status):
// the page listens to them, and never emits one, or any script could fake the host's word.
inline constexpr std::string_view kHostEvents[] = {
    "print-receipt-silent",
    "silent-print-finished",
    "update-status",
    "update-download-progress",
};
bool is_host_event(std::string_view name);

// The record a listener receives: {"event", "id", "payload"}, payload already JSON text.
std::string event_record(std::string_view event, std::uint32_t listener_id, std::string_view payload_json);

class EventListeners {
 public:
  struct Listener {
    std::string window;    // label of the window whose page listens
    std::string event;
    std::uint32_t id;      // handed back to the page; names the listener in event.unlisten
    std::uint32_t handler; // the page's global "_<handler>" that receives the record
  };

  std::uint32_t add(std::string window, std::string event, std::uint32_t handler);
  void remove(std::string_view window, std::string_view event, std::uint32_t id);
  // The page of that window was replaced: its handlers are gone.
  void clear_window(std::string_view window);
  std::vector<Listener> listening_to(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  std::vector<Listener> listeners_;
};

}  // namespace tillora::services
