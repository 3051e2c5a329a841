#pragma once
// The page-side services beyond events and application information: files, paths, process,
// window, programs, dialogs, notifications, HTTP, the updater, and the asset scheme. Each
// service is confined by the access scopes, which are built once from the shell's folders and
// the deployment origins.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "security/access_scopes.h"
#include "shell/services.h"
#include "util/result.h"

namespace tillora::shell {

class ShellRuntime;

// Every service of this file group (called by install_shell_services).
void install_page_services(ServiceRegistry& registry);

void install_fs_services(ServiceRegistry& registry);        // fs_services.cpp
void install_path_services(ServiceRegistry& registry);      // path_services.cpp
void install_process_services(ServiceRegistry& registry);   // process_services.cpp
void install_window_services(ServiceRegistry& registry);    // window_services.cpp
void install_program_services(ServiceRegistry& registry);   // program_services.cpp
void install_dialog_services(ServiceRegistry& registry);    // dialog_services.cpp (and notification.send)
void install_http_services(ServiceRegistry& registry);      // http_services.cpp
void install_updater_services(ServiceRegistry& registry);   // updater_services.cpp

// The scopes of this shell; null when the application-data folder could not be resolved, so
// that no "$APPDATA" pattern ever stands for a folder that is not the right one.
const AccessScopes* shell_scopes(const ShellRuntime& shell);

// Registers the "asset" scheme on the shell's web context: asset://localhost/<percent-encoded
// absolute path> serves that file when the asset scope allows it. Main thread, once the
// context exists.
void register_asset_scheme(ShellRuntime& shell);

// --- pure pieces, tested without a display ------------------------------------------------

// A folder as the page gets it: ending with "/", so that a file name can be appended.
std::string folder_text(const std::filesystem::path& folder);

// The file a file-service call names: `path` joined to its base folder ("appData", the
// application-data folder), or `path` itself when no base is given, which must then be
// absolute. Not yet checked against the scope.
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

}  // namespace tillora::shell
