// app.name, app.version, app.shellVersion and path.appDataDir.
#include <webkit2/webkit2.h>

#include <string>

#include "shell/services.h"
#include "shell/shell_runtime.h"

namespace tillora::shell {
namespace {

// The page joins file names to a folder by plain concatenation, so folders end with "/".
std::string with_separator(const std::filesystem::path& folder) {
  std::string text = folder.string();
  if (!text.ends_with('/')) text += '/';
  return text;
}

}  // namespace

void install_app_services(ServiceRegistry& registry) {
  registry.register_service("app.name", [](ShellRuntime& shell, ServiceCall& call) {
    call.reply->resolve(shell.config.product.name);
  });
  registry.register_service("app.version", [](ShellRuntime& shell, ServiceCall& call) {
    call.reply->resolve(shell.config.product.version);
  });
  registry.register_service("app.shellVersion", [](ShellRuntime&, ServiceCall& call) {
    call.reply->resolve(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                        "." + std::to_string(webkit_get_micro_version()));
  });
  registry.register_service("path.appDataDir", [](ShellRuntime& shell, ServiceCall& call) {
    if (!shell.roaming_dir) return call.reply->reject("the application-data folder could not be resolved");
    call.reply->resolve(with_separator(*shell.roaming_dir));
  });
}

}  // namespace tillora::shell
