// A new till's road in the real executable with the real page, driven the way a person
// drives it: pointer clicks and key presses through the X server (xdotool), against the
// sample back end on the origin the build is configured for. What happened is read from the
// back end's request log, so the product carries no hook for the test.
#include "window_harness.h"

#include "road_harness.h"

namespace tillora::window_test {
namespace {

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
    ASSERT_TRUE(page_holds(run, std::string(kSelectTillShown), 60s)) << backend.summary();
    ASSERT_TRUE(act_until([&] { pointer.click(kFirstTillRegister); },
                          [&] { return !backend.calls("POST", "external/assign-till", after_login).empty(); }, 2s, 60s))
        << "clicking \"Register\" of the first till assigned none; requests:\n"
        << backend.summary() << run.describe();
    json assigned = backend.calls("POST", "external/assign-till", after_login).front();
    ASSERT_EQ(assigned.value("status", 0), 200) << backend.summary();
    EXPECT_EQ(assigned["body"]["userID"], 2) << "the till was not registered by the logged-in manager";
    // The registration downloads the catalogue; let it end before the window closes.
    ASSERT_TRUE(catalogue_loaded(run)) << backend.summary();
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
    // The users are loaded inside the start-up's run, which is under way until it has ended.
    ASSERT_TRUE(sync_idle(run, 60s)) << backend.summary(start);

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
    ASSERT_TRUE(sync_idle(run, 60s)) << backend.summary(start);
    EXPECT_TRUE(backend.calls("POST", "external/load-till", before_sync).empty()) << backend.summary(start);

    ASSERT_TRUE(request_close(run.window->id));
    EXPECT_EQ(run.process->wait_exit(30s), 0) << run.describe();
  }
}

}  // namespace
}  // namespace tillora::window_test
