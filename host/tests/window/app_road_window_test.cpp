// A new till's road in the real executable with the real page, driven the way a person
// drives it: pointer clicks and key presses through the X server (xdotool), against the
// sample back end on the origin the build is configured for. What happened is read from the
// back end's request log, so the product carries no hook for the test.
#include "window_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace tillora::window_test {
namespace {

using nlohmann::json;

// The port of the back-end origin the build is configured for (deployment.env), on loopback.
const int kBackendPort = [] {
  const std::string& origin = deployment_settings().backend_origin;
  const auto colon = origin.rfind(':');
  return colon == std::string::npos ? 80 : std::atoi(origin.c_str() + colon + 1);
}();

inline const fs::path kRepoRoot = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    fs::path candidate = fs::path(dir) / name;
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
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// The sample back end with the demo world, in memory only; its request log is what the
// page sent.
class SampleBackend {
 public:
  explicit SampleBackend(const fs::path& dir) {
    fs::create_directories(dir);
    if (something_listens_on(kBackendPort)) {
      problem_ = "port " + std::to_string(kBackendPort) +
                 " on 127.0.0.1 is taken by another program; the host is built for the back end there, so this "
                 "test needs it free";
      return;
    }
    const std::string node = find_on_path("node");
    if (node.empty()) {
      problem_ = "node is not on PATH";
      return;
    }
    process_.emplace(std::vector<std::string>{node, (kRepoRoot / "sample-backend/server.mjs").string(), "--port",
                                              std::to_string(kBackendPort), "--seed", "demo"},
                     std::map<std::string, std::optional<std::string>>{}, dir);
    bool up = wait_until(
        [&] {
          auto answer = client().Get("/__test/requests");
          return answer && answer->status == 200;
        },
        30s);
    if (!up) problem_ = "the sample back end did not start; its stderr:\n" + process_->err();
  }

  // Why the back end is not there, or "" when it is.
  const std::string& problem() const { return problem_; }

  json requests(long since = 0) const {
    auto answer = client().Get("/__test/requests?since=" + std::to_string(since));
    if (!answer || answer->status != 200) return json::array();
    return json::parse(answer->body, nullptr, false).value("entries", json::array());
  }

  // The newest entry of the log, 0 when it is empty.
  long last_seq() const {
    json entries = requests();
    return entries.empty() ? 0 : entries.back().value("seq", 0L);
  }

  // Requests to `endpoint` after `since` (method "" for any).
  json calls(const std::string& method, const std::string& endpoint, long since) const {
    json out = json::array();
    for (const auto& e : requests(since))
      if (e.value("endpoint", "") == endpoint && (method.empty() || e.value("method", "") == method)) out.push_back(e);
    return out;
  }

  std::optional<json> wait_for_call(const std::string& method, const std::string& endpoint, long since,
                                    std::chrono::milliseconds timeout) const {
    std::optional<json> found;
    wait_until(
        [&] {
          json matches = calls(method, endpoint, since);
          if (matches.empty()) return false;
          found = matches.front();
          return true;
        },
        timeout);
    return found;
  }

  // Waits until the page has sent nothing but the online probe for `quiet`: the work a step
  // started (a product download, a synchronisation run) has ended.
  bool wait_quiet(std::chrono::milliseconds quiet = 1500ms, std::chrono::milliseconds timeout = 60s) const {
    long seen = -1;
    auto changed = std::chrono::steady_clock::now();
    return wait_until(
        [&] {
          long newest = 0;
          for (const auto& e : requests())
            if (e.value("endpoint", "") != "") newest = e.value("seq", 0L);
          auto now = std::chrono::steady_clock::now();
          if (newest != seen) {
            seen = newest;
            changed = now;
          }
          return now - changed >= quiet;
        },
        timeout);
  }

  // Every call of the log in one line each, for failure messages.
  std::string summary(long since = 0) const {
    std::string out;
    for (const auto& e : requests(since))
      out += std::to_string(e.value("seq", 0L)) + " " + e.value("method", "") + " /" + e.value("endpoint", "") + " " +
             e.value("status", json()).dump() + "\n";
    return out;
  }

 private:
  static httplib::Client client() {
    httplib::Client c("127.0.0.1", kBackendPort);
    c.set_connection_timeout(2);
    c.set_read_timeout(10);
    return c;
  }

