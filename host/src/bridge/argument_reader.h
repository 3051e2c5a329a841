#pragma once
// The kinds of argument that commands and services read from a call's JSON members, and the
// two forms in which the page is told that one is wrong: one for commands, one for services.
// A kind only says what was wrong (an ArgumentFault); the caller's form writes the text.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/command_call.h"

namespace tillora::bridge {

// Either the argument's value or the whole failure text sent to the page.
template <class T>
using ArgumentRead = std::expected<T, std::string>;

// What a kind expected to find; each form has its own words for it.
enum class Expectation { any, text, sequence, byte, u32, i32, boolean, text_or_bytes, text_object };

struct ArgumentFault {
  enum class Kind { missing, wrong_type, wrong_value };
  Kind kind = Kind::missing;
  std::string_view key;
  Expectation expected = Expectation::any;
  const nlohmann::json* found = nullptr;  // inside the call's arguments; null when missing
};

template <class T>
using KindRead = std::expected<T, ArgumentFault>;

// A text, required.
struct Text {
  std::string_view key;
  KindRead<std::string> read(const nlohmann::json& args) const;
};

// A text; absent or null reads as none.
struct OptionalText {
  std::string_view key;
  KindRead<std::optional<std::string>> read(const nlohmann::json& args) const;
};

// Any JSON value, required.
struct AnyJson {
  std::string_view key;
  KindRead<nlohmann::json> read(const nlohmann::json& args) const;
};

// Any JSON value; absent reads as null.
struct OptionalJson {
  std::string_view key;
  KindRead<nlohmann::json> read(const nlohmann::json& args) const;
};

// A list of integers from 0 to 255, required. Numbers written with a fraction or an exponent
// (2.0, 1e2) are not integers, as the page's own JSON reader sees it.
struct ByteList {
  std::string_view key;
  KindRead<std::vector<std::uint8_t>> read(const nlohmann::json& args) const;
};

// A text, or a list of bytes, as the bytes it stands for; required.
struct TextOrBytes {
  std::string_view key;
  KindRead<std::string> read(const nlohmann::json& args) const;
};

// An unsigned 32-bit integer, required.
struct U32 {
  std::string_view key;
  KindRead<std::uint32_t> read(const nlohmann::json& args) const;
};

// A signed 32-bit integer; absent or null reads as `fallback`.
struct I32 {
  std::string_view key;
  std::int32_t fallback = 0;
  KindRead<std::int32_t> read(const nlohmann::json& args) const;
};

// A boolean; absent or null reads as `fallback`.
struct Flag {
  std::string_view key;
  bool fallback = false;
  KindRead<bool> read(const nlohmann::json& args) const;
};

// An object whose members are all texts, in the order given; absent or null reads as empty.
struct TextMap {
  std::string_view key;
  KindRead<std::vector<std::pair<std::string, std::string>>> read(const nlohmann::json& args) const;
};

// How the JSON reader names a value it did not expect: "integer `5`", "null", "string \"x\"".
std::string describe_found(const nlohmann::json& value);

// "invalid args `k` for command `c`: ..." with the JSON reader's own reason.
std::string command_refusal(const CommandCall& call, const ArgumentFault& fault);
// "invalid args `k` for <service>: ..." with the service's plain words.
std::string service_refusal(std::string_view service, const ArgumentFault& fault);

// The kinds that read what the shell attached to a command call rather than its members; they
// carry their own refusal texts.
ArgumentRead<AppHandle*> read_app_handle(const CommandCall& call);
// `key` names the field in the refusal; `record_type` is what the registry is asked for.
ArgumentRead<std::shared_ptr<void>> read_shared_state(const CommandCall& call, std::string_view key,
                                                      std::string_view record_type);

}  // namespace tillora::bridge
