// The shell's page-side services through the real bridge and web view, with probe pages: the
// file services within the scope, folders, refused services, window queries, the program rule
// with a stand-in "powershell" on the search path, spawned programs, the system opener (a
// stand-in "xdg-open" that only records), notifications, a dialog, the HTTP service, exit codes
// and the relaunch.
#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

#include "../unit/loopback.h"
#include "security/access_scopes.h"
#include "services/page_services.h"
#include "window_harness.h"

namespace tillora::window_test {
namespace {

// What one answer of http.fetch may cost the host at most, in multiples of the service's
// ceiling: the body, its text, the JSON written once (six bytes for a control byte) and the
// engine's copies of that on its way to the page.
constexpr long kFetchCostBound = 24;

using nlohmann::json;

void write_file(const fs::path& file, const std::string& text, bool executable = false) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  if (executable) fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The value logged as "<label> -> <json>", or nullopt.
std::optional<json> logged(const ShellProcess& app, const std::string& label) {
  const std::string prefix = label + " -> ";
  for (const auto& line : app.out_lines())
    if (line.starts_with(prefix)) return json::parse(line.substr(prefix.size()), nullptr, false);
  return std::nullopt;
}

// The rejection text logged as "<label> rejected <json text>", or nullopt.
std::optional<std::string> rejected(const ShellProcess& app, const std::string& label) {
  const std::string prefix = label + " rejected ";
  for (const auto& line : app.out_lines()) {
    if (!line.starts_with(prefix)) continue;
    auto value = json::parse(line.substr(prefix.size()), nullptr, false);
    return value.is_string() ? value.get<std::string>() : value.dump();
  }
  return std::nullopt;
}

// Stand-ins on the search path: "powershell" accepts only the two arguments of the
// installed-version query, prints a version and a warning, then echoes one line of its input;
// "xdg-open" records what it was asked to open.
struct FakePrograms {
  fs::path bin;
  fs::path opened;

  explicit FakePrograms(const fs::path& home) : bin(home / "bin"), opened(home / "opened.txt") {
    write_file(home / "query.txt", std::string(kInstalledVersionQuery));
    write_file(bin / "powershell",
               "#!/bin/sh\n"
               "[ \"$#\" -eq 2 ] && [ \"$1\" = \"-Command\" ] && [ \"$2\" = \"$(cat '" + (home / "query.txt").string() +
                   "')\" ] || { echo \"unexpected arguments: $*\" >&2; exit 3; }\n"
                   "echo 2.0.7\n"
                   "echo warn >&2\n"
                   "IFS= read -r line && echo \"echo: $line\"\n"
                   // Asked to linger: stays until it is told to end, and notes that it was.
                   "[ \"$line\" = linger ] && { trap \"echo ended >> '" + (home / "lingered.txt").string() +
                   "'; exit 0\" TERM; sleep 60 & wait $!; }\n"
                   "exit 0\n",
               true);
    write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.string() + "'\n", true);
  }

