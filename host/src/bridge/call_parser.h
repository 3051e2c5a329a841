#pragma once
// The page's call object, as the bridge script posts it, turned into a CommandCall.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/command_call.h"

namespace tillora {

// Calls nested deeper than this are not read (the JSON library recurses over nesting).
inline constexpr std::size_t kMaxCallDepth = 128;

// {"cmd": "...", "callback": u32, "error": u32, ...arguments}. Null when the text is not such
// an object (not JSON, `cmd` not a string, an id that is not an unsigned 32-bit integer): the
// call cannot be answered and is ignored. window, app and state are left for the shell to set.
std::optional<CommandCall> parse_command_call(std::string_view raw_json);
std::optional<CommandCall> command_call_from_json(nlohmann::json message);

}  // namespace tillora
