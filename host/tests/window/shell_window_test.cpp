// The real executable: its window, its normal close and its failed start.
#include "window_harness.h"

namespace tillora::window_test {
namespace {

TEST(ShellWindow, OpensOneWindowOf1200By800TitledTillora) {
  TempDir home;
  ShellProcess app({TILLORA_EXE}, private_folders(home.path()), home.path());
  auto window = wait_for_window(app.pid(), "Tillora");
  ASSERT_TRUE(window) << "no viewable window titled Tillora; stderr:\n" << app.err();
  EXPECT_EQ(window->width, 1200);
  EXPECT_EQ(window->height, 800);

  std::size_t viewable = 0;
  for (const auto& w : toplevel_windows(app.pid())) viewable += w.viewable;
  EXPECT_EQ(viewable, 1u);
  // The web view keeps its data in the local application-data folder, nothing in the roaming one.
  EXPECT_TRUE(wait_until([&] { return fs::exists(home.path() / "state/com.tillora.app/data"); }, 10s));
}

TEST(ShellWindow, ClosingTheWindowEndsTheProcessWithCodeZero) {
  TempDir home;
  ShellProcess app({TILLORA_EXE}, private_folders(home.path()), home.path());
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
  ShellProcess app({TILLORA_EXE}, environment, home.path());
  EXPECT_EQ(app.wait_exit(20s), 101);

  auto lines = lines_of(app.err());
  ASSERT_EQ(lines.size(), 1u) << app.err();
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(src/main\.cpp:\d+:\d+: error while running tillora application: .+)")))
      << lines[0];
  for (const char* toolkit : {"gtk", "GTK", "Gtk", "WebKit", "webkit", "WebView"})
    EXPECT_EQ(lines[0].find(toolkit), std::string::npos) << lines[0];
  EXPECT_EQ(app.out(), "");
}

}  // namespace
}  // namespace tillora::window_test
