#pragma once
// The page's call object, as the bridge script posts it, turned into a CommandCall.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/command_call.h"

namespace tillora {

// {"cmd": "...", "callback": u32, "error": u32, ...arguments}. Null when the text is not such
// an object (not JSON, `cmd` not a string, an id that is not an unsigned 32-bit integer): the
// call cannot be answered and is ignored. window, app and state are left for the shell to set.
std::optional<CommandCall> parse_command_call(std::string_view raw_json);
std::optional<CommandCall> command_call_from_json(nlohmann::json message);

}  // namespace tillora
