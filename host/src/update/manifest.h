#pragma once
// The update manifest the endpoint serves, read for one target.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "update/semver.h"
#include "util/result.h"

namespace tillora {

// The only target this host reads: the Windows build the deployment publishes.
inline constexpr std::string_view kUpdateTarget = "windows-x86_64";

// One release of one target, as the manifest offers it.
struct UpdateRelease {
  std::string version;                  // as written in the manifest
  SemVer semver;
  std::optional<std::string> pub_date;  // as written, when given (RFC 3339)
  std::string notes;                    // "" when absent
  std::string url;                      // package URL
  std::string signature;                // Base64 text of the package's minisign signature file
  bool with_elevated_task = false;
};

// Reads the manifest document; the error is the text the page is given.
Result<UpdateRelease> read_update_manifest(const nlohmann::json& manifest, std::string_view target = kUpdateTarget);

// RFC 3339 date-time ("2024-05-01T12:00:00Z", "2024-05-01T12:00:00.5+02:00").
bool is_rfc3339(std::string_view s);

}  // namespace tillora
