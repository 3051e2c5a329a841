// A quantity typed by hand and a wedge scanner's burst in the real window: keys and clicks
// through the X server, the page's state read through the web view's inspector so that no
// check clicks and moves the keyboard away from where the cashier left it.
#include "window_harness.h"

#include "inspector.h"
#include "road_harness.h"
#include "till_road.h"

namespace tillora::window_test {
namespace {

// Compared whole with each trimmed toast, so it has to equal the page's wording for the zero
// counts below to mean anything.
constexpr std::string_view kStockToast = "The Quantity you entered is greater than the available stock!";

// The sales screen as the checks read it: the cart's lines (brand and the quantity box's
// text), the focused element, the search field's text and every toast shown since
// `watch_toasts` (a toast that faded out still counts).
constexpr std::string_view kScreenState = R"JS(
  const lines = [...document.querySelectorAll('#cartList .cart-line')].map((row) => ({
    brand: (row.querySelector('.line-brand')?.textContent ?? '').trim(),
    qty: row.querySelector('.qty-input')?.value ?? '',
  }))
  const active = document.activeElement
  return {
    lines,
    focus: active?.id || (active?.classList.contains('qty-input') ? 'qty:' + active.closest('.cart-line')?.dataset.sid : active?.tagName ?? ''),
    search: document.getElementById('productInput')?.value ?? null,
    toasts: (window.__toastsSeen ?? []).map((t) => (t.textContent ?? '').trim()),
  }
)JS";

// Starts with the toasts already in the document and then adds each new one. An added node can be
// a toast or contain some, so both it and its descendants are checked. The list keeps the elements
// themselves, whose text stays readable after the page removes them. The returned true tells the
// caller that the script ran.
constexpr std::string_view kWatchToasts = R"JS(
  window.__toastsSeen = [...document.querySelectorAll('.ajs-message')]
  new MutationObserver((changes) => {
    for (const change of changes)
      for (const node of change.addedNodes)
        if (node instanceof Element)
          for (const toast of [node, ...node.querySelectorAll('.ajs-message')])
            if (toast.matches('.ajs-message')) window.__toastsSeen.push(toast)
  }).observe(document.body, { childList: true, subtree: true })
  return true
)JS";

// One reading of the page. Lines of the same brand share one entry in qty, which is why the number
// of lines is kept separately.
struct Screen {
  std::map<std::string, std::string> qty;  // brand -> the quantity box's text
  std::size_t lines = 0;
  std::string focus;
  std::string search;
  std::vector<std::string> toasts;
};

// Reads the page of one run through its inspector. Each read is a separate evaluation that sends
// no key or click, so repeated polling does not take the focus from the element under test.
class Page {
 public:
  Page(fs::path dir, int port) : dir_(std::move(dir)), port_(port) {}

  // Gives null when the evaluation fails, and also when the code itself returns null. The last
  // error is kept through later successes, so it may belong to an earlier read than the one being
  // reported.
  json value(std::string_view code) {
    json answer = evaluate_in_page(dir_, port_, std::string(code));
    if (!answer.value("ok", false)) last_error_ = answer.value("error", answer.dump());
    return answer.value("ok", false) ? answer["value"] : json();
  }

  // A failed read gives an empty Screen with no lines, so a wait that asks for a line simply polls
  // again.
  Screen screen() {
    Screen s;
    json v = value(kScreenState);
    if (!v.is_object()) return s;
    // Keyed by the brand in lower case; qty_of looks it up the same way.
    for (const auto& line : v["lines"]) s.qty[lower(line.value("brand", ""))] = line.value("qty", "");
    s.lines = v["lines"].size();
    s.focus = v.value("focus", "");
    // A missing search field must not look like an empty one, or the checks for an emptied field
    // would pass without it.
    s.search = v["search"].is_string() ? v["search"].get<std::string>() : "(none)";
    for (const auto& t : v["toasts"]) s.toasts.push_back(t.get<std::string>());
    return s;
  }

  // A point of a line's element in window coordinates (the page fills the window), the
  // element scrolled into view first: its centre, or `from_right` pixels inside its right edge.
  std::optional<Point> point_in_line(const Product& p, const std::string& element, int from_right = 0) {
    // The sid and the selector are inserted as JSON strings, which are valid JavaScript literals.
    // With sid 12 and .qty-input the page looks for #cartList .cart-line[data-sid="12"]
    // .qty-input. For a box from x 100 to 140 the result is 120, or 136 with from_right 4.
    json v = value(R"JS(
      const box = document.querySelector('#cartList .cart-line[data-sid="' + )JS" + json(p.sid).dump() + R"JS( + '"] ' + )JS" +
                   json(element).dump() + R"JS()
      if (!box) return null
      box.scrollIntoView({ block: 'nearest' })
      const r = box.getBoundingClientRect()
      const fromRight = )JS" + std::to_string(from_right) + R"JS(
      return { x: Math.round(fromRight ? r.right - fromRight : r.x + r.width / 2), y: Math.round(r.y + r.height / 2) }
    )JS");
    // Reached when the line or its element is not there yet, or when the read failed.
    if (!v.is_object()) return std::nullopt;
    return Point{v["x"].get<int>(), v["y"].get<int>()};
  }
  std::optional<Point> quantity_box(const Product& p) { return point_in_line(p, ".qty-input"); }

