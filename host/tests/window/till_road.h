#pragma once
// The sales screen as the window tests drive it: products picked from the back end's
// catalogue, scans, payment by keys, the dialogs read off the screen, and the records the
// back end holds. Include after road_harness.h.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>

namespace tillora::window_test {

// A product the tests sell: active, in stock, not expiring, without quantity tiers, so
// that one unit costs its selling price.
struct Product {
  std::string sid;
  std::string code;
  std::string brand;
  double price = 0;
  long stock = 0;
};

std::vector<Product> plain_products(const json& world, int store_id = 1);

// Money as the back end and the receipts carry it.
double money(const json& v);
bool same_money(double a, double b);

// Money as the till shows it: thousands separators, decimals only when there are any
// ("12,578", "877.50").
std::string money_text(double v);

// What the sale of these lines costs in the demo market: the sub total to a whole number,
// VAT 7.5 % of it rounded up, no service charge.
double expected_total(const std::vector<Product>& lines);

// The sales the back end holds for a store, oldest first.
json stored_sales(const SampleBackend& backend, int store_id = 1);

json payment_of(const json& sale);

// The sales screen's text: a click into the field the cashier types into next first, since
// the page may have lost the keyboard (a dialog's focused field went away).
std::string till_text(const AppRun& run);

bool shows(const std::string& text, const std::string& what);

// Waits for a dialog, read off the screen.
bool wait_for_dialog(const AppRun& run, const std::string& title, std::chrono::milliseconds timeout = 30s);

// Waits for one of the page's alert dialogs, told by its look.
bool wait_for_alert(const AppRun& run, const AlertLook& look, std::chrono::milliseconds timeout = 30s);

// Points of the sales screen and its dialogs, taken from their layouts.
inline constexpr Point kOpeningDialogLogout{469, 453};
inline constexpr Point kCashReceived{663, 227};
inline constexpr Point kInvoiceProcessedPrint{600, 560};
inline constexpr Point kInvoiceProcessedClose{831, 217};
inline constexpr Point kSynchronizedClose{831, 254};
inline constexpr Point kCashCounted{719, 317};
inline constexpr Point kShiftClosedPrint{553, 520};

// The number on the sync icon's badge of queued sales: 0 when the online icon shows no
// badge, -1 when the offline icon stands in its place. The icons' glyphs copy as nothing;
// the held-carts and sync icons copy as their shortcut labels, the badge after them.
int queued_badge(const std::string& text);

// The page's alert has ended: its layer has left the page once its fade-out ran (an alert
// replacing another keeps the layer), as a test for page_holds.
constexpr std::string_view kNoAlert = "return !document.querySelector('.swal2-container')";
// The toast of a scan refused because a dialog or an alert shows over the sales screen.
inline const std::string kScanRefusedShown =
    "return [...document.querySelectorAll('.ajs-message')].some((t) => t.textContent.trim() === "
    "'Scan not added: close this dialog first, then scan again')";

// Clicks an alert dialog's button until the dialog has left the page and the screen.
::testing::AssertionResult dismiss(Road& road, const AppRun& run, Point button, const AlertLook& look,
                                   const std::string& what);

// Clicks a dialog's button until the page holds no dialog and its title is gone from the
// page's text.
::testing::AssertionResult dismiss_text(Road& road, const AppRun& run, Point button, const std::string& title,
                                        const std::string& what);

// Whether the sales screen asks its user for an opening balance ("asked") or the page's own
// look-up found the user's open shift ("open"); "" when the page settled neither in time.
std::string shift_question(const AppRun& run, std::chrono::milliseconds timeout = 30s);

// Returns once the search field's Enters pressed so far have been looked up (the page takes
// them one after another).
bool search_enters_handled(const AppRun& run);

// The opening-balance dialog of a user without an open shift: the amount typed, Enter.
::testing::AssertionResult open_shift(Road& road, const AppRun& run, const std::string& amount);

// A till just registered, its opening-balance dialog up: the administrator logs out there,
// the cashier unlocks and opens the shift.
::testing::AssertionResult hand_over_to_the_cashier(Road& road, AppRun& run,
                                                    std::chrono::milliseconds dialog_timeout = 30s);

// A fresh device registered by the store administrator, then handed over to the cashier,
// who opens a shift. Returns on the sales screen.
::testing::AssertionResult cashier_opens_a_shift(Road& road, AppRun& run, SampleBackend& backend);

// The cart as the page holds it, as a script expression: each line's product and the text
// of its quantity box, in order.
constexpr std::string_view kCartLines =
    "[...document.querySelectorAll('#cartList .cart-line')].map((row) => row.dataset.sid + ' x ' + "
    "(row.querySelector('.qty-input')?.value ?? '')).join(', ')";

// A cart rung up and the payment dialog open with the cash typed into "Cash Received":
// the lines scanned into the search field (the last one typed as a search when
// `typed_search` is given), the total checked, Alt+P. Enter is the caller's.
::testing::AssertionResult ring_up(Road& road, const AppRun& run, const std::vector<Product>& lines, double total,
                                   double cash, const std::string& typed_search = "", bool check_lines = true);

}  // namespace tillora::window_test
