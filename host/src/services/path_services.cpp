// path.appDataDir, path.appLocalDataDir, path.resourceDir, path.homeDir, path.tempDir, and the
// application's name and version. Each folder ends with "/".
#include <system_error>

#include "platform/known_folders.h"
#include "services/page_services.h"
#include "services/service_host.h"

namespace tillora::services {
namespace {

namespace fs = std::filesystem;

void answer_folder(ServiceCall& call, const std::optional<fs::path>& folder, std::string_view what) {
  // folder_text would turn an empty path into "/", so the page would be told the root; an empty
  // folder is therefore rejected like a missing one.
  if (!folder || folder->empty()) return call.reply->reject("the " + std::string(what) + " could not be resolved");
  call.reply->resolve(folder_text(*folder));
}

}  // namespace

// The handlers look their values up when the page calls, not at registration, so nothing here
// needs the folders to be known yet.
void install_path_services(ServiceRegistry& registry) {
  registry.register_service("app.name", [](ServiceHost& host, ServiceCall& call) {
    call.reply->resolve(host.config().product.name);
  });
  registry.register_service("app.version", [](ServiceHost& host, ServiceCall& call) {
    call.reply->resolve(host.config().product.version);
  });
  registry.register_service("path.appDataDir", [](ServiceHost& host, ServiceCall& call) {
    answer_folder(call, host.app_data_dir(), "application-data folder");
  });
  registry.register_service("path.appLocalDataDir", [](ServiceHost& host, ServiceCall& call) {
    answer_folder(call, host.local_data_dir(), "local application-data folder");
  });
  registry.register_service("path.resourceDir", [](ServiceHost& host, ServiceCall& call) {
    std::optional<fs::path> folder;
    // The resource folder is the one holding the executable: "/opt/till/app" gives "/opt/till/".
    // With no known executable the optional stays empty and the call is rejected.
    if (!host.executable().empty()) folder = host.executable().parent_path();
    answer_folder(call, folder, "resource folder");
  });
  registry.register_service("path.homeDir", [](ServiceHost&, ServiceCall& call) {
    answer_folder(call, platform::home_dir(), "home folder");
  });
  registry.register_service("path.tempDir", [](ServiceHost&, ServiceCall& call) {
    std::error_code error;
    // The overload with an error code reports a missing or unusable temporary folder without
    // throwing, so the page gets the same kind of refusal as for the other folders.
    fs::path folder = fs::temp_directory_path(error);
    answer_folder(call, error ? std::nullopt : std::optional<fs::path>(folder), "temporary folder");
  });
}

}  // namespace tillora::services
