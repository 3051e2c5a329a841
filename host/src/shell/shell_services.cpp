/*
 * Fills one service registry from four installers; the ShellRuntime constructor calls it, before
 * any window or web context exists.
 */
#include "shell/shell_services.h"

#include "services/page_services.h"

namespace tillora::shell {

void install_shell_services(services::ServiceRegistry& registry, ShellRuntime& shell) {
  services::install_services(registry);
  install_app_services(registry);
  install_window_services(registry, shell);
  install_dialog_services(registry, shell);
}

}  // namespace tillora::shell
