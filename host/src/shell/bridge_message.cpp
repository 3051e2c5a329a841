/*
 * Turns the text that page scripts post into checked messages, and makes the key that a call must
 * carry. Two paths read that text. The parse path cleans the bytes, limits the nesting, parses the
 * JSON and then checks kind, key and call in turn. The refusal path reads the fixed start of the
 * envelope as plain text, so the answer ids can be found even when the JSON behind them is broken.
 * Both compare keys in the same way, and neither keeps state between calls.
 */
#include "shell/bridge_message.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "util/json_text.h"
#include "util/text.h"

namespace tillora::shell {

std::string new_bridge_key() {
  // Must come before the random bytes are drawn. A result of 1 only means the library was already
  // set up, so just negative values count as failure.
  if (sodium_init() < 0) throw std::runtime_error("the system's random source is not available");
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  // Two digits for each of the 16 bytes, plus the terminating NUL that sodium_bin2hex writes; the
  // returned string leaves the NUL out.
  std::array<char, 33> hex{};
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return {hex.data(), 32};
}

namespace {

constexpr std::string_view kUnreadable = "the call could not be read: ";

// An empty key matches nothing. The sizes are compared first because sodium_memcmp reads
// key.size() bytes from both sides.
bool same_key(std::string_view given, std::string_view key) {
  return !key.empty() && given.size() == key.size() && sodium_memcmp(given.data(), key.data(), key.size()) == 0;
}

// The text as the JSON reader can take it: valid UTF-8, lone surrogates replaced.
std::string readable(std::string_view text) {
  std::string out = util::with_lone_surrogates_replaced(text);
  if (!util::is_valid_utf8(out)) out = util::utf8_lossy(out);
  return out;
}

// On a mismatch the text stays as it was, so a caller can try another literal at the same place.
bool take(std::string_view& text, std::string_view expected) {
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

// Eleven digits cannot overflow 64 bits yet exceed any 32-bit id: 4294967295 is taken, 4294967296
// gives null.
std::optional<std::uint32_t> take_id(std::string_view& text) {
  std::uint64_t value = 0;
  std::size_t digits = 0;
  while (digits < text.size() && digits < 11 && text[digits] >= '0' && text[digits] <= '9')
    value = value * 10 + static_cast<std::uint64_t>(text[digits++] - '0');
  if (digits == 0 || value > 0xFFFFFFFFULL) return std::nullopt;
  text.remove_prefix(digits);
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<RefusedCall> refused_call(std::string_view text, std::string_view key) {
  // {"key":"<key>","kind":"invoke"|"service","callback":<id>,"error":<id>,"call":...
  std::string_view rest = text;
  if (!take(rest, R"({"key":")")) return std::nullopt;
  const auto end = rest.find('"');
  if (end == std::string_view::npos || !same_key(rest.substr(0, end), key)) return std::nullopt;
  // The key's closing quote stays in the rest, because both literals tried next begin with it.
  rest.remove_prefix(end);
  if (!take(rest, R"(","kind":"invoke",)") && !take(rest, R"(","kind":"service",)")) return std::nullopt;
  RefusedCall refused;
  if (!take(rest, "\"callback\":")) return std::nullopt;
  auto callback = take_id(rest);
  if (!callback || !take(rest, ",\"error\":")) return std::nullopt;
  auto error = take_id(rest);
  if (!error || !take(rest, ",\"call\":")) return std::nullopt;
  refused.callback = *callback;
  refused.error = *error;

  const std::string clean = readable(text);
  if (util::json_nesting_depth(clean, kMaxBridgeDepth) > kMaxBridgeDepth) {
    refused.reason = std::string(kUnreadable) + "it is nested deeper than " + std::to_string(kMaxBridgeDepth) + " levels";
  } else if (nlohmann::json::accept(clean)) {
    refused.reason = std::string(kUnreadable) + "it names no command with its answer ids";
  } else {
    refused.reason = std::string(kUnreadable) + "it is not valid JSON";
  }
  return refused;
}

std::optional<BridgeMessage> parse_bridge_message(std::string_view raw, std::string_view key) {
  const std::string text = readable(raw);
  if (util::json_nesting_depth(text, kMaxBridgeDepth) > kMaxBridgeDepth) return std::nullopt;
  auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string()) return std::nullopt;

  BridgeMessage out;
  const auto& kind_text = kind->get_ref<const std::string&>();
  // Print requests return before the key check, which is why parse_print_request can pass an empty
  // key.
  if (kind_text == "print") {
    auto html = message.find("html");
    if (html == message.end() || !html->is_string()) return std::nullopt;
    out.kind = BridgeMessage::Kind::print;
    out.html = html->get<std::string>();
    auto frame = message.find("frame");
    if (frame != message.end() && frame->is_string()) out.frame = frame->get<std::string>();
    return out;
  }
  if (kind_text == "invoke") out.kind = BridgeMessage::Kind::invoke;
  else if (kind_text == "service") out.kind = BridgeMessage::Kind::service;
  else return std::nullopt;

  auto given = message.find("key");
  if (given == message.end() || !given->is_string() || !same_key(given->get_ref<const std::string&>(), key))
    return std::nullopt;

  auto call = message.find("call");
  if (call == message.end() || !call->is_object()) return std::nullopt;
  out.call = std::move(*call);
  return out;
}

Result<BridgeMessage> parse_print_request(std::string_view raw) {
  auto message = parse_bridge_message(raw, {});
  if (!message || message->kind != BridgeMessage::Kind::print) return fail(std::string(kUnreadablePrintRequest));
  return std::move(*message);
}

}  // namespace tillora::shell
