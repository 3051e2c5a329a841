/*
 * Turns a message posted by the page into a CommandCall. The text is repaired and parsed within a
 * depth limit, the three reserved members are checked and taken out, and whatever is left becomes
 * the arguments. A failure at any step gives nullopt.
 */
#include "bridge/call_parser.h"

#include <cstdint>
#include <limits>

#include "util/json_text.h"

namespace tillora {
namespace {

// Accepts 0 to 4294967295; -1, 1.0, "7" and 4294967296 all give nullopt.
std::optional<std::uint32_t> callback_id(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  auto id = it->get<std::uint64_t>();
  if (id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

}  // namespace

std::optional<CommandCall> command_call_from_json(nlohmann::json message) {
  if (!message.is_object()) return std::nullopt;
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return std::nullopt;
  auto callback = callback_id(message, "callback");
  auto error = callback_id(message, "error");
  if (!callback || !error) return std::nullopt;

  CommandCall call;
  // Copied before the erase calls below, since erasing "cmd" invalidates the iterator.
  call.cmd = cmd->get<std::string>();
  call.callback = *callback;
  call.error = *error;
  message.erase("cmd");
  message.erase("callback");
  message.erase("error");
  // Moved last, once the reserved members are gone, so command bodies do not see them as
  // arguments.
  call.args = std::move(message);
  return call;
}

std::optional<CommandCall> parse_command_call(std::string_view raw_json) {
  // Within the bounds the shell reads the page's messages with; lone surrogates read as U+FFFD.
  auto message = util::parse_bounded_json(util::with_lone_surrogates_replaced(raw_json),
                                          {.max_depth = kMaxCallDepth, .max_bytes = std::string_view::npos});
  if (!message) return std::nullopt;
  return command_call_from_json(std::move(*message));
}

}  // namespace tillora
