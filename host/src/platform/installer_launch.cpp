/*
 * Builds the command lines that install an unpacked update and chooses between them.
 * launch_installer hands a setup program straight to the launcher's start; for an MSI it may first
 * try a scheduled task through run, and otherwise starts msiexec. The builder functions only
 * assemble LaunchCommand values, so nothing happens until a launcher receives one.
 * RecordingInstallerLauncher sends both of its entry points through record, which appends to one
 * list under a mutex and rewrites the JSON file from that list.
 */
#include "platform/installer_launch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <system_error>

#include "util/os_error.h"

namespace tillora {

namespace fs = std::filesystem;

std::string LaunchCommand::display() const {
  std::string line = program;
  for (const auto& arg : args) line += " " + arg;
  return line;
}

nlohmann::json LaunchCommand::to_json() const {
  return nlohmann::json{{"program", program}, {"args", args}, {"verb", open_verb ? "open" : "run"}};
}

std::vector<std::string> msi_mode_args(InstallMode mode) {
  switch (mode) {
    case InstallMode::BasicUi: return {"/qb+"};
    case InstallMode::Quiet: return {"/quiet"};
    case InstallMode::Passive: return {"/passive"};
  }
  // Each enumerator returns above, so only a value cast from outside the enum gets here, and it
  // adds no mode argument.
  return {};
}

std::vector<std::string> setup_mode_args(InstallMode mode) {
  switch (mode) {
    case InstallMode::BasicUi: return {};
    case InstallMode::Quiet: return {"/S", "/R", "/NS"};
    case InstallMode::Passive: return {"/P", "/R", "/NS"};
  }
  return {};
}

std::string msiexec_program(const std::optional<std::string>& system_root) {
  if (!system_root || system_root->empty()) return "msiexec.exe";
  std::string root = *system_root;
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  return root + "\\System32\\msiexec.exe";
}

LaunchCommand msiexec_command(const fs::path& package, InstallMode mode, const std::vector<std::string>& extra_args,
                              const std::optional<std::string>& system_root) {
  // The quotes are part of the argument itself, because display() joins with blanks and adds none
  // of its own.
  LaunchCommand command{msiexec_program(system_root), {"/i", "\"" + package.string() + "\""}, true};
  for (auto& arg : msi_mode_args(mode)) command.args.push_back(std::move(arg));
  // The caller's arguments go between the mode and the two fixed ones: Passive with no extras
  // gives /i, the quoted package, /passive, /promptrestart, AUTOLAUNCHAPP=True.
  command.args.insert(command.args.end(), extra_args.begin(), extra_args.end());
  command.args.emplace_back("/promptrestart");
  command.args.emplace_back("AUTOLAUNCHAPP=True");
  return command;
}

LaunchCommand setup_command(const fs::path& setup, InstallMode mode) {
  return LaunchCommand{setup.string(), setup_mode_args(mode), true};
}

std::string skip_uac_task_name(std::string_view executable_name) {
  std::string_view stem = executable_name;
  if (stem.ends_with(".exe")) stem.remove_suffix(4);
  return "Update " + std::string(stem) + " - Skip UAC";
}

LaunchCommand schtasks_query_command(std::string_view task_name) {
  return LaunchCommand{"schtasks", {"/QUERY", "/TN", std::string(task_name)}, false};
}

LaunchCommand schtasks_run_command(std::string_view task_name) {
  return LaunchCommand{"schtasks", {"/RUN", "/TN", std::string(task_name)}, false};
}

std::optional<std::string> system_root_folder() {
  // The Windows system's own variable, not a setting of this program; never set on Linux.
  if (const char* root = std::getenv("SYSTEMROOT"); root != nullptr && *root != '\0') return std::string(root);
  return std::nullopt;
}

Result<void> launch_installer(const InstallerLaunchRequest& request, InstallerLauncher& launcher) {
  if (!request.is_msi) return launcher.start(setup_command(request.package, request.mode));

  fs::path package = request.package;
  if (request.with_elevated_task && !request.elevated_task_package.empty()) {
    const std::string task = skip_uac_task_name(request.executable_name);
    auto exists = launcher.run(schtasks_query_command(task));
    // A query that could not run and one with a non-zero exit code are treated alike: no usable
    // task, so msiexec is started below.
    if (exists && *exists == 0) {
      std::error_code ec;
      fs::rename(package, request.elevated_task_package, ec);
      // Once the move has succeeded, package must follow it, since the msiexec fallback would
      // otherwise name a file that is gone. After a failed move it keeps the old path and the task
      // is not run.
      if (!ec) {
        package = request.elevated_task_package;
        auto ran = launcher.run(schtasks_run_command(task));
        if (ran && *ran == 0) return {};
      }
      // The task could not take it: fall back to the installer with its elevation prompt.
    }
  }
  return launcher.start(msiexec_command(package, request.mode, request.extra_args, request.system_root));
}

RecordingInstallerLauncher::RecordingInstallerLauncher(fs::path record_file) : record_file_(std::move(record_file)) {}

Result<void> RecordingInstallerLauncher::record(const LaunchCommand& command, std::string_view how) {
  std::lock_guard lock(mutex_);
  std::cout << "Installer launch (" + std::string(how) + "): " + command.display() << std::endl;
  auto entry = command.to_json();
  entry["outcome"] = how;
  records_.push_back(std::move(entry));

  std::error_code ec;
  // A failure here is not reported at once; it surfaces when the temporary file cannot be opened.
  if (record_file_.has_parent_path()) fs::create_directories(record_file_.parent_path(), ec);
  // Written whole and renamed, so a reader never sees half a record.
  const fs::path temp = record_file_.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << nlohmann::json{{"commands", records_}}.dump(2) << '\n';
    // Flushed before the test so that a failed write of buffered text is noticed; the enclosing
    // block then closes the file before it is renamed.
    out.flush();
    if (!out) {
      const int error = errno;
      return fail("Unable to record the installer launch: " + os_error_text(error));
    }
  }
  fs::rename(temp, record_file_, ec);
  if (ec) {
    return fail("Unable to record the installer launch: " + os_error_text(ec));
  }
  return {};
}

Result<int> RecordingInstallerLauncher::run(const LaunchCommand& command) {
  // No Task Scheduler here: a task query finds nothing and a task run fails, as on a Windows
  // machine where the skip-UAC task was never set up.
  if (auto recorded = record(command, "not available"); !recorded) return fail(recorded.error());
  // Any non-zero code would do: launch_installer reads it as "no such task" and goes on to start
  // msiexec.
  return 1;
}

Result<void> RecordingInstallerLauncher::start(const LaunchCommand& command) {
  return record(command, "started");
}

}  // namespace tillora
