// An amount composed through GTK's own Unicode entry (Ctrl+Shift+U, the code, Space) in the
// real window: the input method's composition ends in the page's money field, which shows
// and counts what was composed; the closed shift stores it.
#include "window_harness.h"

#include "inspector.h"
#include "road_harness.h"
#include "till_road.h"

namespace tillora::window_test {
namespace {

// Counts the compositions that end in the page, so that the check knows the digits came
// through the input method and not as plain keys.
constexpr std::string_view kWatchCompositions = R"JS(
  window.__compositionsEnded = 0
  window.__fieldEvents = []
  document.addEventListener('compositionend', () => window.__compositionsEnded++, true)
  for (const type of ['compositionstart', 'compositionend', 'input', 'keydown'])
    document.addEventListener(type, (e) => window.__fieldEvents.push([type, e.key ?? '', !!e.isComposing, e.target?.value ?? '']), true)
  return true
)JS";

// The shifts this device closed, as the page stores them.
constexpr std::string_view kClosedShifts = R"JS(
  const db = await new Promise((ok, fail) => {
    const open = indexedDB.open('tilloraDB')
    open.onsuccess = () => ok(open.result)
    open.onerror = () => fail(open.error)
  })
  const all = await new Promise((ok, fail) => {
    const read = db.transaction('offlineBalance').objectStore('offlineBalance').getAll()
    read.onsuccess = () => ok(read.result)
    read.onerror = () => fail(read.error)
  })
  db.close()
  return all.filter((s) => s.isActive === 1).map((s) => s.tendered)
)JS";

// One character through GTK's Unicode entry: Ctrl+Shift+U, its code in hex, Space.
void compose_character(char c) {
  char hex[8];
  (void)std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(static_cast<unsigned char>(c)));
  press("ctrl+shift+u");
  type_text(hex, 150ms);
  press("space");
}

TEST(ComposedAmountWindow, CashCountedComposedThroughGtksUnicodeEntryIsWhatTheClosedShiftStores) {
  RoadWorld world;
  ASSERT_EQ(world.problem(), "");
  Road road("composed-amount");

  // GTK's own input method, whose Ctrl+Shift+U entry composes a character from its code.
  AppRun run(world.home.path(), "run", world.bus.address(), {{"GTK_IM_MODULE", "gtk-im-context-simple"}});
  ASSERT_TRUE(run.ready()) << "no window titled Tillora; " << run.describe();
  ASSERT_TRUE(cashier_opens_a_shift(road, run, world.backend));

  road.step("Alt+C opens the close-shift dialog with the keyboard in \"Total CASH Counted\"");
  ASSERT_TRUE(press("alt+c"));
  ASSERT_TRUE(page_holds(run, focus_in("#cashClosed"), 20s)) << road.screenshot(run);
  ASSERT_TRUE(run.page(std::string(kWatchCompositions)).is_boolean());

  road.step("5000 composed character by character through Ctrl+Shift+U");
  for (char c : std::string("5000")) compose_character(c);
  EXPECT_TRUE(page_holds(run, "return window.__compositionsEnded >= 4", 20s))
      << "the digits did not come through the input method; " << road.screenshot(run);
  ASSERT_TRUE(page_holds(run, field_holds("#cashClosed", "5,000"), 20s))
      << run.page("return [document.querySelector('#cashClosed')?.value, window.__fieldEvents]").dump() << "; "
      << road.screenshot(run);

  road.step("Enter sends the amounts: the closed shift stores the cash composed");
  ASSERT_TRUE(press("Return"));
  ASSERT_TRUE(wait_for_alert(run, kShiftClosedLook, 20s)) << road.screenshot(run);
  const json closed = run.page(std::string(kClosedShifts));
  ASSERT_TRUE(closed.is_array() && closed.size() == 1) << closed.dump();
  EXPECT_DOUBLE_EQ(money(closed[0]["Cash"]), 5000) << closed.dump();

  ASSERT_TRUE(request_close(run.window->id));
  EXPECT_EQ(run.process->wait_exit(30s), 0) << run.describe();
}

}  // namespace
}  // namespace tillora::window_test