  std::optional<ShellProcess> process_;
  std::string problem_;
};

// A session bus of the test's own: the web view's accessibility and portal lookups find it,
// and it ends with the test (an autolaunched one would outlive every run).
class SessionBus {
 public:
  explicit SessionBus(const fs::path& dir) {
    fs::create_directories(dir);
    daemon_.emplace(std::vector<std::string>{find_on_path("dbus-daemon"), "--session", "--nofork", "--print-address=1"},
                    std::map<std::string, std::optional<std::string>>{}, dir);
    wait_until(
        [&] {
          auto lines = daemon_->out_lines();
          if (lines.empty() || lines.front().empty()) return false;
          address_ = lines.front();
          return true;
        },
        10s);
  }
  const std::string& address() const { return address_; }

 private:
  std::optional<ShellProcess> daemon_;
  std::string address_;
};

// --- input through the X server ------------------------------------------------------------

struct Origin {
  int x = 0;
  int y = 0;
};

std::optional<Origin> window_origin(const std::string& window_id) {
  std::string info = command_output("xwininfo -id " + window_id + " 2>/dev/null");
  std::smatch x, y;
  if (!std::regex_search(info, x, std::regex(R"(Absolute upper-left X:\s+(-?\d+))")) ||
      !std::regex_search(info, y, std::regex(R"(Absolute upper-left Y:\s+(-?\d+))")))
    return std::nullopt;
  return Origin{std::stoi(x[1]), std::stoi(y[1])};
}

bool xdotool(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Points on the page, in window coordinates of the 1200 by 800 window (a 50-pixel top bar,
// the screen centred below it), taken from the screens' layouts.
struct Point {
  int x;
  int y;
};
constexpr Point kLoginUsername{600, 450};       // the "Username:" field of the login card
constexpr Point kFirstTillRegister{763, 452};   // "Register" of the first till (TM-001) in "Select Till"
constexpr Point kLockScreenSyncButton{946, 101};  // the synchronise button beside "Select User"

class Pointer {
 public:
  explicit Pointer(Origin origin) : origin_(origin) {}
  bool click(Point p) const {
    // No --sync: it waits for a motion, and there is none when the pointer is there already.
    return xdotool("mousemove " + std::to_string(origin_.x + p.x) + " " + std::to_string(origin_.y + p.y) +
                   " click 1");
  }

 private:
  Origin origin_;
};

bool type_text(const std::string& text) { return xdotool("type --delay 25 '" + text + "'"); }
bool press(const std::string& keys) { return xdotool("key " + keys); }

// --- one run of the real executable --------------------------------------------------------

struct AppRun {
  AppRun(const fs::path& home, const std::string& name, const std::string& bus) {
    fs::path output = home / name;
    fs::create_directories(output);
    auto environment = private_folders(home);
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus;
    process.emplace(std::vector<std::string>{TILLORA_EXE}, environment, output);
    window = wait_for_window(process->pid(), "Tillora", 60s);
    if (window) origin = window_origin(window->id);
  }

  std::string describe() const { return "stderr of the host:\n" + process->err() + "\nstdout:\n" + process->out(); }

  std::optional<ShellProcess> process;
  std::optional<XWindow> window;
  std::optional<Origin> origin;
};

// Polls until `done`, giving the input `act` again every `every` (a screen that is still
// being laid out may miss the first one).
bool act_until(const std::function<void()>& act, const std::function<bool()>& done, std::chrono::milliseconds every,
               std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    act();
    if (wait_until(done, every)) return true;
  }
  return false;
}

TEST(AppRoadWindow, ARegisteredTillRestartsOnTheLockScreen) {
  ASSERT_NE(find_on_path("xdotool"), "") << "xdotool is missing (scripts/install-deps.sh installs it)";
  TempDir home;
  SampleBackend backend(home.path() / "backend");
  ASSERT_EQ(backend.problem(), "");
  SessionBus bus(home.path() / "bus");
  ASSERT_NE(bus.address(), "") << "no session bus";

  // 1. A fresh device starts on Login; the demo store administrator logs in and registers
  //    the device as the first free till.
  {
    AppRun run(home.path(), "run1", bus.address());
    ASSERT_TRUE(run.window && run.origin) << "no window titled Tillora; " << run.describe();
    EXPECT_EQ(run.window->width, 1200);
    EXPECT_EQ(run.window->height, 800);
    // The page is running once it probes the back end.
    ASSERT_TRUE(wait_until([&] { return !backend.calls("GET", "", 0).empty(); }, 60s)) << run.describe();
    Pointer pointer(*run.origin);

    auto login = [&] {
      pointer.click(kLoginUsername);
      press("ctrl+a");
      type_text("manager");
      press("Tab ctrl+a");
      type_text("manager123");
      press("Return");
    };
    ASSERT_TRUE(act_until(login, [&] { return !backend.calls("POST", "external/login", 0).empty(); }, 2s, 60s))
        << "typing into the login card's fields sent no login; requests:\n"
        << backend.summary() << run.describe();
    json sent = backend.calls("POST", "external/login", 0).front();
    EXPECT_EQ(sent["body"].value("username", ""), "manager");
    // "preToken": the page had no till, which is what the login screen of a new device sends.
    EXPECT_EQ(sent["body"].value("requestType", ""), "preToken");
    EXPECT_EQ(sent.value("status", 0), 200);
    // A device without a store asks for no users before that.
    EXPECT_TRUE(backend.calls("GET", "external/load-users", 0).empty()) << backend.summary();

    const long after_login = sent.value("seq", 0L);
    // The login caches the store's and the users' pictures before "Select Till" shows.
    ASSERT_TRUE(backend.wait_quiet(1s)) << backend.summary();
    ASSERT_TRUE(act_until([&] { pointer.click(kFirstTillRegister); },
                          [&] { return !backend.calls("POST", "external/assign-till", after_login).empty(); }, 2s, 60s))
        << "clicking \"Register\" of the first till assigned none; requests:\n"
        << backend.summary() << run.describe();
    json assigned = backend.calls("POST", "external/assign-till", after_login).front();
    ASSERT_EQ(assigned.value("status", 0), 200) << backend.summary();
    EXPECT_EQ(assigned["body"]["userID"], 2) << "the till was not registered by the logged-in manager";
    // The registration downloads the catalogue; let it end before the window closes.
    ASSERT_TRUE(backend.wait_quiet()) << backend.summary();
    EXPECT_FALSE(backend.calls("GET", "stock/fetchAllStock", after_login).empty()) << backend.summary();

    ASSERT_TRUE(request_close(run.window->id));
    EXPECT_EQ(run.process->wait_exit(30s), 0) << run.describe();
  }

  // 2. A restart opens the lock screen. The till and its store came back from the device's
  //    storage: the start-up synchronises them (its users reload keeps only cashiers and
  //    sales representatives, which ends the administrator's session). Nobody logs in, and
  //    the lock screen's own synchronise button answers with a run that refreshes no till,
  //    as nobody is logged in.
  {
    const long start = backend.last_seq();
    AppRun run(home.path(), "run2", bus.address());
    ASSERT_TRUE(run.window && run.origin) << run.describe();
    auto users = backend.wait_for_call("GET", "external/load-users", start, 60s);
    ASSERT_TRUE(users) << "the restarted till loaded no users; requests:\n" << backend.summary(start) << run.describe();
    EXPECT_EQ((*users)["query"].value("storeID", ""), "1");
    ASSERT_TRUE(backend.wait_quiet()) << backend.summary(start);

    json counted = backend.calls("GET", "stock/countUpdatedStock", start);
    ASSERT_FALSE(counted.empty()) << backend.summary(start);
    EXPECT_EQ(counted.front()["query"].value("appID", ""), "TM-001");
    EXPECT_TRUE(backend.calls("POST", "external/login", start).empty()) << backend.summary(start);

    const long before_sync = backend.last_seq();
    Pointer pointer(*run.origin);
    // The click is given again only while nothing came of it; the run it starts shows its
    // progress and then its "Synchronized!" dialog, which the window's close ends.
    ASSERT_TRUE(act_until([&] { pointer.click(kLockScreenSyncButton); },
                          [&] { return !backend.calls("GET", "external/load-users", before_sync).empty(); }, 3s, 30s))
        << "the lock screen's synchronise button did not answer; requests:\n"
        << backend.summary(start) << run.describe();
    ASSERT_TRUE(backend.wait_quiet()) << backend.summary(start);
    EXPECT_TRUE(backend.calls("POST", "external/load-till", before_sync).empty()) << backend.summary(start);

    ASSERT_TRUE(request_close(run.window->id));
    EXPECT_EQ(run.process->wait_exit(30s), 0) << run.describe();
  }
}

}  // namespace
}  // namespace tillora::window_test
