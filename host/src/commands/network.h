#pragma once
// The network commands with their settings spelled out, so tests can point them at a local
// server and shorten the waits. The dispatcher calls the plain forms in commands.h.
#include <chrono>
#include <functional>
#include <string>

#include "util/result.h"

namespace tillora::commands {

// A probe that hangs would freeze the page's online status for good: give up after this.
inline constexpr std::chrono::milliseconds kOnlineProbeBound{15'000};
inline constexpr std::chrono::milliseconds kRequestHeadTimeout{30'000};
inline constexpr std::chrono::milliseconds kRequestBodyTimeout{30'000};

// GET of the origin's root on the network thread; any HTTP answer means online. `done` runs once.
void check_online_status_at(const std::string& origin, std::chrono::milliseconds bound, std::function<void(bool)> done);

Result<std::string> make_request_with(const std::string& url, std::chrono::milliseconds head_timeout,
                                      std::chrono::milliseconds body_timeout);

}  // namespace tillora::commands
