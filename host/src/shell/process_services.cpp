// process.exit and process.relaunch: both end this process; neither answers.
#include <glib.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "shell/page_services.h"
#include "shell/shell_runtime.h"

namespace tillora::shell {
namespace {

namespace fs = std::filesystem;

// The arguments this process was started with, so the new one starts the same way.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    args.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return args;
}

void exit_now(ShellRuntime& shell, ServiceCall& call) {
  int code = 0;
  auto it = call.args.find("code");
  if (it != call.args.end() && !it->is_null()) {
    if (!it->is_number_integer() || it->get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
        it->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max())
      return call.reply->reject("invalid args `code` for process.exit: expected a 32-bit integer");
    code = static_cast<int>(it->get<std::int64_t>());
  }
  shell.exit_process(code);
}

void relaunch(ShellRuntime& shell, ServiceCall& call) {
  // A second request while the first one ends the process must not start a second program.
  static std::atomic<bool> relaunching{false};
  if (relaunching.exchange(true)) return;

  std::vector<std::string> args = own_arguments();
  if (args.empty()) args.emplace_back();
  // The program's own path (so an updated file is what starts); the running image when that
  // path is gone.
  std::error_code ignored;
  args[0] = !shell.executable.empty() && fs::exists(shell.executable, ignored) ? shell.executable.string()
                                                                                : std::string("/proc/self/exe");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  GError* error = nullptr;
  // Descriptors beyond the standard three are closed in the new process.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    relaunching = false;
    std::string text = error ? error->message : "the program could not be started again";
    if (error) g_error_free(error);
    return call.reply->reject(text);
  }
  shell.exit_process(0);
}

}  // namespace

void install_process_services(ServiceRegistry& registry) {
  registry.register_service("process.exit", exit_now);
  registry.register_service("process.relaunch", relaunch);
}

}  // namespace tillora::shell
