// updater.check and updater.install, wired to the page-driven updater. Each request is settled
// by its own outcome: a check resolves with {shouldUpdate, manifest?} or rejects with the
// updater's text; an install resolves once done and rejects with the text of "ERROR" (also when
// there is no offer to install). Once an installer has started, the process ends with code 0.
// Every status also reaches the page as the event "update-status" ({status, error}), and the
// download's progress as "update-download-progress" ({chunkLength, contentLength}).
#include <map>
#include <memory>
#include <mutex>

#include "platform/installer_launch.h"
#include "shell/page_services.h"
#include "shell/shell_runtime.h"
#include "update/updater.h"

namespace tillora::shell {
namespace {

namespace fs = std::filesystem;

void emit(ShellRuntime& shell, const std::string& event, const nlohmann::json& payload) {
  // Texts from the network may hold bytes that are not UTF-8: those are replaced, never thrown.
  shell.app->emit_all(event, nlohmann::ordered_json::parse(
                                 payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

UpdaterSettings settings_for(const ShellRuntime& shell) {
  UpdaterSettings settings = default_updater_settings();
  settings.endpoint = shell.config.deployment.update_endpoint;
  settings.public_key = shell.config.deployment.update_public_key;
  settings.current_version = shell.config.product.version;
  settings.user_agent = shell.config.product.name + "-updater/" + shell.config.product.version;
  if (!shell.executable.empty()) settings.executable_name = shell.executable.filename().string();
  return settings;
}

// Created on first use and kept for the life of the process: its worker may still be busy when
// the window closes.
Updater& updater_of(ShellRuntime& shell) {
  static std::mutex mutex;
  static std::map<const ShellRuntime*, Updater*> updaters;
  std::lock_guard lock(mutex);
  Updater*& updater = updaters[&shell];
  if (!updater) {
    std::error_code ignored;
    const fs::path records_folder = shell.roaming_dir ? *shell.roaming_dir : fs::temp_directory_path(ignored);
    auto launcher = std::make_shared<RecordingInstallerLauncher>(records_folder /
                                                                 RecordingInstallerLauncher::kRecordFileName);
    ShellRuntime* runtime = &shell;
    updater = new Updater(
        settings_for(shell), std::move(launcher), [runtime](int code) { runtime->exit_process(code); },
        [runtime](const UpdateStatusReport& report) { emit(*runtime, "update-status", report.to_json()); });
  }
  return *updater;
}

void check(ShellRuntime& shell, ServiceCall& call) {
  updater_of(shell).check([reply = call.reply](Result<UpdateCheckAnswer> answer) {
    if (answer) reply->resolve(answer->to_json());
    else reply->reject(answer.error());
  });
}

void install(ShellRuntime& shell, ServiceCall& call) {
  ShellRuntime* runtime = &shell;
  updater_of(shell).install(
      [runtime](std::uint64_t chunk, std::optional<std::uint64_t> total) {
        emit(*runtime, "update-download-progress",
             {{"chunkLength", chunk}, {"contentLength", total ? nlohmann::json(*total) : nlohmann::json()}});
      },
      [reply = call.reply](Result<void> outcome) {
        if (outcome) reply->resolve(nullptr);
        else reply->reject(outcome.error());
      });
}

}  // namespace

void install_updater_services(ServiceRegistry& registry) {
  registry.register_service("updater.check", check);
  registry.register_service("updater.install", install);
}

}  // namespace tillora::shell
