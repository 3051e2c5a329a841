// The page bridge through the real shell and web view, with probe pages.
#include "window_harness.h"

namespace tillora::window_test {
namespace {

// One probe page's whole run, from start to exit. Members are destroyed in reverse order, so home
// must stay declared before app: the process object then goes before the folder its data lives in.
struct ProbeRun {
  TempDir home;
  std::unique_ptr<ShellProcess> app;
  // An empty value never equals 0, so a test that expects 0 also fails when there is no exit code.
  std::optional<int> exit_code;

  explicit ProbeRun(const std::string& page, const std::string& last_line) {
    app = std::make_unique<ShellProcess>(probe_command(page), private_folders(home.path()), home.path());
    // The result is dropped because gtest's fatal assertions cannot be used in a constructor; each
    // test checks for the line itself.
    app->wait_for_line(last_line);
    exit_code = app->wait_exit(10s);  // each probe ends with app_quit
  }
};

TEST(Bridge, CommandsServicesAndEventsMakeTheRoundTrip) {
  ProbeRun run("bridge.html", "bridge probe done");
  const ShellProcess& app = *run.app;
  ASSERT_TRUE(app.has_line("bridge probe done")) << app.out() << app.err();
  EXPECT_EQ(run.exit_code, 0) << "app_quit ends the process with code 0";

  // The expected path lies inside this run's temporary home, so a match also shows that the page
  // was given the private folders. The closing slash is part of the expected text.
  const std::string app_data = (run.home.path() / "data/com.tillora.app/").string();
  // Non-fatal checks, so that one run names every missing line.
  for (const std::string& expected : {
           std::string("app_ready -> true"),
           std::string("unknown rejected \"command App_ready not found\""),
           std::string("missing key rejected \"invalid args `message` for command `log_print_step`: "
                       "command log_print_step missing required key message\""),
           std::string("reserved members -> true"),
           std::string("cut x\uFFFD"),
           std::string("lone surrogate -> null"),
           std::string("app.name -> \"Tillora\""),
           std::string("app.version -> \"2.0.1\""),
           "path.appDataDir -> \"" + app_data + "\"",
           std::string("fs.copyFile rejected \"fs.copyFile is not enabled\""),
           std::string(R"(events -> [["probe-event","number",{"n":1}],["probe-event","number","two"]] once 1)"),
           std::string(R"(odd payload -> ["__proto__","t"] true true {"polluted":true})"),
           std::string(R"(relay -> {"htmlContent":"<p>receipt</p>","copies":2})"),
           std::string("host replaceable -> false"),
           std::string("key visible -> false"),
           std::string("toJSON saw -> []"),
           std::string("one-shot globals left -> 0"),
       })
    EXPECT_TRUE(app.has_line(expected)) << "missing: " << expected << "\n" << app.out();

  // Refused on the page side at once, without reaching the host.
  bool unencodable_rejected = false, bad_listen_rejected = false, bad_event_rejected = false;
  // Only the start of these lines is fixed, so they are matched by prefix; |= keeps a hit when
  // later lines do not match.
  for (const auto& line : app.out_lines()) {
    unencodable_rejected |= line.starts_with("unencodable rejected ");
    bad_listen_rejected |= line.starts_with("event.listen without handler rejected ");
    bad_event_rejected |= line.starts_with("bad event name rejected ");
  }
  EXPECT_TRUE(unencodable_rejected) << app.out();
  EXPECT_TRUE(bad_listen_rejected) << app.out();
  EXPECT_TRUE(bad_event_rejected) << app.out();
  // A page can report a failed probe and still reach its last line, so the output is searched for
  // that too.
  EXPECT_EQ(app.out().find("probe failed"), std::string::npos) << app.out();
}

TEST(Bridge, CallsWithoutTheKeyOrFromAFrameAreIgnored) {
  ProbeRun run("guard.html", "guard probe done");
  const ShellProcess& app = *run.app;
  ASSERT_TRUE(app.has_line("guard probe done")) << app.out() << app.err();
  EXPECT_TRUE(app.has_line("frame host -> undefined")) << app.out();
  // Finding no such text means something only because the assertion above showed that the page
  // reached its end.
  EXPECT_EQ(app.out().find("FORGED"), std::string::npos) << app.out();
  EXPECT_EQ(run.exit_code, 0);
}

TEST(Bridge, ThePagePolicyRunsOnlyListedInlineScriptsAndNoEvaluatedText) {
  ProbeRun run("csp.html", "Function -> blocked");
  const ShellProcess& app = *run.app;
  // The counterpart to the refusals below: a policy that blocked every script would fail here.
  EXPECT_TRUE(app.has_line("listed inline -> true")) << app.out() << app.err();
  EXPECT_TRUE(app.has_line("unlisted inline -> false")) << app.out();
  EXPECT_TRUE(app.has_line("handler attribute -> false")) << app.out();
  EXPECT_TRUE(app.has_line("eval -> blocked")) << app.out();
  EXPECT_TRUE(app.has_line("Function -> blocked")) << app.out();
}

TEST(Bridge, PageDataSurvivesARestartOfTheHost) {
  TempDir home;
  std::string token;
  {
    ShellProcess first(probe_command("storage.html"), private_folders(home.path()), home.path());
    // The token is not known beforehand, so the wait counts lines by their prefix.
    ASSERT_TRUE(wait_until([&] { return first.count_lines_starting("stored ") == 1; }, 30s)) << first.out() << first.err();
    // The first host must have ended before the second opens the same folders.
    EXPECT_EQ(first.wait_exit(10s), 0);
    // The prefix has seven characters, so "stored abc" leaves "abc" as the token.
    for (const auto& line : first.out_lines())
      if (line.starts_with("stored ")) token = line.substr(7);
  }
  ASSERT_FALSE(token.empty());
  EXPECT_TRUE(fs::exists(home.path() / "state/com.tillora.app/data")) << "the web view's data lives in the local folder";

  // The same page on the same home: what it reads back can only come from the first run's storage.
  ShellProcess second(probe_command("storage.html"), private_folders(home.path()), home.path());
  ASSERT_TRUE(second.wait_for_line("localstorage read " + token)) << second.out() << second.err();
  EXPECT_TRUE(second.has_line("indexeddb read " + token)) << second.out();
  EXPECT_EQ(second.wait_exit(10s), 0);
}

}  // namespace
}  // namespace tillora::window_test
