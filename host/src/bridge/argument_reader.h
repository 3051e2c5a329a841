#pragma once
// Reading one command argument from a call, with the texts the page is told when it is wrong.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/command_call.h"

namespace tillora::bridge {

// Either the argument's value or the whole failure text sent to the page.
template <class T>
using ArgumentRead = std::expected<T, std::string>;

// How the JSON reader names a value it did not expect: "integer `5`", "null", "string \"x\"".
std::string describe_found(const nlohmann::json& value);

ArgumentRead<std::string> read_text(const CommandCall& call, std::string_view key);
ArgumentRead<nlohmann::json> read_any_json(const CommandCall& call, std::string_view key);
ArgumentRead<std::vector<std::uint8_t>> read_byte_list(const CommandCall& call, std::string_view key);
ArgumentRead<AppHandle*> read_app_handle(const CommandCall& call);
// `key` names the field in the refusal; `record_type` is what the registry is asked for.
ArgumentRead<std::shared_ptr<void>> read_shared_state(const CommandCall& call, std::string_view key,
                                                      std::string_view record_type);

}  // namespace tillora::bridge
