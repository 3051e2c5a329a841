#pragma once
// Shared by the window tests: runs the real shell in a child process (the `tillora` executable,
// or this test program re-run with a table of fixture pages in place of the web build), reads
// what it writes, looks at its X11 windows and always ends it.
//
// The window harness library (tests/CMakeLists.txt) holds the code and main(), which also
// serves `<test program> --probe-shell <page>` as the shell with the fixture pages of pages/.
// The paths a run needs come from its environment (run_paths.h); ctest sets them.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/host_config.h"
#include "run_paths.h"

namespace tillora::window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fs::path& file);

std::vector<std::string> lines_of(const std::string& text);

// Polls `ready` every 50 ms until it holds or the time is up.
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

// Output of a command line run through the shell ("" when it fails).
std::string command_output(const std::string& command);

// A fresh folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One run of the shell. Its own process group, so the web view's helper processes end with it.
class ShellProcess {
 public:
  // `environment`: variables to set (a value of nullopt removes the variable).
  ShellProcess(std::vector<std::string> argv, const std::map<std::string, std::optional<std::string>>& environment,
               const fs::path& output_dir);

  ~ShellProcess() { stop(); }
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::string out() const { return read_text(stdout_path_); }
  std::string err() const { return read_text(stderr_path_); }
  std::vector<std::string> out_lines() const { return lines_of(out()); }

  bool has_line(const std::string& line) const;
  bool wait_for_line(const std::string& line, std::chrono::milliseconds timeout = 30s) const;
  std::size_t count_lines_starting(const std::string& prefix) const;

  // The exit code, or nullopt if it did not end in time (it is then killed).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 30s);

  void stop();

 private:
  // The web view's helper processes leave with their parent; any left over go now.
  void reap_group() const;

  fs::path stdout_path_;
  fs::path stderr_path_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

// Environment that keeps every per-user folder of a run inside `home`.
std::map<std::string, std::optional<std::string>> private_folders(const fs::path& home);

std::string self_executable();

// The shell with the fixture pages, started on `page`. `settings`: deployment settings of that
// run in place of the compiled-in ones, as "name=value" (see run_probe_shell).
std::vector<std::string> probe_command(const std::string& page, const std::vector<std::string>& settings = {});

// The web view's helper processes of a host (the web content and network processes), by the
// start of their program's name ("WebKitWebProcess"); the kernel keeps 15 characters of it.
std::vector<pid_t> helper_processes(pid_t host, const std::string& program);

std::string find_on_path(const std::string& name);

bool something_listens_on(int port);

// --- X11 ------------------------------------------------------------------------------------

struct XWindow {
  std::string id;  // "0x1a00003"
  std::string title;
  int width = 0;
  int height = 0;
  bool viewable = false;
};

// Top-level windows (children of the root) that belong to `pid`.
std::vector<XWindow> toplevel_windows(pid_t pid);

std::optional<XWindow> wait_for_window(pid_t pid, const std::string& title, std::chrono::milliseconds timeout = 30s);

// Asks the window to close the way a window manager's close button does (WM_DELETE_WINDOW).
bool request_close(const std::string& window_id);

// --- the shell with fixture pages -------------------------------------------------------------

// Deployment settings a probe run may take in place of the compiled-in ones, which a build
// fixes: "backend=<origin>" (the policy and the HTTP scope follow it), "update-endpoint=<url>",
// "update-key-file=<minisign public key file>".
void apply_probe_settings(HostConfig& config, const std::vector<std::string>& settings);

// The shell with the fixture pages of pages_dir(), started on `page`; returns the exit code.
int run_probe_shell(const std::string& page, const std::vector<std::string>& settings = {});

}  // namespace tillora::window_test
