// The sales screen as the window tests drive it (till_road.h).
#include "window_harness.h"

#include "road_harness.h"

#include "till_road.h"

namespace tillora::window_test {

// Drives the sales screen as a cashier would, with clicks, scans and keys, and checks each step
// before the next, either on the text read off the screen or with a script run in the page.
// cashier_opens_a_shift registers the device, hands over to the cashier and ends in open_shift;
// ring_up needs the sales screen this leaves. The product, money and sales helpers work on JSON
// and numbers alone and give the tests what to sell and what to expect. Steps that can fail return
// an assertion result, and callers pass a failure on unchanged, so its message still tells where
// it arose.
std::vector<Product> plain_products(const json& world, int store_id) {
  std::vector<Product> out;
  const json rows = world["catalogues"].value(std::to_string(store_id), json::array());
  std::map<std::string, int> codes;
  // Counted in a pass of its own, because a shared code shows only once the whole catalogue has
  // been seen. Inactive rows count too, so a code used by one active and one inactive product
  // rules out both.
  for (const auto& r : rows) codes[r.value("productCode", "")]++;
  for (const auto& r : rows) {
    const std::string discounts = r.value("discounts", "");
    // Tiers arrive as text: the empty string and "[]" both mean there are none, anything else
    // drops the product.
    if (r.value("isActive", "") != "1" || (!discounts.empty() && discounts != "[]")) continue;
    if (!r.value("expiryDate", "").empty()) continue;
    if (codes[r.value("productCode", "")] != 1) continue;
    Product p{r.value("SID", ""), r.value("productCode", ""), r.value("brand", ""),
              std::stod(r.value("sellingPrice", "0")), std::stol(r.value("stockQty", "0"))};
    // Strictly more than 50 in stock, so a product with exactly 50 is left out.
    if (p.stock > 50 && p.price > 0) out.push_back(p);
  }
  return out;
}

// Takes a number or a text that starts with one, so 877.5 and "877.50" give the same. Null, other
// types and text that std::stod rejects come out as 0, which a caller can't tell from a real zero.
double money(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    try {
      return std::stod(v.get<std::string>());
    } catch (...) {
    }
  }
  return 0;
}

// Sums reached by different routes can differ in their last bits, so amounts less than half a cent
// apart count as equal.
bool same_money(double a, double b) { return std::fabs(a - b) < 0.005; }

// Rounds to whole cents first, so that a carry reaches the whole part: 12577.999 becomes 1257800
// cents and reads "12,578".
std::string money_text(double v) {
  const long cents = std::lround(v * 100);
  std::string whole = std::to_string(cents / 100), out;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes before a digit when the digits from there on make full groups of three: in
    // "12578" that is index 2, with three left. The test for i > 0 keeps "578" from starting with
    // a comma.
    if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
    out += whole[i];
  }
  if (cents % 100 == 0) return out;
  char decimals[8];
  (void)std::snprintf(decimals, sizeof decimals, ".%02ld", cents % 100);
  return out + decimals;
}

// The sum is rounded, not each price: 10.40 twice is 20.80, so 21; VAT is 1.575, rounded up to 2,
// and the total is 23. The 1e-9 taken off keeps a tax that is whole, but lies a hair above it in
// floating point, from being rounded up by one more.
double expected_total(const std::vector<Product>& lines) {
  double sub = 0;
  for (const auto& p : lines) sub += p.price;
  sub = std::round(sub);
  return sub + std::ceil(sub * 7.5 / 100 - 1e-9);
}

// The store id goes through money() because it may be a number or text. Sales in a status other
// than "processed" are left out, and the back end's order is kept.
json stored_sales(const SampleBackend& backend, int store_id) {
  json out = json::array();
  for (const auto& s : backend.world().value("sales", json::array()))
    if (money(s["storeID"]) == store_id && s.value("invStatus", "") == "processed") out.push_back(s);
  return out;
}

// Payment data may be an object or the same object as JSON text. Parsing runs without exceptions,
// so broken text, like a missing field, ends as an empty object and callers can look up keys in
// the result directly.
json payment_of(const json& sale) {
  json p = sale.value("paymentData", json());
  if (p.is_string()) p = json::parse(p.get<std::string>(), nullptr, false);
  return p.is_object() ? p : json::object();
}

std::string till_text(const AppRun& run) {
  give_page_the_keyboard(run);
  return page_text(run);
}

