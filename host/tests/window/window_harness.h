#pragma once
// Shared by the window tests: runs the real shell in a child process (the `tillora` executable,
// or this test program re-run with a table of fixture pages in place of the web build), reads
// what it writes, looks at its X11 windows and always ends it.
//
// Each window test program includes this header once: it defines main(), which also serves
// `<test program> --probe-shell <page>` as the shell with the fixture pages of pages/.
#include <arpa/inet.h>
#include <brotli/encode.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

#include "assets/asset_table.h"
#include "bridge/dispatcher.h"
#include "config/host_config.h"
#include "security/content_policy.h"
#include "shell/shell.h"

namespace tillora::window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const fs::path kPagesDir = fs::path(__FILE__).parent_path() / "pages";

inline std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Polls `ready` every 50 ms until it holds or the time is up.
inline bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ready();
}

// Output of a command line run through the shell ("" when it fails).
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// A fresh folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tillora-window-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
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
               const fs::path& output_dir)
      : stdout_path_(output_dir / "stdout.txt"), stderr_path_(output_dir / "stderr.txt") {
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      int out = open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      for (const auto& [name, value] : environment) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
      }
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);
  }

  ~ShellProcess() { stop(); }
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::string out() const { return read_text(stdout_path_); }
  std::string err() const { return read_text(stderr_path_); }
  std::vector<std::string> out_lines() const { return lines_of(out()); }

  bool has_line(const std::string& line) const {
    for (const auto& l : out_lines())
      if (l == line) return true;
    return false;
  }
  bool wait_for_line(const std::string& line, std::chrono::milliseconds timeout = 30s) const {
    return wait_until([&] { return has_line(line); }, timeout);
  }
  std::size_t count_lines_starting(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& l : out_lines()) n += l.starts_with(prefix);
    return n;
  }

  // The exit code, or nullopt if it did not end in time (it is then killed).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 30s) {
    if (exit_code_) return exit_code_;
    bool ended = wait_until(
        [&] {
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
          exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        },
        timeout);
    if (!ended) stop();
    reap_group();
    return ended ? exit_code_ : std::nullopt;
  }

  void stop() {
    if (pid_ <= 0) return;
    if (!exit_code_) {
      kill(-pid_, SIGKILL);
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) exit_code_ = 128 + SIGKILL;
    }
    reap_group();
  }

 private:
  // The web view's helper processes leave with their parent; any left over go now.
  void reap_group() {
    if (pid_ > 0) kill(-pid_, SIGKILL);
  }

  fs::path stdout_path_;
  fs::path stderr_path_;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

