#pragma once
// What the page's scripts post to the host, read and checked before anything acts on it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace tillora::shell {

// 16 bytes from the system's random source, as 32 lower-case hex digits.
std::string new_bridge_key();

struct BridgeMessage {
  enum class Kind {
    invoke,   // a native command call for the dispatcher
    service,  // a call to one of the shell's own services
    print,    // a frame asks for its document to be printed
  };
  Kind kind = Kind::invoke;
  nlohmann::json call;  // invoke, service: {"cmd", "callback", "error", ...arguments}
  std::string html;     // print
  std::string frame;    // print: the frame's name, which the job's outcome event carries back
};

// Page messages nested deeper than this are not read: the JSON library writes and copies values
// recursively, and the page's calls are a few levels deep.
inline constexpr std::size_t kMaxBridgeDepth = 128;

// The posted text is {"key", "kind", "callback", "error", "call"} from the top frame's bridge, or
// {"kind": "print", "html", "frame"?} from a frame's print(). A call whose key is not `key`, text that is
// not such an object, or an unknown kind gives null: the message is ignored. Escaped lone
// surrogates in its strings read as U+FFFD, as do bytes that are not UTF-8.
std::optional<BridgeMessage> parse_bridge_message(std::string_view raw, std::string_view key);

// A frame's print request ({"kind": "print", "html", "frame"?}), or why it is none: "the print
// request could not be read" (kUnreadablePrintRequest).
inline constexpr std::string_view kUnreadablePrintRequest = "the print request could not be read";
Result<BridgeMessage> parse_print_request(std::string_view raw);

// A call of the top frame's bridge that cannot be read as a whole still names its answer ids at
// the start of its envelope, as the bridge script writes it; with the right key it is answered
// with `reason` (a failure) rather than left unsettled.
struct RefusedCall {
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  std::string reason;
};
std::optional<RefusedCall> refused_call(std::string_view text, std::string_view key);

}  // namespace tillora::shell
