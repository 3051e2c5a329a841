#pragma once
// The host's page-side services that need no display: events, files, paths, process, programs,
// HTTP and the updater; and the pure pieces the shell's asset scheme shares with them. Each
// service is confined by the access scopes of its ServiceHost.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/host_config.h"
#include "security/access_scopes.h"
#include "services/service_registry.h"
#include "util/result.h"

namespace tillora::services {

// Every service of this folder.
void install_services(ServiceRegistry& registry);

void install_event_services(ServiceRegistry& registry);     // event_services.cpp
void install_fs_services(ServiceRegistry& registry);        // fs_services.cpp
void install_path_services(ServiceRegistry& registry);      // path_services.cpp: path.*, app.name, app.version
void install_process_services(ServiceRegistry& registry);   // process_services.cpp
void install_program_services(ServiceRegistry& registry);   // program_services.cpp
void install_http_services(ServiceRegistry& registry);      // http_services.cpp
void install_updater_services(ServiceRegistry& registry);   // updater_services.cpp

// The largest answer body http.fetch takes: the page's requests answer with small documents,
// and the whole body is held until the page gets it. On its way there it is written as JSON
// (six bytes for a control byte) and copied by the web view on both sides, so what an answer
// costs is a multiple of this; a larger one ends the request, refused.
inline constexpr std::uint64_t kMaxFetchAnswerBytes = 4ULL * 1024 * 1024;

// The scopes for that application-data folder and the deployment's origins; none without the
// folder.
std::optional<AccessScopes> scopes_for(const std::optional<std::filesystem::path>& app_data_dir,
                                       const DeploymentSettings& deployment);

// A folder as the page gets it: ending with "/", so that a file name can be appended.
std::string folder_text(const std::filesystem::path& folder);

// The file a file-service call names: `path` joined to its base folder ("appData", the
// application-data folder), or `path` itself when no base is given, which must then be
// absolute. A NUL or U+FFFD in it is refused: it names no file the page meant. Not yet checked
// against the scope.
Result<std::filesystem::path> service_path(std::string_view path, const std::optional<std::string>& base,
                                           const std::optional<std::filesystem::path>& app_data_dir);

// The refusal of a path outside the file-system scope.
std::string forbidden_path(std::string_view path);

// What an asset request names: the status to answer (200, 403 or 404) and, for 200, the file
// as the scope saw it (absolute, links resolved). `request_path` is the URL's path, still
// percent-encoded ("/%2Fhome%2Fa.png").
struct AssetTarget {
  int status = 404;
  std::filesystem::path file;
};
AssetTarget asset_target(std::string_view request_path, const AccessScopes* scopes);

}  // namespace tillora::services
