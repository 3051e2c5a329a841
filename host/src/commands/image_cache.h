#pragma once
// The picture download with its limits spelled out, so tests can point it at a local server and
// shorten the waits. The dispatcher calls the plain form in commands.h.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "bridge/app_handle.h"
#include "util/result.h"

namespace tillora::commands {

struct DownloadLimits {
  // The answer's head (connection included), as for the blocking GET.
  std::chrono::milliseconds head_timeout{30'000};
  // No byte at all for this long ends the download.
  std::chrono::milliseconds stall_timeout{30'000};
  std::chrono::milliseconds total_timeout{60'000};
  // A store logo or a user's picture; anything larger is not one.
  std::uint64_t max_bytes = 20ULL * 1024 * 1024;
};

// The body streams into a temporary file beside the target, which replaces the target only once
// the whole picture is there. `done` runs once, on the network thread (or at once when the
// download never starts).
void download_and_save_image_with(AppHandle& app, const std::string& image_url, const std::string& file_name,
                                  const DownloadLimits& limits, std::function<void(Result<std::string>)> done);

}  // namespace tillora::commands