  std::map<std::string, std::optional<std::string>> environment(const fs::path& home) const {
    auto env = private_folders(home);
    const char* path = std::getenv("PATH");
    env["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
    return env;
  }
};

TEST(Services, FilesFoldersProgramsAndRequestsKeepToTheirScopes) {
  TempDir home;
  const fs::path app_data = home.path() / "data/com.tillora.app";
  const fs::path outside = home.path() / "outside";
  write_file(outside / "picture.png", "png text");
  write_file(outside / "secret.txt", "secret");
  fs::create_directories(app_data);
  fs::create_symlink(outside / "secret.txt", app_data / "link-out");
  FakePrograms programs(home.path());

  testing::HttpServer backend;
  testing::HttpServer other;
  std::atomic<int> other_requests{0};
  std::string echoed_note;
  backend.server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Probe", "1");
    res.set_content("hi", "text/plain");
  });
  backend.server.Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    echoed_note = req.get_header_value("X-Note");
    res.set_content(req.method + " " + req.body, "text/plain");
  });
  backend.server.Get("/away", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", other.url("/landed"));
  });
  other.server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++other_requests;
    res.set_content("landed", "text/plain");
  });
  backend.start();
  other.start();

  const std::string page = "services.html?backend=" + std::to_string(backend.port()) +
                           "&other=" + std::to_string(other.port());
  ShellProcess app(probe_command(page, {"backend=http://127.0.0.1:" + std::to_string(backend.port())}),
                   programs.environment(home.path()), home.path());

  // The dialog: closed the way a window manager's close button closes it.
  ASSERT_TRUE(app.wait_for_line("asking")) << app.out() << app.err();
  auto dialog = wait_for_window(app.pid(), "Probe question", 15s);
  ASSERT_TRUE(dialog) << "the question dialog did not show";
  EXPECT_TRUE(request_close(dialog->id));
  ASSERT_TRUE(app.wait_for_line("services probe done")) << app.out() << app.err();
  EXPECT_EQ(app.wait_exit(10s), 3) << "process.exit ends with the page's code";
  EXPECT_EQ(app.out().find("probe failed"), std::string::npos) << app.out();
  EXPECT_EQ(logged(app, "dialog.ask"), json(false)) << app.out();

  // Files.
  EXPECT_EQ(logged(app, "exists before"), json(false)) << app.out();
  EXPECT_EQ(logged(app, "createDir"), json(nullptr));
  EXPECT_EQ(logged(app, "exists after"), json(true));
  EXPECT_EQ(logged(app, "createDir again"), json(nullptr)) << "an existing folder is no error";
  EXPECT_EQ(rejected(app, "createDir parents missing"), "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_directory(app_data / "a/b/c"));
  EXPECT_EQ(logged(app, "readText"), json("h\u00e9llo"));
  EXPECT_EQ(logged(app, "readBytes"), json::parse("[0,255,10]"));
  EXPECT_TRUE(rejected(app, "bad bytes"));
  EXPECT_EQ(logged(app, "readDir"), json::parse(R"([{"name":"b.bin","isDirectory":false,"isFile":true},
                                                  {"name":"note.txt","isDirectory":false,"isFile":true}])"));
  EXPECT_EQ(logged(app, "absolute inside"), json(true));
  EXPECT_EQ(logged(app, "read picture outside"), json("png text"));
  for (const char* label : {"exists outside", "createDir outside", "write outside", "linked out",
                            "write picture outside", "read text outside"}) {
    auto text = rejected(app, label);
    ASSERT_TRUE(text) << label << "\n" << app.out();
    EXPECT_TRUE(text->starts_with("forbidden path: ")) << label << ": " << *text;
  }
  EXPECT_FALSE(fs::exists(home.path() / "data/escape"));
  EXPECT_FALSE(fs::exists(outside / "new.txt"));
  EXPECT_FALSE(fs::exists(outside / "new.png"));
  EXPECT_TRUE(rejected(app, "relative without base"));
  EXPECT_TRUE(rejected(app, "unknown base"));

  // Folders end with the separator.
  EXPECT_EQ(logged(app, "path.appDataDir"), json(app_data.string() + "/"));
  EXPECT_EQ(logged(app, "path.appLocalDataDir"), json((home.path() / "state/com.tillora.app").string() + "/"));
  EXPECT_EQ(logged(app, "path.resourceDir"), json(fs::path(self_executable()).parent_path().string() + "/"));
  EXPECT_EQ(logged(app, "path.tempDir"), json(fs::temp_directory_path().string() + "/"));
  auto home_dir = logged(app, "path.homeDir");
  ASSERT_TRUE(home_dir && home_dir->is_string());
  EXPECT_TRUE(home_dir->get<std::string>().ends_with("/"));

  // Refused services.
  for (const auto& line : app.out_lines()) {
    if (!line.starts_with("refused ")) continue;
    const std::string name = line.substr(8, line.find(' ', 8) - 8);
    EXPECT_EQ(line, "refused " + name + " rejected \"" + name + " is not enabled\"");
  }
  EXPECT_EQ(app.count_lines_starting("refused "), 18U);

  // Window queries.
  EXPECT_EQ(logged(app, "window.innerSize"), json::parse(R"({"width":1200,"height":800})"));
  EXPECT_EQ(logged(app, "window.scaleFactor"), json(1.0));
  EXPECT_EQ(logged(app, "window.isMaximized"), json(false));
  EXPECT_EQ(logged(app, "window.isMinimized"), json(false));
  EXPECT_EQ(logged(app, "window.isFullscreen"), json(false));
  EXPECT_EQ(logged(app, "window.isVisible"), json(true));
  for (const char* name : {"outerSize", "innerPosition", "outerPosition"})
    EXPECT_EQ(logged(app, std::string("window.") + name + " kind"), json("object")) << name;
  EXPECT_EQ(logged(app, "window.isFocused kind"), json("boolean"));
  EXPECT_EQ(logged(app, "window.center kind"), json("object")) << "null";
  EXPECT_EQ(logged(app, "window.setFocus kind"), json("object"));

  // The one program rule.
  for (const char* name : {"cmd", "reg", "msiexec", "type"})
    EXPECT_EQ(rejected(app, std::string("run ") + name), "Scoped command " + std::string(name) + " not found");
  EXPECT_EQ(rejected(app, "run not a list"), "Scoped command powershell received arguments in an unexpected format");
  EXPECT_EQ(rejected(app, "run extra argument"), "Scoped command powershell received arguments in an unexpected format");
  EXPECT_EQ(logged(app, "run powershell"), json::parse(R"({"code":0,"stdout":"2.0.7\n","stderr":"warn\n"})"));

  // A spawned program: streamed output, its input, its end; and one that is killed.
  auto events = logged(app, "spawn events");
  ASSERT_TRUE(events && events->is_array()) << app.out();
  std::vector<json> stdout_lines, stderr_lines;
  for (const auto& e : *events) {
    if (e["event"] == "Stdout") stdout_lines.push_back(e["payload"]);
    if (e["event"] == "Stderr") stderr_lines.push_back(e["payload"]);
  }
  EXPECT_EQ(stdout_lines, (std::vector<json>{"2.0.7", "echo: hello"})) << events->dump();
  EXPECT_EQ(stderr_lines, (std::vector<json>{"warn"}));
  EXPECT_EQ(events->back(), json::parse(R"({"event":"Terminated","payload":{"code":0,"signal":null}})"));
  EXPECT_EQ(logged(app, "spawn pid kind"), json("number"));
  EXPECT_EQ(logged(app, "write"), json(nullptr));
  EXPECT_TRUE(rejected(app, "write after end")) << "an ended program takes no input";
  EXPECT_EQ(logged(app, "killed last"), json::parse(R"({"event":"Terminated","payload":{"code":null,"signal":9}})"));
  EXPECT_TRUE(rejected(app, "kill unknown")) << "only the page's own programs can be killed";
  EXPECT_EQ(rejected(app, "spawn refused"), "Scoped command sh not found");
  EXPECT_EQ(logged(app, "linger"), json(nullptr));
  EXPECT_EQ(read_text(home.path() / "lingered.txt"), "ended\n") << "a program still running ends with the application";

  // The opener: only what the open validator accepts reaches it, as one argument.
  EXPECT_EQ(logged(app, "open https"), json(nullptr));
  EXPECT_EQ(logged(app, "open mailto"), json(nullptr));
  EXPECT_EQ(app.count_lines_starting("open refused "), 4U);
  for (const auto& line : app.out_lines())
    if (line.starts_with("open refused ")) {
      EXPECT_NE(line.find(" rejected "), std::string::npos) << line;
    }
  EXPECT_TRUE(wait_until([&] { return lines_of(read_text(programs.opened)).size() == 2; }, 5s));
  EXPECT_EQ(lines_of(read_text(programs.opened)),
            (std::vector<std::string>{"https://example.test/help", "mailto:till@example.test"}));

  // A notification is reported on one line.
  EXPECT_EQ(logged(app, "notification"), json(nullptr));
  EXPECT_TRUE(app.has_line("Notification: Till: Ready fake line")) << app.out();

  // HTTP within the scope; a redirect out of it is answered as it stands.
  EXPECT_EQ(logged(app, "fetch"), json::parse(R"([200,"hi","1"])")) << app.out();
  EXPECT_EQ(logged(app, "fetch post"), json::parse(R"([200,"POST payload"])"));
  EXPECT_EQ(echoed_note, "n1");
  EXPECT_EQ(logged(app, "fetch redirect"), json::parse("[302,true]"));
  EXPECT_EQ(rejected(app, "fetch outside"), "url not allowed on the configured scope: " + other.url("/landed"));
  EXPECT_TRUE(rejected(app, "fetch header injection"));
  EXPECT_EQ(other_requests.load(), 0) << "nothing reached the host outside the scope";
}

