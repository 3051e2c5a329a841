#pragma once
// Starting an unpacked update installer. The commands are built exactly as the Windows host runs
// them (msiexec, a setup program, the Task Scheduler's skip-UAC task); a launcher then carries
// them out. Here the product's launcher records each command and starts nothing Windows-only;
// tests give their own.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace tillora {

enum class InstallMode { BasicUi, Quiet, Passive };

struct LaunchCommand {
  std::string program;
  std::vector<std::string> args;
  // Started through the system's "open" verb in a visible window (the installer), rather than run
  // hidden to its end (the task queries).
  bool open_verb = false;

  // The program and its arguments joined by blanks, as one line.
  std::string display() const;
  nlohmann::json to_json() const;
  bool operator==(const LaunchCommand&) const = default;
};

// Arguments each install mode gives a Windows Installer package and a setup program.
std::vector<std::string> msi_mode_args(InstallMode mode);
std::vector<std::string> setup_mode_args(InstallMode mode);

// "<system_root>\System32\msiexec.exe", or plain "msiexec.exe" when the system root is unknown.
std::string msiexec_program(const std::optional<std::string>& system_root);
LaunchCommand msiexec_command(const std::filesystem::path& package, InstallMode mode,
                              const std::vector<std::string>& extra_args, const std::optional<std::string>& system_root);
LaunchCommand setup_command(const std::filesystem::path& setup, InstallMode mode);

// "Update <executable name without .exe> - Skip UAC".
std::string skip_uac_task_name(std::string_view executable_name);
LaunchCommand schtasks_query_command(std::string_view task_name);
LaunchCommand schtasks_run_command(std::string_view task_name);

// The system root folder of a Windows system (SYSTEMROOT); absent here.
std::optional<std::string> system_root_folder();

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // Runs the command to its end, hidden, and answers its exit code.
  virtual Result<int> run(const LaunchCommand& command) = 0;
  // Starts the command and returns once it has started; the error is the system's text.
  virtual Result<void> start(const LaunchCommand& command) = 0;
};

struct InstallerLaunchRequest {
  std::filesystem::path package;  // the unpacked installer
  bool is_msi = false;
  bool with_elevated_task = false;
  std::string executable_name;    // names the skip-UAC task
  // Where the skip-UAC task expects the package; the package is moved there before the task runs.
  std::filesystem::path elevated_task_package;
  InstallMode mode = InstallMode::Passive;
  std::vector<std::string> extra_args;
  std::optional<std::string> system_root;
};

// Starts the installer: through the skip-UAC task when the release asks for it and the task exists,
// otherwise msiexec (a package) or the setup program itself. Success means the installer has started.
Result<void> launch_installer(const InstallerLaunchRequest& request, InstallerLauncher& launcher);

// The product's launcher on this platform: there is no Task Scheduler (so no task exists) and no
// Windows installer to start, so each command is recorded instead, as a line on standard output and
// in a JSON file (`record_file`, in the application-data folder) listing every command of the
// process in order; starting then succeeds.
class RecordingInstallerLauncher : public InstallerLauncher {
 public:
  explicit RecordingInstallerLauncher(std::filesystem::path record_file);
  Result<int> run(const LaunchCommand& command) override;
  Result<void> start(const LaunchCommand& command) override;

  static constexpr std::string_view kRecordFileName = "update-launch.json";

 private:
  Result<void> record(const LaunchCommand& command, std::string_view how);

  std::filesystem::path record_file_;
  std::mutex mutex_;
  nlohmann::json records_ = nlohmann::json::array();
};

}  // namespace tillora
