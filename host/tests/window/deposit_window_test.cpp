// A customer deposit in the real till whose answer never comes: the till dies (SIGKILL of
// the host and its web processes, as a power cut does) while the back end, which has stored
// the deposit, holds its answer back. The restarted till sends the deposit it kept again
// under its own uniqueID, the back end keeps it once, and the cashier is told which deposit
// went through.
#include "window_harness.h"

#include "road_harness.h"
#include "till_road.h"

namespace tillora::window_test {
namespace {

constexpr std::string_view kUpload = "invoices/syncOfflineInvoices";

// The deposits among the uploads the back end was sent.
json deposit_posts(const SampleBackend& backend) {
  json out = json::array();
  for (const auto& e : backend.calls("POST", std::string(kUpload), 0))
    if (e.contains("body") && e["body"].value("invID", 0) == 2) out.push_back(e);
  return out;
}

double balance_of(const SampleBackend& backend, int customer) {
  for (const auto& c : backend.world().value("customers", json::array()))
    if (c.value("id", 0) == customer) return money(c["balance"]);
  return std::nan("");
}

// A script test: the element `selector` takes the keyboard (asked again until it has it).
std::string focused(const std::string& selector) {
  return "document.querySelector('" + selector + "')?.focus()\n" + "return document.activeElement?.matches('" + selector + "')";
}

TEST(DepositWindow, ADepositKilledInFlightIsStoredOnceAndTheCashierIsTold) {
  RoadWorld world(/*keep_state=*/true);
  ASSERT_EQ(world.problem(), "");
  Road road("deposit-kill");
  const double before = balance_of(world.backend, 1);

  std::string id;
  {
    AppRun run(world.home.path(), "run1", world.bus.address());
    ASSERT_TRUE(run.ready()) << "no window titled Tillora; " << run.describe();
    ASSERT_TRUE(cashier_opens_a_shift(road, run, world.backend));

    road.step("Alt+D, the customer, 1,010 in cash, Enter; the back end stores it and holds the answer");
    ASSERT_FALSE(world.backend.post("faults", {{"path", kUpload}, {"kind", "holdAnswer"}}).is_null());
    give_page_the_keyboard(run);
    ASSERT_TRUE(press("alt+d"));
    ASSERT_TRUE(page_holds(run, focused("#depositModal .multiselect-search"), 30s)) << road.screenshot(run);
    ASSERT_TRUE(type_text("chidi"));
    ASSERT_TRUE(page_holds(run,
                           "return [...document.querySelectorAll('#depositModal .multiselect-option')]"
                           ".some((o) => o.textContent.includes('CHIDI NWOSU'))",
                           20s))
        << road.screenshot(run);
    ASSERT_TRUE(press("Return"));
    ASSERT_TRUE(page_holds(run, "return document.querySelector('#depositCashRcv')?.disabled === false", 20s)) << road.screenshot(run);
    ASSERT_TRUE(page_holds(run, focused("#depositCashRcv"), 10s)) << road.screenshot(run);
    ASSERT_TRUE(type_text("1010"));
    ASSERT_TRUE(page_holds(run, field_holds("#depositTotalReceived", "\u20a61,010"), 20s)) << road.screenshot(run);
    ASSERT_TRUE(press("Return"));
    json held;
    ASSERT_TRUE(wait_until([&] { return (held = world.backend.get("faults/held").value("held", json::array())).size() == 1; }, 30s))
        << "the deposit never reached the back end; " << world.backend.summary() << road.screenshot(run);
    id = held[0]["body"].value("uniqueID", "");
    ASSERT_NE(id, "");
    EXPECT_DOUBLE_EQ(balance_of(world.backend, 1), before + 1010) << "the back end has not stored the held deposit";

    road.step("the till killed before the answer: the host and its web processes at once");
    run.process->stop();
  }
  ASSERT_FALSE(world.backend.post("faults/clear", json::object()).is_null());

  {
    AppRun run(world.home.path(), "run2", world.bus.address());
    ASSERT_TRUE(run.ready()) << run.describe();
    road.step("the restarted till sends the kept deposit again at its start, and tells the cashier");
    ASSERT_TRUE(page_holds(run,
                           "return [...document.querySelectorAll('.swal2-popup')].some((p) => "
                           "p.textContent.includes(\"A kept deposit is on the customer's account: Chidi Nwosu: \\u20a61,010\"))",
                           120s))
        << "no word of the kept deposit; " << world.backend.summary() << road.screenshot(run);
    road.screenshot(run, "the kept deposit confirmed");

    road.step("the back end holds the deposit once, sent twice under one uniqueID");
    const json posts = deposit_posts(world.backend);
    ASSERT_EQ(posts.size(), 2U) << posts.dump(1);
    EXPECT_EQ(posts[0]["body"].value("uniqueID", ""), id);
    EXPECT_EQ(posts[1]["body"].value("uniqueID", ""), id);
    EXPECT_EQ(posts[1]["body"], posts[0]["body"]) << "the deposit went again other than as first built";
    EXPECT_TRUE(posts[1].value("repeat", false)) << posts[1].dump();
    EXPECT_EQ(world.backend.world().value("deposits", json::array()).size(), 1U);
    EXPECT_DOUBLE_EQ(balance_of(world.backend, 1), before + 1010);

    ASSERT_TRUE(request_close(run.window->id));
    EXPECT_EQ(run.process->wait_exit(30s), 0) << run.describe();
  }
}

}  // namespace
}  // namespace tillora::window_test
