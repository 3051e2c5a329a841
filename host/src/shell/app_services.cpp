// app.shellVersion: the version of the web engine that shows the page.
#include <webkit2/webkit2.h>

#include <string>

#include "shell/shell_services.h"

namespace tillora::shell {

void install_app_services(services::ServiceRegistry& registry) {
  registry.register_service("app.shellVersion", [](services::ServiceHost&, services::ServiceCall& call) {
    call.reply->resolve(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                        "." + std::to_string(webkit_get_micro_version()));
  });
}

}  // namespace tillora::shell
