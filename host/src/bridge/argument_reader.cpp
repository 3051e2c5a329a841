#include "bridge/argument_reader.h"

#include <limits>

namespace tillora::bridge {
namespace {

using nlohmann::json;

std::string invalid_args(std::string_view key, const CommandCall& call, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += call.cmd;
  text += "`: ";
  text += reason;
  return text;
}

std::string missing_key(const CommandCall& call, std::string_view key) {
  return "command " + call.cmd + " missing required key " + std::string(key);
}

std::string invalid_type(const json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& found, std::string_view expected) {
  return "invalid value: " + describe_found(found) + ", expected " + std::string(expected);
}

// The member under `key`, or null when the call has none.
const json* member(const CommandCall& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

// One element of a byte list: an integer from 0 to 255. JSON numbers written with a
// fraction or exponent (2.0, 1e2) are not integers, as the page's own JSON reader sees it.
std::expected<std::uint8_t, std::string> byte_element(const json& value) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n <= 255) return static_cast<std::uint8_t>(n);
    return std::unexpected(invalid_value(value, "u8"));
  }
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    if (n >= 0 && n <= 255) return static_cast<std::uint8_t>(n);
    return std::unexpected(invalid_value(value, "u8"));
  }
  return std::unexpected(invalid_type(value, "u8"));
}

}  // namespace

std::string describe_found(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_unsigned:
    case json::value_t::number_integer:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "unknown value";
}

ArgumentRead<std::string> read_text(const CommandCall& call, std::string_view key) {
  const json* value = member(call, key);
  if (!value) return std::unexpected(invalid_args(key, call, missing_key(call, key)));
  if (!value->is_string()) return std::unexpected(invalid_args(key, call, invalid_type(*value, "a string")));
  return value->get<std::string>();
}

ArgumentRead<json> read_any_json(const CommandCall& call, std::string_view key) {
  const json* value = member(call, key);
  if (!value) return std::unexpected(invalid_args(key, call, missing_key(call, key)));
  return *value;
}

ArgumentRead<std::vector<std::uint8_t>> read_byte_list(const CommandCall& call, std::string_view key) {
  const json* value = member(call, key);
  if (!value) return std::unexpected(invalid_args(key, call, missing_key(call, key)));
  if (!value->is_array()) return std::unexpected(invalid_args(key, call, invalid_type(*value, "a sequence")));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value->size());
  for (const json& element : *value) {
    auto byte = byte_element(element);
    if (!byte) return std::unexpected(invalid_args(key, call, byte.error()));
    bytes.push_back(*byte);
  }
  return bytes;
}

ArgumentRead<AppHandle*> read_app_handle(const CommandCall& call) {
  // The shell hands every call its application; a call without one cannot reach any window.
  if (!call.app) return std::unexpected("application handle unavailable for command `" + call.cmd + "`");
  return call.app.get();
}

ArgumentRead<std::shared_ptr<void>> read_shared_state(const CommandCall& call, std::string_view key,
                                                      std::string_view record_type) {
  std::shared_ptr<void> record;
  if (call.state && call.state->has(std::string(record_type))) record = call.state->find(std::string(record_type));
  if (record) return record;
  return std::unexpected("state not managed for field `" + std::string(key) + "` on command `" + call.cmd +
                         "`. You must call `.manage()` before using this command");
}

}  // namespace tillora::bridge