bool shows(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

bool wait_for_dialog(const AppRun& run, const std::string& title, std::chrono::milliseconds timeout) {
  return wait_until([&] { return shows(till_text(run), title); }, timeout);
}

bool wait_for_alert(const AppRun& run, const AlertLook& look, std::chrono::milliseconds timeout) {
  return wait_until([&] { return alert_shown(run, look); }, timeout);
}

// "Alt+A Alt+S 12" gives 12, and the labels with no digits after them give 0. Without the two
// labels in a row there is no match, hence -1.
int queued_badge(const std::string& text) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"(Alt\+A\s*Alt\+S\s*(\d*))"))) return -1;
  return m[1].length() > 0 ? std::stoi(m[1]) : 0;
}

::testing::AssertionResult dismiss(Road& road, const AppRun& run, Point button, const AlertLook& look,
                                   const std::string& what) {
  // The order matters: the page drops the alert first, and the screen is looked at last, after
  // frames_painted, as old pixels could still show the dialog.
  auto gone = [&] { return page_holds(run, std::string(kNoAlert), 10s) && frames_painted(run) && !alert_shown(run, look); };
  return road.click_until(run, button, gone, what, 500ms, 15s);
}

::testing::AssertionResult dismiss_text(Road& road, const AppRun& run, Point button, const std::string& title,
                                        const std::string& what) {
  // kNoAlert is a whole return statement without a semicolon, so the second condition can be
  // appended to it. The text is read with page_text, since till_text would click into the page
  // first.
  auto gone = [&] {
    return page_holds(run, std::string(kNoAlert) + " && !document.querySelector('.modal.show')", 10s) &&
           !shows(page_text(run), title);
  };
  return road.click_until(run, button, gone, what, 1s, 20s);
}

// The script answers null while the matter is open: no store or user yet, or no open shift found
// and no dialog visible yet. A dialog that is in the page but hidden does not count as asked.
std::string shift_question(const AppRun& run, std::chrono::milliseconds timeout) {
  json answer = page_value_when(run, std::string(kPageProbe) + R"JS(
    const dialog = document.querySelector('#openingBalanceModal, [role="dialog"][aria-label="Enter Opening Balance"]')
    if (dialog?.checkVisibility()) return 'asked'
    const auth = probe?.auth
    if (!auth?.getStoreD || !auth.getUser) return null
    return (await probe.tillPaymentSummary.hasOpenShift(auth.getStoreD.id, auth.getUser.id)) ? 'open' : null
  )JS", timeout);
  return answer.is_string() ? answer.get<std::string>() : "";
}

bool search_enters_handled(const AppRun& run) {
  // The awaited promise is the real test; the script can return its constant true only after it.
  return page_holds(run, std::string(kPageProbe) + "await probe.tillProducts.entersHandled(); return true");
}

