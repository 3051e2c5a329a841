/*
 * Picks the content type for a file by looking up its lowercased last extension in a fixed table;
 * a name without a dot or with an unlisted extension gets application/octet-stream.
 */
#include "assets/content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace tillora {

std::string_view content_type_for(std::string_view file_name) {
  // Module scripts only run when served with a JavaScript type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"mp3", "audio/mpeg"},
      {"json", "application/json"},
      {"webp", "image/webp"},
      {"txt", "text/plain"},
  }};
  // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  // Dropping the folders first keeps their dots out: "v1.2/readme" has no extension.
  std::string_view name = file_name.substr(file_name.find_last_of('/') + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  // The table is lowercase, so "LOGO.PNG" must become "png" to match.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [extension, type] : types)
    if (extension == ext) return type;
  return "application/octet-stream";
}

}  // namespace tillora
