/*
 * Registers the page-side service areas and turns path text from the page into file paths.
 * service_path joins a path to its base folder and leaves the scope check to its caller, while
 * asset_target decodes a URL path, resolves it and asks the scopes itself. The scopes are built on
 * first use and kept for later calls, so the shell's folder and deployment origins must be set
 * before then.
 */
#include "shell/page_services.h"

#include <map>
#include <memory>
#include <mutex>

#include "shell/shell_runtime.h"
#include "util/os_error.h"

namespace tillora::shell {

namespace fs = std::filesystem;

void install_page_services(ServiceRegistry& registry) {
  install_fs_services(registry);
  install_path_services(registry);
  install_process_services(registry);
  install_window_services(registry);
  install_program_services(registry);
  install_dialog_services(registry);
  install_http_services(registry);
  install_updater_services(registry);
}

const AccessScopes* shell_scopes(const ShellRuntime& shell) {
  // One runtime per process in the product; keyed all the same, so nothing depends on that.
  static std::mutex mutex;
  // The map owns each result through a pointer and no entry is removed, so the address handed out
  // stays valid while the map grows. An empty optional is kept as well: a folder missing at the
  // first call is not looked for again.
  static std::map<const ShellRuntime*, std::unique_ptr<std::optional<AccessScopes>>> built;
  std::lock_guard lock(mutex);
  auto& slot = built[&shell];
  if (!slot) {
    slot = std::make_unique<std::optional<AccessScopes>>();
    if (shell.roaming_dir) {
      const DeploymentSettings& d = shell.config.deployment;
      *slot = AccessScopes::build(*shell.roaming_dir, {d.maker_origin, d.backend_origin, d.storage_origin});
    }
  }
  return slot->has_value() ? &**slot : nullptr;
}

std::string folder_text(const fs::path& folder) {
  std::string text = folder.string();
  if (!text.ends_with('/')) text += '/';
  return text;
}

Result<fs::path> service_path(std::string_view path, const std::optional<std::string>& base,
                              const std::optional<fs::path>& app_data_dir) {
  if (path.find('\0') != std::string_view::npos) return fail(kNulInPathText);
  if (!base) {
    fs::path absolute(path);
    if (!absolute.is_absolute()) return fail("the path `" + std::string(path) + "` must be absolute when no base folder is given");
    return absolute;
  }
  if (*base != "appData") return fail("unknown base folder `" + *base + "`: only appData is offered");
  if (!app_data_dir) return fail("the application-data folder could not be resolved");
  // Joining an empty path would add a trailing slash, so the folder itself is returned.
  if (path.empty()) return *app_data_dir;
  // operator/ drops the folder when `path` is absolute, and ".." stays in the result, so this path
  // may lie outside the folder until the scope has judged it.
  return *app_data_dir / fs::path(path);
}

std::string forbidden_path(std::string_view path) {
  return "forbidden path: " + std::string(path) + ", the path is outside the allowed scope";
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%2F" -> "/"; a broken escape makes the whole text unusable.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must be there: "%2F" passes with i = 0 and size 3, "%2" does not.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

}  // namespace

AssetTarget asset_target(std::string_view request_path, const AccessScopes* scopes) {
  if (!request_path.starts_with('/')) return {404, {}};
  request_path.remove_prefix(1);
  // Decoded once only, so "%252F" gives the text "%2F" and not a slash.
  auto decoded = percent_decoded(request_path);
  if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos) return {404, {}};
  fs::path requested(*decoded);
  if (!requested.is_absolute()) return {404, {}};
  if (!scopes) return {403, {}};
  // Links and "..": the scope judges the file that would really be read.
  auto file = AccessScopes::normalise(requested);
  if (!file) return {404, {}};
  if (!scopes->allows_asset(*file)) return {403, {}};
  return {200, *file};
}

}  // namespace tillora::shell
