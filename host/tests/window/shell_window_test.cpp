// The real executable: its window, its normal close and its failed start.
#include "window_harness.h"

namespace tillora::window_test {
namespace {

TEST(ShellWindow, OpensOneWindowOf1200By800TitledTillora) {
  TempDir home;
  ShellProcess app({tillora_exe()}, private_folders(home.path()), home.path());
  auto window = wait_for_window(app.pid(), "Tillora");
  ASSERT_TRUE(window) << "no viewable window titled Tillora; stderr:\n" << app.err();
  EXPECT_EQ(window->width, 1200);
  EXPECT_EQ(window->height, 800);

  std::size_t viewable = 0;
  for (const auto& w : toplevel_windows(app.pid())) viewable += w.viewable;
  EXPECT_EQ(viewable, 1U);
  // The web view keeps its data in the local application-data folder, nothing in the roaming one.
  EXPECT_TRUE(wait_until([&] { return fs::exists(home.path() / "state/com.tillora.app/data"); }, 10s));
}

// A screen of its own for one test: a private X server of the given size, and DISPLAY (of
// this process too, which the X tools read) pointing at it while the object lives.
class OwnScreen {
 public:
  OwnScreen(const fs::path& dir, const std::string& size) {
    const std::string xvfb = find_on_path("Xvfb");
    if (xvfb.empty()) return;
    fs::create_directories(dir);
    server_.emplace(std::vector<std::string>{xvfb, "-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp"},
                    std::map<std::string, std::optional<std::string>>{}, dir);
    std::string number;
    wait_until(
        [&] {
          number = server_->out();
          return number.find('\n') != std::string::npos;
        },
        30s);
    if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0]))) return;
    display_ = ":" + number.substr(0, number.find('\n'));
    if (const char* old = std::getenv("DISPLAY")) previous_ = old;
    setenv("DISPLAY", display_.c_str(), 1);
  }
  ~OwnScreen() {
    if (display_.empty()) return;
    if (previous_) setenv("DISPLAY", previous_->c_str(), 1);
    else unsetenv("DISPLAY");
  }
  const std::string& display() const { return display_; }

 private:
  std::optional<ShellProcess> server_;
  std::string display_;
  std::optional<std::string> previous_;
};

// A till screen of 1366 x 768 is lower than the window: the window opens fitted to it, so its
// bottom (the sales screen's buttons) is on the screen; its width, which fits, stays.
TEST(ShellWindow, OnAScreenLowerThanTheWindowItOpensFittedToTheScreen) {
  TempDir home;
  OwnScreen screen(home.path() / "screen", "1366x768");
  ASSERT_NE(screen.display(), "") << "no private X server (Xvfb) could be started";
  auto environment = private_folders(home.path());
  environment["DISPLAY"] = screen.display();
  ShellProcess app({tillora_exe()}, environment, home.path());
  auto window = wait_for_window(app.pid(), "Tillora");
  ASSERT_TRUE(window) << "no viewable window titled Tillora; stderr:\n" << app.err();
  EXPECT_EQ(window->width, 1200);
  EXPECT_EQ(window->height, 768);
  std::string info = command_output("xwininfo -id " + window->id + " 2>/dev/null");
  std::smatch y;
  ASSERT_TRUE(std::regex_search(info, y, std::regex(R"(Absolute upper-left Y:\s+(-?\d+))"))) << info;
  EXPECT_LE(std::stoi(y[1]) + window->height, 768) << info;
  EXPECT_GE(std::stoi(y[1]), 0) << info;
}

TEST(ShellWindow, ClosingTheWindowEndsTheProcessWithCodeZero) {
  TempDir home;
  ShellProcess app({tillora_exe()}, private_folders(home.path()), home.path());
  auto window = wait_for_window(app.pid(), "Tillora");
  ASSERT_TRUE(window) << app.err();
  ASSERT_TRUE(request_close(window->id));
  EXPECT_EQ(app.wait_exit(20s), 0) << app.err();
}

TEST(ShellWindow, APageWhoseWebProcessEndsIsLoadedAgain) {
  TempDir home;
  ShellProcess app(probe_command("reload.html"), private_folders(home.path()), home.path());
  const std::string loaded = "reload probe loaded";
  ASSERT_TRUE(app.wait_for_line(loaded, 60s)) << app.out() << app.err();
  for (std::size_t loads = 1; loads <= 2; ++loads) {
    auto web = helper_processes(app.pid(), "WebKitWebProcess");
    ASSERT_FALSE(web.empty()) << "no web process under the host";
    for (pid_t p : web) kill(p, SIGKILL);
    EXPECT_TRUE(wait_until([&] { return app.count_lines_starting(loaded) > loads; }, 30s))
        << "the page did not come back after its web process ended (" << loads << ")\n" << app.err();
  }
  EXPECT_NE(app.err().find("the page's web process ended (it crashed); loading the page again in 0 ms"), std::string::npos)
      << app.err();
  // A second end within the minute waits before loading again.
  EXPECT_NE(app.err().find("loading the page again in 1000 ms"), std::string::npos) << app.err();
}

TEST(ShellWindow, WithoutADisplayTheStartFailsWithCode101AndOneLine) {
  TempDir home;
  auto environment = private_folders(home.path());
  environment["DISPLAY"] = std::nullopt;
  environment["WAYLAND_DISPLAY"] = std::nullopt;
  ShellProcess app({tillora_exe()}, environment, home.path());
  EXPECT_EQ(app.wait_exit(20s), 101);

  auto lines = lines_of(app.err());
  ASSERT_EQ(lines.size(), 1U) << app.err();
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(src/main\.cpp:\d+:\d+: error while running tillora application: .+)")))
      << lines[0];
  for (const char* toolkit : {"gtk", "GTK", "Gtk", "WebKit", "webkit", "WebView"})
    EXPECT_EQ(lines[0].find(toolkit), std::string::npos) << lines[0];
  EXPECT_EQ(app.out(), "");
}

}  // namespace
}  // namespace tillora::window_test