TEST(Services, RelaunchStartsOneNewProcessAndAMissingProgramIsAnOrdinaryFailure) {
  TempDir home;
  auto env = private_folders(home.path());
  env["PATH"] = "/usr/bin:/bin";  // no powershell anywhere
  ShellProcess app(probe_command("process.html"), env, home.path());
  ASSERT_TRUE(app.wait_for_line("second run closing")) << app.out() << app.err();

  auto missing = rejected(app, "run without powershell");
  ASSERT_TRUE(missing) << app.out();
  EXPECT_NE(missing->find("powershell"), std::string::npos) << *missing;
  EXPECT_TRUE(app.has_line("relaunch asked twice")) << app.out();
  // Asked twice, started once: no third process comes.
  const auto runs = [&] { return std::ranges::count(app.out_lines(), std::string("second run")); };
  EXPECT_FALSE(wait_until([&] { return runs() > 1; }, 2s)) << app.out();
  // Ending the first process's group also ends the second if it is still closing.
  EXPECT_EQ(app.wait_exit(10s), 0) << "the first process ends with code 0 once the new one is started";
}


// A figure of /proc/<pid>/status in kB ("VmRSS", "VmHWM"); 0 when the process is gone.
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return 0;
}

// The largest of that figure among the host's web processes.
long web_process_kib(pid_t host, const std::string& field) {
  long most = 0;
  for (pid_t pid : helper_processes(host, "WebKitWebProces")) most = std::max(most, status_kib(pid, field));
  return most;
}

