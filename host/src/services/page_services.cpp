/*
 * Gathers the per-area installers into one registration step and holds the path and scope helpers
 * shared by the services and the asset scheme. service_path only turns page text into a path and
 * leaves the scope check to its caller, while asset_target decodes, normalises and checks in one
 * go and reports an HTTP status instead of an error text. Without an application-data folder
 * scopes_for gives no scopes, and asset_target then serves no file.
 */
#include "services/page_services.h"

#include "services/service_host.h"
#include "util/os_error.h"
#include "util/text.h"

namespace tillora::services {

namespace fs = std::filesystem;

void install_services(ServiceRegistry& registry) {
  install_event_services(registry);
  install_fs_services(registry);
  install_path_services(registry);
  install_process_services(registry);
  install_program_services(registry);
  install_http_services(registry);
  install_updater_services(registry);
}

std::optional<AccessScopes> scopes_for(const std::optional<fs::path>& app_data_dir, const DeploymentSettings& d) {
  if (!app_data_dir) return std::nullopt;
  return AccessScopes::build(*app_data_dir, {d.maker_origin, d.backend_origin, d.storage_origin});
}

void deliver_event(ServiceHost& host, std::string_view event, const std::string& payload_json) {
  for (const auto& listener : host.listeners().listening_to(event))
    host.run_page_function(listener.window, listener.handler, event_record(event, listener.id, payload_json));
}

std::string folder_text(const fs::path& folder) {
  std::string text = folder.string();
  // "/srv/a" becomes "/srv/a/", while the root "/" is not doubled.
  if (!text.ends_with('/')) text += '/';
  return text;
}

Result<fs::path> service_path(std::string_view path, const std::optional<std::string>& base,
                              const std::optional<fs::path>& app_data_dir) {
  if (path.find('\0') != std::string_view::npos) return fail(kNulInPathText);
  if (path.find("\uFFFD") != std::string_view::npos) return fail(kLoneSurrogateInPathText);
  if (!base) {
    fs::path absolute(path);
    if (!absolute.is_absolute()) return fail("the path `" + std::string(path) + "` must be absolute when no base folder is given");
    return absolute;
  }
  if (*base != "appData") return fail("unknown base folder `" + *base + "`: only appData is offered");
  if (!app_data_dir) return fail("the application-data folder could not be resolved");
  // Joining an empty path would add a trailing separator, so the folder itself is returned.
  if (path.empty()) return *app_data_dir;
  // An absolute path replaces the base in this join and ".." stays as written, so the result can
  // lie outside the folder until the scope has judged it.
  return *app_data_dir / fs::path(path);
}

std::string forbidden_path(std::string_view path) {
  return "forbidden path: " + std::string(path) + ", the path is outside the allowed scope";
}

AssetTarget asset_target(std::string_view request_path, const AccessScopes* scopes) {
  if (!request_path.starts_with('/')) return {404, {}};
  request_path.remove_prefix(1);
  auto decoded = util::percent_decode(request_path, util::BrokenEscape::refuse);
  if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos) return {404, {}};
  // "/%2Fhome%2Fa.png" has lost its first slash by now and decodes to "/home/a.png"; an unescaped
  // "/home/a.png" leaves the relative "home/a.png" and ends as 404.
  fs::path requested(*decoded);
  if (!requested.is_absolute()) return {404, {}};
  if (!scopes) return {403, {}};
  // Links and "..": the scope judges the file that would really be read.
  auto file = AccessScopes::normalise(requested);
  if (!file) return {404, {}};
  if (!scopes->allows_asset(*file)) return {403, {}};
  return {200, *file};
}

}  // namespace tillora::services
