// A cashier's day in the real executable with the real page: registration, unlock, the
// opening balance, scans and a typed search, a cash sale and its printed receipt, two sales
// while the back end is down, a SIGKILL right after the last one, the restart on the same
// data, the upload of exactly those three sales, the shift's close and its printed report.
// Driven by keys through the X server as a keyboard and a keyboard-wedge scanner give them;
// each step is named in a failure, with a screenshot of the window where pointer input
// found nothing to act on.
#include "window_harness.h"

#include "road_harness.h"
#include "till_road.h"

namespace tillora::window_test {
namespace {

struct Sold {
  std::vector<Product> lines;
  double total = 0;
  double cash = 0;
  std::string id;  // from its receipt, when it printed
};

// One cash sale by keys: the lines scanned (the last typed as a search when asked), Alt+P,
// the cash amount, Enter; true once "Invoice Processed!" shows.
::testing::AssertionResult sell(Road& road, const AppRun& run, Sold& sale, const std::string& typed_search = "") {
  auto rung = ring_up(road, run, sale.lines, sale.total, sale.cash, typed_search);
  if (!rung) return rung;
  press("Return");
  if (!wait_for_alert(run, kInvoiceProcessedLook, 20s))
    return ::testing::AssertionFailure() << "step \"" << road.current() << R"(": the cash and Enter gave no "Invoice Processed!"; )"
                                         << road.screenshot(run);
  return ::testing::AssertionSuccess();
}

// The receipt of a sale: its text and QR code name the same record.
::testing::AssertionResult read_receipt(Road& road, const fs::path& pdf, Sold& sale) {
  const std::string text = pdf_text(pdf);
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"(P A I D \| INV-(\d+))")))
    return ::testing::AssertionFailure() << "step \"" << road.current() << "\": the receipt has no \"P A I D | INV-\" line:\n" << text;
  sale.id = m[1];
  if (!shows(text, money_text(sale.total)))
    return ::testing::AssertionFailure() << "the receipt does not show the total " << money_text(sale.total) << ":\n" << text;
  for (const auto& p : sale.lines)
    if (!shows(lower(text), lower(p.brand).substr(0, 12)))
      return ::testing::AssertionFailure() << "the receipt does not name " << p.brand << ":\n" << text;
  auto codes = pdf_qr_codes(pdf);
  if (codes.size() != 1 || codes.front() != sale.id)
    return ::testing::AssertionFailure() << "the receipt's QR code reads [" << (codes.empty() ? "" : codes.front())
                                         << "] (" << codes.size() << " codes), not " << sale.id;
  return ::testing::AssertionSuccess();
}