// Environment that keeps every per-user folder of a run inside `home`.
inline std::map<std::string, std::optional<std::string>> private_folders(const fs::path& home) {
  return {
      {"XDG_DATA_HOME", (home / "data").string()},   {"XDG_STATE_HOME", (home / "state").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()}, {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_RUNTIME_DIR", std::nullopt},
  };
}

inline std::string self_executable() { return fs::read_symlink("/proc/self/exe").string(); }

// The shell with the fixture pages, started on `page`. `settings`: deployment settings of that
// run in place of the compiled-in ones, as "name=value" (see run_probe_shell).
inline std::vector<std::string> probe_command(const std::string& page, const std::vector<std::string>& settings = {}) {
  std::vector<std::string> command{self_executable(), "--probe-shell", page};
  command.insert(command.end(), settings.begin(), settings.end());
  return command;
}

// The web view's helper processes of a host (the web content and network processes), by the
// start of their program's name ("WebKitWebProcess"); the kernel keeps 15 characters of it.
inline std::vector<pid_t> helper_processes(pid_t host, const std::string& program) {
  const std::string name_part = program.substr(0, 15);
  std::vector<pid_t> out;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::string stat = read_text(entry.path() / "stat");
    auto close_paren = stat.rfind(')');
    auto open_paren = stat.find('(');
    if (close_paren == std::string::npos || open_paren == std::string::npos) continue;
    std::string comm = stat.substr(open_paren + 1, close_paren - open_paren - 1);
    std::stringstream rest(stat.substr(close_paren + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == host && comm.starts_with(name_part)) out.push_back(std::stoi(name));
  }
  return out;
}

// The checkout this test program was built from.
inline const fs::path kRepoRoot = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();

inline std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    fs::path candidate = fs::path(dir) / name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

inline bool something_listens_on(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// --- X11 ------------------------------------------------------------------------------------

struct XWindow {
  std::string id;  // "0x1a00003"
  std::string title;
  int width = 0;
  int height = 0;
  bool viewable = false;
};

// Top-level windows (children of the root) that belong to `pid`.
inline std::vector<XWindow> toplevel_windows(pid_t pid) {
  std::vector<XWindow> out;
  static const std::regex child(R"re(^\s+(0x[0-9a-f]+) (?:"((?:[^"\\]|\\.)*)"|\(has no name\)))re");
  for (const auto& line : lines_of(command_output("xwininfo -root -children 2>/dev/null"))) {
    std::smatch m;
    if (!std::regex_search(line, m, child)) continue;
    const std::string id = m[1];
    std::string owner = command_output("xprop -id " + id + " _NET_WM_PID 2>/dev/null");
    if (owner.find("= " + std::to_string(pid)) == std::string::npos) continue;
    XWindow w{id, m[2]};
    std::string info = command_output("xwininfo -id " + id + " 2>/dev/null");
    std::smatch v;
    if (std::regex_search(info, v, std::regex(R"(Width: (\d+))"))) w.width = std::stoi(v[1]);
    if (std::regex_search(info, v, std::regex(R"(Height: (\d+))"))) w.height = std::stoi(v[1]);
    w.viewable = info.find("Map State: IsViewable") != std::string::npos;
    out.push_back(w);
  }
  return out;
}

inline std::optional<XWindow> wait_for_window(pid_t pid, const std::string& title, std::chrono::milliseconds timeout = 30s) {
  std::optional<XWindow> found;
  wait_until(
      [&] {
        for (const auto& w : toplevel_windows(pid))
          if (w.title == title && w.viewable) return (found = w).has_value();
        return false;
      },
      timeout);
  return found;
}

// Asks the window to close the way a window manager's close button does (WM_DELETE_WINDOW).
// Xlib is opened at run time (the tests link no X11 library, and its macros clash with the
// test framework), so the one event needed is laid out here as Xlib lays it out.
struct XClientMessage {
  int type;                   // ClientMessage = 33
  unsigned long serial;
  int send_event;
  void* display;
  unsigned long window;
  unsigned long message_type;
  int format;
  long data[5];
};
union XAnyEventBuffer {
  XClientMessage client;
  long pad[24];
};

inline bool request_close(const std::string& window_id) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return false;
  auto open_display = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  auto intern_atom = reinterpret_cast<unsigned long (*)(void*, const char*, int)>(dlsym(x11, "XInternAtom"));
  auto send_event = reinterpret_cast<int (*)(void*, unsigned long, int, long, XAnyEventBuffer*)>(dlsym(x11, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFlush"));
  auto close_display = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
  if (!open_display || !intern_atom || !send_event || !flush || !close_display) return false;
  void* display = open_display(nullptr);
  if (!display) return false;
  XAnyEventBuffer event{};
  event.client.type = 33;
  event.client.window = std::stoul(window_id, nullptr, 16);
  event.client.message_type = intern_atom(display, "WM_PROTOCOLS", 0);
  event.client.format = 32;
  event.client.data[0] = static_cast<long>(intern_atom(display, "WM_DELETE_WINDOW", 0));
  event.client.data[1] = 0;  // CurrentTime
  int sent = send_event(display, event.client.window, 0, 0, &event);
  flush(display);
  close_display(display);
  return sent != 0;
}

// --- the shell with fixture pages -------------------------------------------------------------

// The fixture pages as an embedded table, built the way the build step builds the real one:
// brotli-compressed files, and digests for the inline scripts a page lists (here: those whose
// text holds the marker /*listed*/).
class FixtureTable {
 public:
  explicit FixtureTable(const fs::path& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      std::string key = "/" + fs::relative(entry.path(), dir).generic_string();
      std::string text = read_text(entry.path());
      keys_.push_back(key);
      compressed_.push_back(compress(text));
      if (key.ends_with(".html")) {
        std::vector<std::string> digests;
        static const std::regex inline_script(R"(<script>([\s\S]*?)</script>)");
        for (std::sregex_iterator it(text.begin(), text.end(), inline_script), end; it != end; ++it) {
          std::string body = (*it)[1];
          if (body.find("/*listed*/") != std::string::npos) digests.push_back(digest(body));
        }
        if (!digests.empty()) page_digest_texts_.emplace_back(key, std::move(digests));
      }
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) assets_.push_back({keys_[i], compressed_[i]});
    for (auto& [key, texts] : page_digest_texts_) {
      auto& views = digest_views_.emplace_back();
      for (auto& t : texts) views.push_back(t);
    }
    for (std::size_t i = 0; i < page_digest_texts_.size(); ++i)
      pages_.push_back({page_digest_texts_[i].first, digest_views_[i]});
    table_ = {assets_, {}, pages_};
  }
  const EmbeddedAssetTable& table() const { return table_; }

 private:
  static std::vector<std::uint8_t> compress(const std::string& text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
  }
  static std::string digest(const std::string& text) {
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + b64 + "'";
  }

  std::vector<std::string> keys_;
  std::vector<std::vector<std::uint8_t>> compressed_;
  std::vector<std::pair<std::string, std::vector<std::string>>> page_digest_texts_;
  std::vector<std::vector<std::string_view>> digest_views_;
  std::vector<EmbeddedAsset> assets_;
  std::vector<PageDigests> pages_;
  EmbeddedAssetTable table_{};
};

// Deployment settings a probe run may take in place of the compiled-in ones, which a build
// fixes: "backend=<origin>" (the policy and the HTTP scope follow it), "update-endpoint=<url>",
// "update-key-file=<minisign public key file>".
inline void apply_probe_settings(HostConfig& config, const std::vector<std::string>& settings) {
  for (const auto& setting : settings) {
    const auto eq = setting.find('=');
    const std::string name = setting.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : setting.substr(eq + 1);
    if (name == "backend") config.deployment.backend_origin = value;
    else if (name == "update-endpoint") config.deployment.update_endpoint = value;
    else if (name == "update-key-file") config.deployment.update_public_key = read_text(value);
  }
  config.policy = configured_policy(config.app_scheme, {.maker = config.deployment.maker_origin,
                                                        .backend = config.deployment.backend_origin,
                                                        .storage = config.deployment.storage_origin});
}

inline int run_probe_shell(const std::string& page, const std::vector<std::string>& settings = {}) {
  static FixtureTable fixtures(kPagesDir);
  HostConfig config = build_host_config();
  config.assets = &fixtures.table();
  config.window.page = page;
  apply_probe_settings(config, settings);
  ShellBuilder shell;
  shell.invoke_handler(dispatch_invoke_once);
  report_fatal(shell.run(std::move(config)));
  return kFatalExitCode;
}

}  // namespace tillora::window_test

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--probe-shell")
    return tillora::window_test::run_probe_shell(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