::testing::AssertionResult open_shift(Road& road, const AppRun& run, const std::string& amount) {
  if (!wait_until([&] { give_page_the_keyboard(run); return shows(till_text(run), "Enter Opening Balance"); }, 30s))
    return ::testing::AssertionFailure() << "step \"" << road.current() << "\": no opening-balance dialog; "
                                         << road.screenshot(run);
  // Reading the screen clicks elsewhere, so the entry is clicked again before the amount is typed.
  Pointer(*run.origin).click(kOpeningBalanceEntry);
  type_text(amount);
  press("Return");
  if (!wait_until([&] { return !backdrop_shown(run); }, 10s))
    return ::testing::AssertionFailure() << "step \"" << road.current() << "\": Enter in the opening balance opened no shift; "
                                         << road.screenshot(run);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult hand_over_to_the_cashier(Road& road, AppRun& run,
                                                    std::chrono::milliseconds dialog_timeout) {
  road.step("the administrator logs out");
  // The logout button is clicked at a fixed point of this dialog, so the dialog must be up first.
  if (!wait_until([&] { return backdrop_shown(run); }, dialog_timeout))
    return ::testing::AssertionFailure() << "no opening-balance dialog; " << road.screenshot(run);
  auto out = road.click_until(run, kOpeningDialogLogout, [&] { return lock_screen_shown(run); },
                              "\"Logout\" of the opening-balance dialog");
  if (!out) return out;
  road.step("the cashier unlocks and opens the shift");
  auto unlocked = unlock(road, run, "cashier", "1234");
  if (!unlocked) return unlocked;
  return open_shift(road, run, "5000");
}

::testing::AssertionResult cashier_opens_a_shift(Road& road, AppRun& run, SampleBackend& backend) {
  auto registered = log_in_and_register(road, run, backend);
  if (!registered) return registered;
  return hand_over_to_the_cashier(road, run);
}

::testing::AssertionResult ring_up(Road& road, const AppRun& run, const std::vector<Product>& lines, double total,
                                   double cash, const std::string& typed_search, bool check_lines) {
  Pointer pointer(*run.origin);
  // A field left holding part of a lost scan would spoil the next code.
  const auto empty_field = [&] {
    act_until([&] { pointer.click(kTillSearchField); }, [&] { return page_holds(run, focus_in("#productInput"), 2s); }, 0ms,
              20s);
    // Selecting the content first clears a leftover of any length with one key.
    press("ctrl+a BackSpace");
    page_holds(run, field_holds("#productInput", ""), 10s);
  };
  empty_field();
  // The web view queues keys and clicks apart, so a click sent while a scan's keys are still
  // queued can overtake them and take the focus from the field: the rest of the scan is
  // lost. Before reading the screen (which clicks), the scan is taken: the cart has changed
  // and the field is empty again, which the scan's Enter brings about once every key
  // before it has arrived.
  const auto enter = [&](const std::function<void()>& keys) {
    // Read before the keys go out, or a quick scan would already be in it. The quantities are part
    // of the text, so a second scan of a product also shows as a change, from "x 1" to "x 2".
    const json cart_before = run.page("return " + std::string(kCartLines));
    keys();
    page_holds(run,
               "return " + std::string(kCartLines) + " !== " + cart_before.dump() +
                   " && document.querySelector('#productInput')?.value === ''",
               20s);
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool typed = !typed_search.empty() && i + 1 == lines.size();
    enter([&] {
      if (typed) {
        type_text(typed_search);
        // Enter looks up what the field holds: every typed key first.
        page_holds(run, field_holds("#productInput", typed_search), 10s);
        press("Return");
      } else {
        scan(lines[i].code);
      }
    });
    // Without line checks, scanned lines rest on the total below; a typed search is still checked.
    if (!check_lines && !typed) continue;
    const std::string brand = lower(lines[i].brand);
    // A scan typed while the screen was still settling can lose keys: the cashier scans again.
    const std::string in_cart = "return [...document.querySelectorAll('#cartList .cart-line .line-brand')].some((b) => "
                                "b.textContent.toLowerCase().includes(" + json(brand).dump() + "))";
    // The scan is repeated only when the brand is absent, because a second scan of a product
    // already in the cart would raise its quantity and spoil the total.
    if (!typed && !page_holds(run, in_cart, 2s)) {
      empty_field();
      enter([&] { scan(lines[i].code); });
    }
    if (!wait_until([&] { return shows(lower(till_text(run)), brand); }, 10s))
      return ::testing::AssertionFailure() << "step \"" << road.current() << "\": "
                                           << (typed ? "the typed search " + typed_search : "the scan of " + lines[i].code)
                                           << " put no \"" << lines[i].brand << "\" in the cart; " << road.screenshot(run);
    // Puts the keyboard back into the search field for the next scan or for Alt+P.
    pointer.click(kTillSearchField);
  }
  const std::string due = "Total: \u20a6" + money_text(total);
  if (!wait_until([&] { return shows(till_text(run), due); }, 10s))
    return ::testing::AssertionFailure() << "step \"" << road.current() << "\": the cart does not read \"" << due << "\"; "
                                         << road.screenshot(run) << "\n" << till_text(run);
  press("alt+p");
  // With a cart, the only dialog Alt+P opens is the payment's.
  if (!wait_until([&] { return backdrop_shown(run); }, 10s))
    return ::testing::AssertionFailure() << "step \"" << road.current() << "\": Alt+P opened no payment dialog; "
                                         << road.screenshot(run);
  // The amount goes in once the field has the keyboard, and again until the field holds it
  // whole (a key can still be lost on a busy machine). The field shows it with separators.
  const std::string amount = std::to_string(std::lround(cash));
  const std::string cash_field = "input[aria-label=\"Cash Received\"]";
  // Separators are stripped before comparing: a field showing "12,600" matches the typed 12600.
  // The amount is a whole number, as the cash was rounded above.
  const std::string holds_amount = "return document.querySelector(" + json(cash_field).dump() +
                                   ")?.value.replace(/[^0-9.]/g, '') === " + json(amount).dump();
  for (int pass = 0; pass < 3; ++pass) {
    if (!act_until([&] { pointer.click(kCashReceived); }, [&] { return page_holds(run, focus_in(cash_field), 2s); }, 0ms, 20s))
      continue;
    // What an earlier pass left is selected, so the new amount replaces it and is not added to it.
    press("ctrl+a");
    type_text(amount);
    if (page_holds(run, holds_amount, 5s)) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "step \"" << road.current() << R"(": "Cash Received" never held )" << amount
                                       << "; " << road.screenshot(run);
}

}  // namespace tillora::window_test