TEST(CashierDayWindow, SalesSurviveAnOutageAndACrashAndTheShiftCloses) {
  ASSERT_NE(find_on_path("xdotool"), "") << "xdotool is missing (scripts/install-deps.sh installs it)";
  ASSERT_NE(find_on_path("zbarimg"), "") << "zbarimg is missing (scripts/install-deps.sh installs zbar-tools)";
  auto [pdf_dir, pdf_problem] = pdf_queue_dir();
  if (pdf_dir.empty()) GTEST_SKIP() << pdf_problem;
  ASSERT_TRUE(test_gtk_ready()) << "no display for the test's own screenshots and clipboard";
  TempDir home;
  SampleBackend backend(home.path() / "backend", /*keep_state=*/true);
  ASSERT_EQ(backend.problem(), "");
  SessionBus bus(home.path() / "bus");
  ASSERT_NE(bus.address(), "") << "no session bus";
  PrintedDocuments printed(pdf_dir);
  Road road("cashier-day");

  auto products = plain_products(backend.world());
  ASSERT_GE(products.size(), 6U) << "the demo catalogue has too few plain products";
  // The typed search: a product that its whole brand alone finds.
  const json catalogue = backend.world()["catalogues"]["1"];
  std::optional<Product> searched;
  for (std::size_t i = 6; i < products.size() && !searched; ++i) {
    const std::string needle = lower(products[i].brand);
    int hits = 0;
    for (const auto& r : catalogue)
      hits += lower(r.value("brand", "") + " " + r.value("productCode", "") + " " + r.value("description", "") + " " +
                    r.value("generics", ""))
                  .find(needle) != std::string::npos;
    if (hits == 1) searched = products[i];
  }
  ASSERT_TRUE(searched) << "no product of the catalogue is found by its brand alone";

  std::vector<Sold> sales(3);
  sales[0].lines = {products[0], products[1], products[2], *searched};
  sales[1].lines = {products[3]};
  sales[2].lines = {products[4], products[5]};
  for (std::size_t i = 0; i < sales.size(); ++i) {
    sales[i].total = expected_total(sales[i].lines);
    sales[i].cash = std::ceil(sales[i].total / 1000) * 1000 + 1000 * static_cast<double>(i + 1);
  }

  // Run 1: the device is registered by the store administrator, who logs out; the cashier
  // sells, the back end goes away, and the host is killed after the last sale.
  {
    AppRun run(home.path(), "run1", bus.address(), printing_environment());
    ASSERT_TRUE(run.ready()) << "no window titled Tillora; " << run.describe();
    ASSERT_TRUE(log_in_and_register(road, run, backend));
    road.step("the administrator logs out");
    ASSERT_TRUE(wait_until([&] { return backdrop_shown(run); }, 30s)) << "no opening-balance dialog; " << road.screenshot(run);
    ASSERT_TRUE(road.click_until(run, kOpeningDialogLogout, [&] { return lock_screen_shown(run); },
                                 "\"Logout\" of the opening-balance dialog"));

    road.step("the cashier unlocks on the lock screen");
    ASSERT_TRUE(unlock(road, run, "cashier", "1234"));

    road.step("a scan before any shift is refused by the opening balance's dialog, and reaches nothing behind it");
    // No click: the opening dialog has the keyboard. The scan is typed neither into its
    // entry nor into the search field or the cart, and Alt+P opens nothing over it.
    // The refusal's toast lasts 3 s, less than a loaded machine may take to ask the page, so
    // the page notes it as it comes.
    ASSERT_TRUE(page_holds(run, "const refused = () => {" + kScanRefusedShown + "}\n"
                                "new MutationObserver(() => { if (refused()) window.__scanRefused = true })"
                                ".observe(document.body, { childList: true, subtree: true })\nreturn true", 10s));
    EXPECT_TRUE(keys_seen(run, [&] { scan(products[0].code); }, products[0].code.substr(products[0].code.size() - 1)))
        << "the code's keys never reached the page; " << road.screenshot(run);
    EXPECT_TRUE(page_holds(run, "return window.__scanRefused === true", 10s)) << "no refusal of the scan; " << road.screenshot(run);
    EXPECT_TRUE(page_holds(run, field_holds("#openingBalanceInput", ""), 0ms)) << road.screenshot(run);
    EXPECT_TRUE(press_seen(run, "alt+p", "p")) << "Alt+P never reached the page";
    EXPECT_TRUE(frames_painted(run));
    // Its title still copies: a dialog opened over it would have made it inert. Read until the
    // read's own click has taken the keyboard off the entry: the web view queues clicks and
    // keys apart, so on a busy page the read's select-all can overtake that click and select
    // only the empty entry, which copies nothing.
    std::string dialog_text;
    EXPECT_TRUE(wait_until([&] { return shows(dialog_text = page_text(run), "Enter Opening Balance"); }, 20s))
        << "the page read:\n" << dialog_text << "\n" << road.screenshot(run);
    Pointer(*run.origin).click(kOpeningBalanceEntry);
    press("ctrl+a BackSpace");

    road.step("the opening balance");
    ASSERT_TRUE(open_shift(road, run, "5000"));
    {
      // Behind the dialog nothing took the code: the search field, which has the keyboard
      // again, holds none of it, so Enter there adds nothing to the cart.
      ASSERT_TRUE(page_holds(run, focus_in("#productInput"), 10s)) << road.screenshot(run);
      EXPECT_TRUE(page_holds(run, field_holds("#productInput", ""), 0ms)) << road.screenshot(run);
      // Once the page has seen the Enter and its look-up, if any, has ended.
      ASSERT_TRUE(press_seen(run, "Return", "Enter")) << "the Enter never reached the page";
      ASSERT_TRUE(search_enters_handled(run));
      // Read until a read copies the screen (as the opening dialog's title above).
      std::string text;
      EXPECT_TRUE(wait_until([&] { return shows(text = till_text(run), "Total: \u20a60"); }, 20s))
          << road.screenshot(run) << "\n" << text;
    }

    road.step("three scans and one typed search, Alt+P, cash, Enter");
    ASSERT_TRUE(sell(road, run, sales[0], lower(searched->brand)));
    ASSERT_TRUE(dismiss(road, run, kInvoiceProcessedPrint, kInvoiceProcessedLook, "\"Print\""));
    road.step("the receipt");
    auto receipt = printed.next(30s);
    ASSERT_TRUE(receipt) << "no receipt was printed; " << road.screenshot(run) << "\n" << run.describe();
    ASSERT_TRUE(read_receipt(road, *receipt, sales[0]));

    road.step("the first sale goes up with Alt+S");
    long before_sync = backend.last_seq();
    press("alt+s");
    auto upload = backend.wait_for_call("POST", "invoices/syncOfflineInvoices", before_sync, 30s);
    ASSERT_TRUE(upload) << "Alt+S sent no sale; requests:\n" << backend.summary(before_sync) << road.screenshot(run);
    EXPECT_EQ((*upload)["body"].value("uniqueID", ""), sales[0].id);
    ASSERT_TRUE(wait_for_dialog(run, "Synchronized!", 30s)) << road.screenshot(run);
    road.step("\"Synchronized!\" closes with Escape");
    press("Escape");
    ASSERT_TRUE(wait_until([&] { return !shows(page_text(run), "Synchronized!"); }, 10s))
        << "Escape left \"Synchronized!\" open; " << road.screenshot(run);
    EXPECT_TRUE(wait_until([&] { return queued_badge(till_text(run)) == 0; }, 30s))
        << "the badge of queued sales did not go to 0; " << road.screenshot(run);
    EXPECT_EQ(stored_sales(backend).size(), 1U);

    road.step("the back end stopped: two more sales are queued");
    backend.stop();
    ASSERT_TRUE(sell(road, run, sales[1]));
    ASSERT_TRUE(dismiss(road, run, kInvoiceProcessedPrint, kInvoiceProcessedLook, "\"Print\""));
    auto second = printed.next(30s);
    ASSERT_TRUE(second) << "no receipt for the second sale; " << road.screenshot(run);
    ASSERT_TRUE(read_receipt(road, *second, sales[1]));
    ASSERT_TRUE(sell(road, run, sales[2]));
    // While the page still counts itself online its badge shows the queue (2); once it has
    // noticed the outage the offline icon stands there (-1).
    int badge = 0;
    EXPECT_TRUE(wait_until([&] { badge = queued_badge(till_text(run)); return badge == 2 || badge == -1; }, 30s))
        << "the badge reads " << badge << "; " << road.screenshot(run);

    road.step("the host killed right after the second \"Invoice Processed!\"");
    run.process->stop();
  }

  // Run 2: the same data folders.
  {
    AppRun run(home.path(), "run2", bus.address(), printing_environment());
    ASSERT_TRUE(run.ready()) << run.describe();
    // The logged-in cashier comes back from the device's storage with the till: the page
    // opens on the sales screen, or on the lock screen when the session had ended.
    road.step("the restarted till opens on the same data");
    std::string first;
    ASSERT_TRUE(wait_until([&] { first = page_text(run); return shows(first, "SALES POINT") || shows(first, "Select User"); }, 60s))
        << road.screenshot(run);
    if (shows(first, "Select User")) {
      ASSERT_TRUE(unlock(road, run, "cashier", "1234"));
    }
    std::string screen;
    EXPECT_TRUE(wait_until([&] { return shows(screen = till_text(run), "Grace Eze"); }, 20s))
        << "the page read:\n" << screen << "\n" << road.screenshot(run);
    EXPECT_EQ(shift_question(run), "open") << "the open shift was lost; " << road.screenshot(run);

    road.step("the back end started: the badge shows the two queued sales");
    ASSERT_TRUE(backend.start()) << backend.problem();
    int badge = -1;
    ASSERT_TRUE(wait_until([&] { return (badge = queued_badge(till_text(run))) >= 0; }, 90s))
        << "the sync icon never came back online; " << road.screenshot(run);
    // Whatever went up on its own since the back end came back is off the badge. The page may
    // be between an answer and its badge, so the two must agree within a few seconds; a lost
    // sale never lets them. A started server's log begins empty, so its whole log counts.
    std::set<std::string> gone_up;
    auto badge_and_uploads_agree = [&] {
      gone_up.clear();
      for (const auto& e : backend.calls("POST", "invoices/syncOfflineInvoices", 0))
        if (e.value("status", 0) == 200) gone_up.insert(e["body"].value("uniqueID", ""));
      badge = queued_badge(till_text(run));
      return badge >= 0 && badge + static_cast<int>(gone_up.size()) == 2;
    };
    EXPECT_TRUE(wait_until(badge_and_uploads_agree, 10s))
        << "badge " << badge << ", uploaded " << gone_up.size() << "; " << road.screenshot(run);

    road.step("Alt+S uploads them");
    const long before_sync = backend.last_seq();
    // A press while the page's own upload still runs is skipped, so press again until it answers.
    ASSERT_TRUE(act_until([] { press("alt+s"); }, [&] { return shows(till_text(run), "Synchronized!"); }, 5s, 60s))
        << backend.summary(before_sync) << road.screenshot(run);
    ASSERT_TRUE(dismiss_text(road, run, kSynchronizedClose, "Synchronized!", "the close button of \"Synchronized!\""));
    EXPECT_TRUE(wait_until([&] { return queued_badge(till_text(run)) == 0; }, 30s))
        << "the badge of queued sales did not go to 0; " << road.screenshot(run);

    road.step("the back end holds exactly the three sales, each once");
    json stored = stored_sales(backend);
    ASSERT_EQ(stored.size(), 3U) << stored.dump(1);
    json shifts = backend.world().value("shifts", json::array());
    ASSERT_EQ(shifts.size(), 1U) << shifts.dump(1);
    const std::string shift_id = shifts[0].value("uniqueID", "");
    std::set<std::string> ids;
    for (std::size_t i = 0; i < sales.size(); ++i) {
      // Each sale was paid with its own cash amount, which names it at the back end.
      json s;
      for (const auto& candidate : stored)
        if (same_money(money(payment_of(candidate)["Cash"]["amount"]), sales[i].cash)) s = candidate;
      ASSERT_TRUE(s.is_object()) << "sale " << i + 1 << " (cash " << sales[i].cash << ") is not at the back end";
      ids.insert(s.value("uniqueID", ""));
      SCOPED_TRACE("sale " + std::to_string(i + 1) + ": " + s.dump());
      if (!sales[i].id.empty()) {
        EXPECT_EQ(s.value("uniqueID", ""), sales[i].id);
      }
      EXPECT_TRUE(same_money(money(s["totalDue"]), sales[i].total));
      EXPECT_TRUE(same_money(money(payment_of(s)["Cash"]["amount"]), sales[i].cash));
      EXPECT_TRUE(same_money(money(s["change"]), sales[i].cash - sales[i].total));
      EXPECT_EQ(s.value("tillSessionID", ""), shift_id);
      std::multiset<std::string> sold, kept;
      for (const auto& p : sales[i].lines) sold.insert(p.sid);
      for (const auto& l : s.value("cart", json::array()))
        kept.insert(l["SID"].is_string() ? l["SID"].get<std::string>() : l["SID"].dump());
      EXPECT_EQ(sold, kept);
    }
    EXPECT_EQ(ids.size(), 3U);
    for (const auto& e : backend.calls("POST", "invoices/syncOfflineInvoices", 0))
      EXPECT_FALSE(e.value("repeat", false)) << "a sale was sent again after the back end had it: " << e.dump();

    road.step("close shift");
    press("alt+c");
    std::string dialog;
    ASSERT_TRUE(wait_until([&] { Pointer(*run.origin).click(kCashCounted); return shows(dialog = till_text(run), "Confirm And Post Tender"); }, 10s))
        << road.screenshot(run);
    double cash = 0;
    for (const auto& s : sales) cash += s.cash;
    EXPECT_TRUE(shows(dialog, "Cash\t\u20a6" + money_text(cash))) << "the booked cash is not " << money_text(cash) << "\n"
                                                                  << dialog << road.screenshot(run);
    Pointer(*run.origin).click(kCashCounted);
    type_text(std::to_string(std::lround(cash)));
    press("Return");
    ASSERT_TRUE(wait_for_alert(run, kShiftClosedLook, 20s)) << road.screenshot(run);
    ASSERT_TRUE(dismiss(road, run, kShiftClosedPrint, kShiftClosedLook, "\"Print\" of \"Shift Closed!\""));

    road.step("the shift report");
    auto report = printed.next(30s);
    ASSERT_TRUE(report) << "no shift report was printed; " << road.screenshot(run);
    const std::string text = pdf_text(*report);
    EXPECT_TRUE(shows(text, money_text(cash))) << text;

    road.step("logout to the lock screen");
    ASSERT_TRUE(wait_until([&] { return lock_screen_shown(run); }, 30s)) << road.screenshot(run);
    ASSERT_TRUE(request_close(run.window->id));
    EXPECT_EQ(run.process->wait_exit(30s), 0) << run.describe();
  }
}

}  // namespace
}  // namespace tillora::window_test