  const std::string& last_error() const { return last_error_; }

 private:
  fs::path dir_;
  int port_;
  std::string last_error_;
};

std::string describe(const Screen& s) {
  std::string out = "cart:";
  for (const auto& [brand, qty] : s.qty) out += " [" + brand + " x " + qty + "]";
  out += "; focus: " + s.focus + "; search field: \"" + s.search + "\"; toasts:";
  for (const auto& t : s.toasts) out += " \"" + t + "\"";
  return out;
}

// The text for a missing line equals no quantity, so a comparison with a number fails and the
// message shows why.
std::string qty_of(const Screen& s, const Product& p) {
  auto it = s.qty.find(lower(p.brand));
  return it == s.qty.end() ? "(no line)" : it->second;
}

// One cart is carried through all the steps, so each expected line count builds on the step
// before: 1, 2 and 3 for the named products, then 4 to 9 for the rest, and still 9 after the
// payment dialog.
TEST(QuantityScanWindow, AScanAfterAHandTypedQuantityIsANewLineAndEnterGoesBackToTheSearchField) {
  ASSERT_NE(find_on_path("xdotool"), "") << "xdotool is missing (scripts/install-deps.sh installs it)";
  ASSERT_TRUE(test_gtk_ready()) << "no display for the test's own screenshots and clipboard";
  TempDir home;
  SampleBackend backend(home.path() / "backend");
  ASSERT_EQ(backend.problem(), "");
  SessionBus bus(home.path() / "bus");
  ASSERT_NE(bus.address(), "") << "no session bus";
  Road road("quantity-scan");

  auto products = plain_products(backend.world());
  // Brands told apart by the cart's text.
  ASSERT_GE(products.size(), 9U) << "the demo catalogue has too few plain products";
  // The three must differ in lower case, since a Screen finds a quantity by brand alone and equal
  // brands would hide each other.
  const Product first = products[0], second = products[1], third = products[2];
  ASSERT_EQ(std::set<std::string>({lower(first.brand), lower(second.brand), lower(third.brand)}).size(), 3U);

  // Declared after the back end and the bus, so it is destroyed before them.
  AppRun run(home.path(), "run", bus.address());
  ASSERT_TRUE(run.ready()) << "no window titled Tillora; " << run.describe();
  Page page(home.path(), run.inspector_port);
  Pointer pointer(*run.origin);

  ASSERT_TRUE(cashier_opens_a_shift(road, run, backend));

  // Both helpers below store their latest reading here, so the checks that follow a wait look at
  // the very screen that ended it.
  Screen s;
  // Waits until the screen read through the inspector holds `done`; the failure names the step.
  auto settles = [&](const std::function<bool(const Screen&)>& done, std::chrono::milliseconds timeout = 30s) {
    if (wait_until([&] { return done(s = page.screen()); }, timeout)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "step \"" << road.current() << "\": " << describe(s) << "; "
                                         << page.last_error() << "; " << road.screenshot(run);
  };
  // Clicks until the element the check names has the focus (a busy screen may miss a click).
  auto focus = [&](const std::function<std::optional<Point>()>& where, const std::string& focused) {
    // The point is asked for again at each click because a line can move as the cart changes;
    // without a point the click is skipped. The name compared is an element's id or "qty:" and the
    // line's sid, as kScreenState builds it.
    return act_until([&] { if (auto p = where()) pointer.click(*p); },
                     [&] { return (s = page.screen()).focus == focused; }, 3s, 30s);
  };

  road.step("the first product is scanned into the search field");
  ASSERT_TRUE(focus([] { return kTillSearchField; }, "productInput")) << describe(s) << "; " << road.screenshot(run);
  ASSERT_TRUE(scan(first.code));
  // The emptied search field is part of the condition because the line alone does not show that
  // the field is ready for the next input.
  ASSERT_TRUE(settles([&](const Screen& now) { return now.lines == 1 && qty_of(now, first) == "1" && now.search.empty(); }));
  // Installed before the first quantity is typed, so the toast counts below cover every later
  // step. A failed evaluation gives null, which is not a boolean.
  ASSERT_TRUE(page.value(kWatchToasts).is_boolean()) << page.last_error();

  road.step("the cashier clicks the first line's quantity box and types 2, no Enter");
  ASSERT_TRUE(focus([&] { return page.quantity_box(first); }, "qty:" + first.sid)) << describe(s) << "; " << road.screenshot(run);
  ASSERT_TRUE(type_text("2", 150ms));
  // The box held 1, so the typed digit has to replace it; a digit added beside it would read 12 or
  // 21 and the wait would run out.
  ASSERT_TRUE(settles([&](const Screen& now) { return qty_of(now, first) == "2"; }));

  road.step("the second product is scanned while the quantity box has the focus");
  // No click comes before this scan, so its keys arrive while the first line's quantity box still
  // has the focus.
  ASSERT_TRUE(scan(second.code));
  ASSERT_TRUE(settles([&](const Screen& now) { return now.lines == 2 && qty_of(now, second) == "1"; }));
  // Digits of the code left in the box would change this 2, and a code taken for a quantity could
  // exceed the stock and raise the toast counted below.
  EXPECT_EQ(qty_of(s, first), "2") << describe(s);
  EXPECT_EQ(s.search, "") << describe(s);
  EXPECT_EQ(std::count(s.toasts.begin(), s.toasts.end(), kStockToast), 0) << describe(s);

  road.step("the cashier types 3 into the second line's quantity box, then Enter");
  ASSERT_TRUE(focus([&] { return page.quantity_box(second); }, "qty:" + second.sid)) << describe(s) << "; " << road.screenshot(run);
  ASSERT_TRUE(type_text("3", 150ms));
  ASSERT_TRUE(settles([&](const Screen& now) { return qty_of(now, second) == "3"; }));
  ASSERT_TRUE(press("Return"));
  // The next scan depends on this focus, as nothing clicks the search field before it.
  ASSERT_TRUE(settles([&](const Screen& now) { return now.focus == "productInput"; }));

  road.step("the next scan, with no click, lands in the cart");
  ASSERT_TRUE(scan(third.code));
  ASSERT_TRUE(settles([&](const Screen& now) { return now.lines == 3 && qty_of(now, third) == "1"; }));
  // The earlier lines are read again to show that the third scan changed neither of them.
  EXPECT_EQ(qty_of(s, first), "2") << describe(s);
  EXPECT_EQ(qty_of(s, second), "3") << describe(s);
  EXPECT_EQ(std::count(s.toasts.begin(), s.toasts.end(), kStockToast), 0) << describe(s);

  road.step("a cart longer than its list: a click on the right half of a line's + adds one");
  // Product i makes line i + 1: the loop starts by waiting for 4 lines and ends with 9. Waiting
  // after each scan keeps two bursts from running together.
  for (std::size_t i = 3; i < 9; ++i) {
    ASSERT_TRUE(scan(products[i].code));
    ASSERT_TRUE(settles([&](const Screen& now) { return now.lines == i + 1 && now.search.empty(); }));
  }
  // The last one scanned, whose line may lie outside the visible part of the list; point_in_line
  // scrolls it into view before measuring.
  const Product& last = products[8];
  // Where the list's scroll bar would lie when it is drawn over the lines.
  auto plus = page.point_in_line(last, ".qty-plus", 4);
  ASSERT_TRUE(plus) << page.last_error();
  // Clicked once and not through a repeating helper, since a second click would take the quantity
  // from 1 past the expected 2.
  ASSERT_TRUE(pointer.click(*plus));
  EXPECT_TRUE(settles([&](const Screen& now) { return qty_of(now, last) == "2"; }, 10s));

  road.step("a 13-digit scan in the payment dialog is refused: \"Cash Received\" keeps what it had, no sale is made");
  const std::string cash_field = "input[aria-label=\"Cash Received\"]";
  ASSERT_TRUE(press("alt+p"));
  // The cash field must have the focus before the scan, or the keys would go elsewhere and the
  // check would prove nothing.
  ASSERT_TRUE(page_holds(run, focus_in(cash_field), 20s)) << describe(page.screen()) << "; " << road.screenshot(run);
  ASSERT_TRUE(scan("4006381333931"));
  // The refusal is waited for first because it shows that the page has handled the scan. The two
  // checks after it allow no waiting time, and before that point they could pass merely because
  // nothing had happened yet.
  EXPECT_TRUE(page_holds(run, kScanRefusedShown, 10s)) << "no refusal of the scan; " << road.screenshot(run);
  EXPECT_TRUE(page_holds(run, field_holds(cash_field, ""), 0ms)) << road.screenshot(run);
  EXPECT_TRUE(page_holds(run, std::string(kNoAlert), 0ms)) << "a sale was made from the scan; " << road.screenshot(run);
  // Nine lines mean that the scan neither added a product behind the dialog nor led to a sale that
  // emptied the cart.
  EXPECT_EQ(page.screen().lines, 9U);

  // The window is asked to close rather than killed, so the exit code also tests the normal way
  // out.
  ASSERT_TRUE(request_close(run.window->id));
  EXPECT_EQ(run.process->wait_exit(30s), 0) << run.describe();
}

}  // namespace
}  // namespace tillora::window_test
