// Selling in the real window while "Sync Now" uploads a day's queue (2,000 sales, as after
// an outage): scans made during the upload go into the cart, and a code nothing took is
// replaced by the next scan, not added to.
#include "window_harness.h"

#include "inspector.h"
#include "road_harness.h"
#include "till_road.h"

namespace tillora::window_test {
namespace {

constexpr int kQueued = 2000;

// The first queued sale copied `count` times into the upload queue, each under an id of its own.
std::string queue_copies(int count) {
  return R"JS(
    const db = await new Promise((ok, fail) => {
      const open = indexedDB.open('tilloraDB')
      open.onsuccess = () => ok(open.result)
      open.onerror = () => fail(open.error)
    })
    const done = (request) => new Promise((ok, fail) => { request.onsuccess = () => ok(request.result); request.onerror = () => fail(request.error) })
    const [sale] = await done(db.transaction('offlineInvoices').objectStore('offlineInvoices').getAll())
    const tx = db.transaction('offlineInvoices', 'readwrite')
    for (let i = 0; i < )JS" + std::to_string(count) + R"JS(; i++) {
      const id = String(26000000000000 + i)
      tx.objectStore('offlineInvoices').put({ ...sale, uniqueID: id }, id)
    }
    await new Promise((ok, fail) => { tx.oncomplete = ok; tx.onerror = () => fail(tx.error) })
    db.close()
    return true
  )JS";
}

// The upload runs, and the product's cart line holds `qty` (the search field `search`).
std::string uploading_with(const Product& p, const std::string& qty, const std::string& search) {
  return std::string(kPageProbe) + "return probe.offlineSync.isSyncing && document.querySelector('#cartList .cart-line[data-sid=\"' + " +
         json(p.sid).dump() + " + '\"] .qty-input')?.value === " + json(qty).dump() +
         " && document.getElementById('productInput')?.value === " + json(search).dump();
}

TEST(SyncScanWindow, ScansDuringTheUploadOfADaysQueueGoIntoTheCart) {
  RoadWorld world;
  ASSERT_EQ(world.problem(), "");
  Road road("sync-scan");
  const auto products = plain_products(world.backend.world());
  ASSERT_GE(products.size(), 2U) << "the demo catalogue has too few plain products";
  const Product& sold = products[0];
  const Product& scanned = products[1];

  AppRun run(world.home.path(), "run", world.bus.address());
  ASSERT_TRUE(run.ready()) << "no window titled Tillora; " << run.describe();
  ASSERT_TRUE(cashier_opens_a_shift(road, run, world.backend));

  road.step("a cash sale with change, and the next scan closes \"Invoice Processed!\" into the next cart");
  const double total = expected_total({sold});
  ASSERT_TRUE(ring_up(road, run, {sold}, total, std::ceil(total) + 100));
  ASSERT_TRUE(press("Return"));
  ASSERT_TRUE(wait_for_alert(run, kInvoiceProcessedLook, 20s)) << road.screenshot(run);
  ASSERT_TRUE(scan(scanned.code));
  ASSERT_TRUE(page_holds(run, "return document.querySelectorAll('#cartList .cart-line').length === 1", 20s)) << road.screenshot(run);

  road.step("a day's queue of sales, then Alt+S: the upload runs behind its progress dialog");
  ASSERT_TRUE(run.page(queue_copies(kQueued)).is_boolean()) << "the queue could not be filled";
  ASSERT_TRUE(press("alt+s"));
  ASSERT_TRUE(page_holds(run, std::string(kPageProbe) + "return probe.offlineSync.isSyncing", 30s)) << road.screenshot(run);

  road.step("a scan during the upload is in the cart");
  ASSERT_TRUE(scan(scanned.code));
  EXPECT_TRUE(page_holds(run, uploading_with(scanned, "2", ""), 20s)) << run.page(std::string(kCartLines)).dump() << "; " << road.screenshot(run);

  road.step("a code nothing took, then a scan that is found: the next scan replaced the unknown code");
  ASSERT_TRUE(scan("99999999"));
  EXPECT_TRUE(page_holds(run, "return document.getElementById('productInput')?.value === '99999999'", 20s)) << road.screenshot(run);
  ASSERT_TRUE(scan(scanned.code));
  EXPECT_TRUE(page_holds(run, uploading_with(scanned, "3", ""), 20s)) << run.page(std::string(kCartLines)).dump() << "; " << road.screenshot(run);

  EXPECT_TRUE(sync_idle(run, 300s)) << "the upload did not end";
  ASSERT_TRUE(request_close(run.window->id));
  EXPECT_EQ(run.process->wait_exit(30s), 0) << run.describe();
}

}  // namespace
}  // namespace tillora::window_test