// An answer as large as http.fetch takes, of the byte that costs most to write as JSON, costs
// the host a small multiple of its size, not one copy per step of the way to the page.
TEST(Services, AnAnswerAtTheFetchCeilingCostsTheHostASmallMultipleOfIt) {
  testing::HttpServer backend;
  // The page goes on past /go and past /end when the test has read the figures it needs.
  std::mutex mutex;
  std::condition_variable changed;
  int stage = 0;
  auto advance = [&] {
    {
      std::lock_guard lock(mutex);
      ++stage;
    }
    changed.notify_all();
  };
  auto hold_until = [&](int reached) {
    return [&, reached](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return stage >= reached; });
      res.set_content("go", "text/plain");
    };
  };
  backend.server.Get("/go", hold_until(1));
  backend.server.Get("/end", hold_until(2));
  backend.server.Get("/ceiling", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(services::kMaxFetchAnswerBytes, '\x01'), "text/plain");
  });
  backend.start();

  TempDir home;
  const std::string origin = "http://127.0.0.1:" + std::to_string(backend.port());
  ShellProcess app(probe_command("fetch-memory.html?backend=" + std::to_string(backend.port()), {"backend=" + origin}),
                   private_folders(home.path()), home.path());
  ASSERT_TRUE(app.wait_for_line("fetch memory ready", 60s)) << app.out() << app.err();
  const long host_before = status_kib(app.pid(), "VmRSS");
  const long web_before = web_process_kib(app.pid(), "VmRSS");
  advance();
  ASSERT_TRUE(app.wait_for_line("fetch memory done", 120s)) << app.out() << app.err();
  const long host_peak = status_kib(app.pid(), "VmHWM");
  const long web_peak = web_process_kib(app.pid(), "VmHWM");
  advance();
  EXPECT_TRUE(app.has_line("fetched -> " + std::to_string(services::kMaxFetchAnswerBytes) + " true")) << app.out();

  const long ceiling_kib = static_cast<long>(services::kMaxFetchAnswerBytes / 1024);
  std::printf("[ fetch memory ] ceiling %ld kB; host %ld kB before, peak %ld kB; web process %ld kB before, peak %ld kB\n",
              ceiling_kib, host_before, host_peak, web_before, web_peak);
  EXPECT_LE(host_peak - host_before, kFetchCostBound * ceiling_kib)
      << "the host held " << host_peak - host_before << " kB more for a " << ceiling_kib << " kB answer";
}

}  // namespace
}  // namespace tillora::window_test
