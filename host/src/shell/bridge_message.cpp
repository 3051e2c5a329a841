#include "shell/bridge_message.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace tillora::shell {

std::string new_bridge_key() {
  if (sodium_init() < 0) throw std::runtime_error("the system's random source is not available");
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, 33> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return std::string(hex.data(), 32);
}

std::optional<BridgeMessage> parse_bridge_message(std::string_view text, std::string_view key) {
  auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string()) return std::nullopt;

  BridgeMessage out;
  const auto& kind_text = kind->get_ref<const std::string&>();
  if (kind_text == "print") {
    auto html = message.find("html");
    if (html == message.end() || !html->is_string()) return std::nullopt;
    out.kind = BridgeMessage::Kind::print;
    out.html = html->get<std::string>();
    return out;
  }
  if (kind_text == "invoke") out.kind = BridgeMessage::Kind::invoke;
  else if (kind_text == "service") out.kind = BridgeMessage::Kind::service;
  else return std::nullopt;

  auto given = message.find("key");
  if (given == message.end() || !given->is_string() || key.empty()) return std::nullopt;
  const auto& given_key = given->get_ref<const std::string&>();
  if (given_key.size() != key.size() || sodium_memcmp(given_key.data(), key.data(), key.size()) != 0)
    return std::nullopt;

  auto call = message.find("call");
  if (call == message.end() || !call->is_object()) return std::nullopt;
  out.call = std::move(*call);
  return out;
}

}  // namespace tillora::shell
