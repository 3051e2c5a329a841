#pragma once
// What the page's scripts post to the host, read and checked before anything acts on it.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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
};

// The posted text is {"key", "kind", "call"} from the top frame's bridge, or
// {"kind": "print", "html"} from a frame's print(). A call whose key is not `key`, text that is
// not such an object, or an unknown kind gives null: the message is ignored.
std::optional<BridgeMessage> parse_bridge_message(std::string_view text, std::string_view key);

}  // namespace tillora::shell
