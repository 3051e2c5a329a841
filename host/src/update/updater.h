#pragma once
// The updater the page drives: a check fetches the manifest and keeps a newer release as the
// pending offer; an install downloads that release's package, verifies its minisign signature
// against the built-in key, unpacks the installer, starts it and ends the process.
//
// Work runs on the updater's own worker thread, one request after another in arrival order.
// Every callback is called on that thread: the shell posts what reaches the page to its main loop.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/installer_launch.h"
#include "update/manifest.h"
#include "util/result.h"

namespace tillora {

enum class UpdateStatus { Pending, Downloaded, Done, UpToDate, Error };

// "PENDING", "DOWNLOADED", "DONE", "UPTODATE", "ERROR".
std::string_view update_status_text(UpdateStatus status);

struct UpdateStatusReport {
  UpdateStatus status;
  std::optional<std::string> error;  // set for Error only
  nlohmann::json to_json() const;    // {"status": ..., "error": text or null}
};

// What the page is shown of an offered release.
struct UpdateOffer {
  std::string version;
  std::optional<std::string> date;
  std::string body;
  nlohmann::json to_json() const;  // {"version", "date" (text or null), "body"}
};

struct UpdateCheckAnswer {
  bool should_update = false;
  std::optional<UpdateOffer> manifest;
  nlohmann::json to_json() const;  // {"shouldUpdate": true, "manifest": {...}} or {"shouldUpdate": false}
};

// The release a check found newer, kept as one whole until a later newer check replaces it.
struct PendingUpdate {
  UpdateRelease release;
};

struct UpdaterSettings {
  std::string endpoint;              // may hold {{current_version}}, {{target}}, {{arch}}
  std::string public_key;            // the minisign public key (key file text or its Base64 form)
  std::string current_version = "2.0.1";
  std::string target{kUpdateTarget};
  std::string user_agent = "tillora-updater/2.0.1";
  std::string executable_name = "tillora.exe";  // names the skip-UAC task
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;       // none
  std::optional<std::string> system_root;        // where msiexec.exe lives; see system_root_folder()
  // Parent of the fresh private folder each unpacked package gets; empty: the system's temporary folder.
  std::filesystem::path temp_root;
};

// Settings from the compiled-in deployment values.
UpdaterSettings default_updater_settings();

class Updater {
 public:
  using StatusFn = std::function<void(const UpdateStatusReport&)>;
  using ProgressFn = std::function<void(std::uint64_t chunk_length, std::optional<std::uint64_t> content_length)>;
  using CheckDoneFn = std::function<void(Result<UpdateCheckAnswer>)>;
  using InstallDoneFn = std::function<void(Result<void>)>;
  using ExitFn = std::function<void(int exit_code)>;

  // `exit` ends the process once an installer has started (the shell's quit, code 0).
  // `status` receives every status report, of checks and installs alike; it may be empty.
  Updater(UpdaterSettings settings, std::shared_ptr<InstallerLauncher> launcher, ExitFn exit, StatusFn status = {});
  ~Updater();  // abandons a transfer in progress and drops queued requests

  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Queue a check; `done` gets this request's own answer.
  void check(CheckDoneFn done);
  // Queue an installation of the pending offer; `done` gets this request's own outcome.
  void install(ProgressFn progress, InstallDoneFn done);

  // The same work on the calling thread.
  Result<UpdateCheckAnswer> check_now();
  Result<void> install_now(const ProgressFn& progress = {});

  std::optional<PendingUpdate> pending() const;

  static constexpr std::string_view kNoPendingOffer = "No update available to install";

 private:
  void report(UpdateStatus status, std::optional<std::string> error = std::nullopt);
  Result<UpdateCheckAnswer> run_check();
  Result<void> run_install(const PendingUpdate& offer, const ProgressFn& progress);
  void enqueue(std::function<void()> task);
  void work();

  const UpdaterSettings settings_;
  std::shared_ptr<InstallerLauncher> launcher_;
  ExitFn exit_;
  StatusFn status_;

  mutable std::mutex pending_mutex_;
  std::optional<PendingUpdate> pending_;

  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<std::function<void()>> queue_;
  std::atomic<bool> stopping_{false};
  std::thread worker_;
};

}  // namespace tillora
