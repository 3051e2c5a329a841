#include "assets/asset_server.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>

#include "assets/content_type.h"
#include "security/content_policy.h"
#include "util/text.h"

namespace tillora {
namespace {

// The table key of a request: one trailing "/" removed, escapes decoded, empty meaning the
// entry page, the leading "/" dropped. The result has no leading "/"; keys have one.
std::string asset_path(std::string_view request) {
  if (request.ends_with('/')) request.remove_suffix(1);
  // The lenient rule always gives a text.
  std::string path = util::percent_decode(request, util::BrokenEscape::keep).value_or(std::string());
  if (path.empty()) return "index.html";
  if (path.starts_with('/')) path.erase(0, 1);
  return path;
}

const EmbeddedAsset* find_asset(const EmbeddedAssetTable& table, std::string_view path) {
  for (const auto& asset : table.assets) {
    if (asset.key.size() == path.size() + 1 && asset.key.front() == '/' && asset.key.substr(1) == path) return &asset;
  }
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t chunk[64 * 1024];
  std::size_t available_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  BrotliDecoderResult result;
  do {
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::span<const std::string_view> page_digests(const EmbeddedAssetTable& table, std::string_view key) {
  for (const auto& page : table.page_digests)
    if (page.key == key) return page.digests;
  return {};
}

}  // namespace

AssetResponse serve_app_asset(const EmbeddedAssetTable& table, const std::string& policy, const std::string& request_path,
                              std::FILE* log) {
  const std::string path = asset_path(request_path);
  const EmbeddedAsset* asset = find_asset(table, path);
  if (!asset) {
    if (log) {
      // Built as one text so a decoded NUL cannot cut the line short.
      std::string line = "Asset `" + path + "` not found; fallback to " + path + ".html\n";
      (void)std::fwrite(line.data(), 1, line.size(), log);
      (void)std::fflush(log);
    }
    for (const std::string& fallback : {path + ".html", path + "/index.html", std::string("index.html")}) {
      asset = find_asset(table, fallback);
      if (asset) break;
    }
  }

  AssetResponse response;
  std::optional<std::vector<std::uint8_t>> body;
  if (asset) body = decompress(asset->brotli);
  if (!body) {
    // Only a web build without an entry page or a damaged table gets here.
    response.status = asset ? 500 : 404;
    response.content_type = "text/plain";
    return response;
  }
  response.body = std::move(*body);
  response.content_type = std::string(content_type_for(asset->key));
  if (response.content_type == "text/html")
    response.headers.emplace_back("Content-Security-Policy",
                                  served_page_policy(policy, table.global_digests, page_digests(table, asset->key)));
  return response;
}

}  // namespace tillora
