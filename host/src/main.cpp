// The process entry: the compiled-in configuration, the command dispatcher and the shell.
#include "bridge/dispatcher.h"
#include "config/host_config.h"
#include "shell/shell.h"

int main() {
  tillora::ShellBuilder shell;
  shell.invoke_handler(tillora::dispatch_invoke_once);
  auto outcome = shell.run(tillora::build_host_config());
  if (!outcome) {
    tillora::report_fatal(outcome.error());
    return tillora::kFatalExitCode;
  }
  return *outcome;
}
