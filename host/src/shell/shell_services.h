#pragma once
// The services that need a window or the web engine, and the one list of every service the
// shell offers (these and those of services/).
#include "services/service_registry.h"

namespace tillora::shell {

class ShellRuntime;

// Every service the shell offers.
void install_shell_services(services::ServiceRegistry& registry, ShellRuntime& shell);

void install_app_services(services::ServiceRegistry& registry);                        // app_services.cpp
void install_window_services(services::ServiceRegistry& registry, ShellRuntime& shell);  // window_services.cpp
// dialog.* (GTK dialogs) and notification.send
void install_dialog_services(services::ServiceRegistry& registry, ShellRuntime& shell);  // dialog_services.cpp

// Registers the "asset" scheme on the shell's web context: asset://localhost/<percent-encoded
// absolute path> serves that file when the asset scope allows it. Main thread, once the
// context exists.
void register_asset_scheme(ShellRuntime& shell);

}  // namespace tillora::shell
