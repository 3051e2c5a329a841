#pragma once
// Serving the application scheme: a pure function from the requested path to a response.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "assets/asset_table.h"

namespace tillora {

struct AssetResponse {
  int status = 200;
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. Content-Security-Policy on HTML
};

// `policy` is the configured page policy without script-src; the served HTML gets
// script-src added from the table's digests. Writes the fallback line to `log` (stderr in the app).
AssetResponse serve_app_asset(const EmbeddedAssetTable& table, const std::string& policy, const std::string& request_path,
                              std::FILE* log = stderr);

}  // namespace tillora
