// Files, waits, child processes and ports of the window harness (window_harness.h).
#include "window_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>

namespace tillora::window_test {

// Starts child processes with their output sent to files and watches them by polling. ShellProcess
// puts its child into a process group of its own, so that wait_exit and stop can also end helpers
// the child started. Both record the exit code in exit_code_, because a process can be waited for
// only once. wait_until is the polling loop behind these waits, and the remaining functions look
// up processes, programs and ports.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// A closing newline adds no empty line, and empty text gives no lines. A last line without its
// newline is returned too, so a line still being written can show up in part.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // One last look after the deadline: a condition met during the final sleep still counts, and a
  // timeout of zero tests once.
  return ready();
}

// Only standard output is caught. A command that can't be started gives the same empty string as
// one that prints nothing.
std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// --- TempDir ---------------------------------------------------------------------------------

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tillora-window-XXXXXX").string();
  // mkdtemp writes the real name over the X's in place, so the pattern holds the folder's path
  // afterwards. On failure the path stays empty, and the destructor then removes nothing.
  path_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

// --- ShellProcess ----------------------------------------------------------------------------

ShellProcess::ShellProcess(std::vector<std::string> argv,
                           const std::map<std::string, std::optional<std::string>>& environment,
                           const fs::path& output_dir)
    : stdout_path_(output_dir / "stdout.txt"), stderr_path_(output_dir / "stderr.txt") {
  (void)std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // Set here and again in the parent: whichever runs first, the group exists before the parent
    // can signal it.
    setpgid(0, 0);
    int out = open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    // Done after the fork, so the test's own environment stays as it is. An entry without a value
    // removes the variable.
    for (const auto& [name, value] : environment) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // execv does not search PATH, so the first argument must be a path.
    execv(args[0], args.data());
    // Reached only when execv failed. _exit leaves out the exit handlers and stream buffers copied
    // from the test process.
    _exit(127);
  }
  if (pid_ > 0) setpgid(pid_, pid_);
}

bool ShellProcess::has_line(const std::string& line) const {
  return std::ranges::any_of(out_lines(), [&](const std::string& l) { return l == line; });
}

bool ShellProcess::wait_for_line(const std::string& line, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return has_line(line); }, timeout);
}

std::size_t ShellProcess::count_lines_starting(const std::string& prefix) const {
  std::size_t n = 0;
  for (const auto& l : out_lines()) n += l.starts_with(prefix);
  return n;
}

std::optional<int> ShellProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  bool ended = wait_until(
      [&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        // An end by signal becomes 128 plus its number, so SIGKILL, 9, reads as 137.
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      timeout);
  // On a timeout the caller gets no value, but stop() records 137, which a later call returns.
  if (!ended) stop();
  reap_group();
  return ended ? exit_code_ : std::nullopt;
}

void ShellProcess::stop() {
  // A failed fork leaves -1, and negating that would aim the signal at process 1; 0 would aim it
  // at the test's own group.
  if (pid_ <= 0) return;
  if (!exit_code_) {
    kill(-pid_, SIGKILL);
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) exit_code_ = 128 + SIGKILL;
  }
  reap_group();
}

// The group can outlive its first process, so helpers left behind are killed even after the child
// itself was waited for.
void ShellProcess::reap_group() const {
  if (pid_ > 0) kill(-pid_, SIGKILL);
}

// --- runs and their processes ----------------------------------------------------------------

std::map<std::string, std::optional<std::string>> private_folders(const fs::path& home) {
  return {
      {"XDG_DATA_HOME", (home / "data").string()},   {"XDG_STATE_HOME", (home / "state").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()}, {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_RUNTIME_DIR", std::nullopt},
  };
}

// An absolute path, as execv needs it.
std::string self_executable() { return fs::read_symlink("/proc/self/exe").string(); }

std::vector<std::string> probe_command(const std::string& page, const std::vector<std::string>& settings) {
  std::vector<std::string> command{self_executable(), "--probe-shell", page};
  command.insert(command.end(), settings.begin(), settings.end());
  return command;
}

std::vector<pid_t> helper_processes(pid_t host, const std::string& program) {
  // Linux keeps 15 characters of a process name, so a longer one such as WebKitNetworkProcess is
  // looked for as "WebKitNetworkPr".
  const std::string name_part = program.substr(0, 15);
  std::vector<pid_t> out;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::string stat = read_text(entry.path() / "stat");
    // The name may itself hold parentheses, so it ends at the last one: "42 (a) b) S 7" gives the
    // name "a) b", the state S and the parent 7. A process that ended since the listing reads as
    // empty text and is skipped.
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

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    fs::path candidate = fs::path(dir) / name;
    // Empty PATH entries are passed over, and the first executable match wins, as in a shell.
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

bool something_listens_on(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Tests by really connecting over the loopback address, so a listener sees a short connection
  // that sends nothing.
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace tillora::window_test
