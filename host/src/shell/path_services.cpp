// path.appLocalDataDir, path.resourceDir, path.homeDir, path.tempDir (path.appDataDir is with
// the application information). Each folder ends with "/".
#include <system_error>

#include "platform/known_folders.h"
#include "shell/page_services.h"
#include "shell/shell_runtime.h"

namespace tillora::shell {
namespace {

namespace fs = std::filesystem;


// Answers the call with the folder's text, or rejects it with `what` in the message. An empty path
// is refused as well, because folder_text would turn it into "/" and the page would then build its
// file names at the root.
void answer_folder(ServiceCall& call, const std::optional<fs::path>& folder, std::string_view what) {
  if (!folder || folder->empty()) return call.reply->reject("the " + std::string(what) + " could not be resolved");
  call.reply->resolve(folder_text(*folder));
}

}  // namespace

void install_path_services(ServiceRegistry& registry) {
  registry.register_service("path.appLocalDataDir", [](ShellRuntime& shell, ServiceCall& call) {
    answer_folder(call, shell.local_dir, "local application-data folder");
  });
  registry.register_service("path.resourceDir", [](ShellRuntime& shell, ServiceCall& call) {
    std::optional<fs::path> folder;
    // The resource folder is the one that holds the executable. With no executable path `folder`
    // stays null, and the call is rejected.
    if (!shell.executable.empty()) folder = shell.executable.parent_path();
    answer_folder(call, folder, "resource folder");
  });
  registry.register_service("path.homeDir", [](ShellRuntime&, ServiceCall& call) {
    answer_folder(call, platform::home_dir(), "home folder");
  });
  registry.register_service("path.tempDir", [](ShellRuntime&, ServiceCall& call) {
    std::error_code error;
    // The error-code overload reports a failure without throwing, so the page gets the same
    // wording as for the other folders.
    fs::path folder = fs::temp_directory_path(error);
    answer_folder(call, error ? std::nullopt : std::optional<fs::path>(folder), "temporary folder");
  });
}

}  // namespace tillora::shell
