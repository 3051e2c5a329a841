#pragma once
// The updater's two GET requests (manifest and package): its own Accept and user-agent headers,
// chunk progress, and a way to give up when the updater is shut down.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tillora::update {

struct FetchResponse {
  long status = 0;
  std::string body;
};

// Called for each received chunk with its length and the total length when the server gave one.
using ChunkFn = std::function<void(std::uint64_t chunk_length, std::optional<std::uint64_t> content_length)>;

// A transport failure answers the client's text; any status is a response. A body longer than
// `max_bytes` (when given) ends the transfer as a failure.
Result<FetchResponse> fetch(const std::string& url, std::string_view accept, std::string_view user_agent,
                            const ChunkFn& on_chunk = {}, const std::atomic<bool>* cancel = nullptr,
                            std::optional<std::uint64_t> max_bytes = std::nullopt);

// Update addresses must use https; plain http is accepted only for a loopback host (local trials
// and tests on 127.0.0.1, ::1 or localhost).
bool is_acceptable_update_url(std::string_view text);

}  // namespace tillora::update
