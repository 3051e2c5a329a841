// process.exit and process.relaunch: both end this process; neither answers.
#include <glib.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <vector>

#include "services/page_services.h"
#include "services/service_host.h"

namespace tillora::services {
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

void exit_now(ServiceHost& host, ServiceCall& call) {
  auto code = argument(call, I32{"code", 0});
  if (!code) return call.reply->reject(code.error());
  host.exit_process(*code);
}

void relaunch(ServiceHost& host, ServiceCall& call) {
  // A second request while the first one ends the process must not start a second program.
  static std::atomic<bool> relaunching{false};
  if (relaunching.exchange(true)) return;

  std::vector<std::string> args = own_arguments();
  if (args.empty()) args.emplace_back();
  // The program's own path (so an updated file is what starts); the running image when that
  // path is gone.
  std::error_code ignored;
  const fs::path& executable = host.executable();
  args[0] = !executable.empty() && fs::exists(executable, ignored) ? executable.string() : std::string("/proc/self/exe");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  g_autoptr(GError) error = nullptr;
  // Descriptors beyond the standard three are closed in the new process.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    relaunching = false;
    return call.reply->reject(error ? error->message : "the program could not be started again");
  }
  host.exit_process(0);
}

}  // namespace

void install_process_services(ServiceRegistry& registry) {
  registry.register_service("process.exit", exit_now);
  registry.register_service("process.relaunch", relaunch);
}

}  // namespace tillora::services
