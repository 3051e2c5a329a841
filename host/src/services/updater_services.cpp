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
#include "services/page_services.h"
#include "services/service_host.h"
#include "update/updater.h"

namespace tillora::services {
namespace {

namespace fs = std::filesystem;

void emit(ServiceHost& host, const std::string& event, const nlohmann::json& payload) {
  // Texts from the network may hold bytes that are not UTF-8: those are replaced, never thrown.
  host.app().emit_all(event, nlohmann::ordered_json::parse(
                                 payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

UpdaterSettings settings_for(const ServiceHost& host) {
  const HostConfig& config = host.config();
  UpdaterSettings settings = default_updater_settings();
  settings.endpoint = config.deployment.update_endpoint;
  settings.public_key = config.deployment.update_public_key;
  settings.current_version = config.product.version;
  settings.user_agent = config.product.name + "-updater/" + config.product.version;
  if (!host.executable().empty()) settings.executable_name = host.executable().filename().string();
  return settings;
}

// Created on first use and kept for the life of the process: its worker may still be busy when
// the window closes.
Updater& updater_of(ServiceHost& host) {
  static std::mutex mutex;
  static std::map<const ServiceHost*, Updater*> updaters;
  std::lock_guard lock(mutex);
  Updater*& updater = updaters[&host];
  if (!updater) {
    std::error_code ignored;
    const std::optional<fs::path>& app_data = host.app_data_dir();
    const fs::path records_folder = app_data ? *app_data : fs::temp_directory_path(ignored);
    auto launcher = std::make_shared<RecordingInstallerLauncher>(records_folder /
                                                                 RecordingInstallerLauncher::kRecordFileName);
    ServiceHost* runtime = &host;
    updater = new Updater(
        settings_for(host), std::move(launcher), [runtime](int code) { runtime->exit_process(code); },
        [runtime](const UpdateStatusReport& report) { emit(*runtime, "update-status", report.to_json()); });
  }
  return *updater;
}

void check(ServiceHost& host, ServiceCall& call) {
  updater_of(host).check([reply = call.reply](Result<UpdateCheckAnswer> answer) {
    if (answer) reply->resolve(answer->to_json());
    else reply->reject(answer.error());
  });
}

void install(ServiceHost& host, ServiceCall& call) {
  ServiceHost* runtime = &host;
  updater_of(host).install(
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

}  // namespace tillora::services
