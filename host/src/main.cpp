// The process entry: the compiled-in configuration, the command dispatcher and the shell.
#include "bridge/dispatcher.h"
#include "config/host_config.h"
#include "shell/shell.h"
#include "util/startup_trace.h"

int main() {
  tillora::note_startup_step("main entered");
  tillora::ShellBuilder shell;
  shell.invoke_handler(tillora::dispatch_invoke_once);
  tillora::note_startup_step("commands registered");
  // Returns only when the application could not run; otherwise the process ends inside it.
  tillora::report_fatal(shell.run(tillora::build_host_config()));
  return tillora::kFatalExitCode;
}
