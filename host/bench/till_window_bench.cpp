// The till as the cashier sees it, measured from outside: the real executable under the X
// server this program runs on, against the sample back end with a generated catalogue.
//  - exec to the login screen on screen, on a fresh profile (cold) and again on it (warm);
//  - a registered till, the cashier unlocked, then scans typed through the X server as a
//    keyboard-wedge scanner types them (13 digits a few milliseconds apart, then Enter):
//    key-down of Enter to the cart's DOM change and to the end of the next frame (read in
//    the page through the web inspector), and Enter sent to the first changed pixel of the
//    cart's totals on screen and to that of the new line in the cart's list;
//  - the page's main-thread tasks over 50 ms during the scans, and from the payment's Enter
//    to "Invoice Processed!" on screen (a heartbeat: WebKitGTK has no "longtask" entries);
//  - in the full cart, a quantity's + and −, a category chip and a search that finds nothing,
//    each from its click or last key to its pixels;
//  - then, while the whole catalogue is reloaded and its search table rebuilt, the next
//    customer's scans and payment, with the payment's Enter to its queue entry on disk and
//    what a small read of the page's database waits meanwhile;
//  - then sales one after another (one line each), the web process's memory every 50;
//  - the web process's main-thread CPU time per scan (which a loaded machine does not
//    inflate as it does the wall-clock figures) and the UI process's, and the web process's
//    memory at the end.
// Prints figures and fails only when it cannot get them; not part of the test suites
// (bench/window.sh runs it, `make bench` builds it). Its settings (TILLORA_BENCH_*, read
// through setting() and std::getenv below) are listed in host/bench/README.md.
#include "window_harness.h"

#include "inspector.h"
#include "road_harness.h"
#include "till_road.h"
#include "xtest_keys.h"

#include <cmath>
#include <list>
#include <map>

namespace tillora::window_test {
namespace {

long setting(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

double epoch_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

void print_spread(const std::string& what, std::vector<double> xs) {
  xs.erase(std::remove_if(xs.begin(), xs.end(), [](double x) { return !std::isfinite(x); }), xs.end());
  if (xs.empty()) {
    std::printf("BENCH %-52s no figures\n", what.c_str());
    return;
  }
  std::sort(xs.begin(), xs.end());
  auto at = [&](double q) { return xs[std::min(xs.size() - 1, static_cast<std::size_t>(std::lround(q * static_cast<double>(xs.size() - 1))))]; };
  std::printf("BENCH %-52s median %7.1f  p90 %7.1f  max %7.1f ms  (n %zu)\n", what.c_str(), at(0.5), at(0.9), xs.back(),
              xs.size());
}

void print_load() { std::printf("BENCH machine load: %s", command_output("uptime").c_str()); }

// A rectangle of the window as the screen shows it.
struct Area {
  Point at;
  int width;
  int height;
};
// The login card and the notice above it, left of and above the fields' carets.
constexpr Area kLoginCard{{300, 150}, 600, 270};
// The cart's totals under its lines: drawn in the frame that draws a new line (one change of
// the page), and unlike the lines never redrawn by the typing of a code (the lines' quantity
// fields are repainted while the field above takes the scanner's digits).
constexpr Area kCartTotals{{800, 600}, 380, 90};

std::vector<std::uint8_t> pixels_of(Origin origin, Area area) {
  return screen_pixels(origin, area.at, area.width, area.height);
}

// ---- start-up -------------------------------------------------------------------------------

// One start's times from the fork and exec: the page asked for and its first byte committed
// (the till's own start-up trace, on its stderr), and the login card drawn as it finally
// looks (`reference`), read off the screen as fast as it can be read.
struct StartTimes {
  std::optional<double> asked, committed, drawn;
};

// When the till's trace line for `step` says it came, in ms after `start` (epoch ms).
std::optional<double> traced_step(const std::string& err, const std::string& step, double start) {
  std::smatch m;
  if (!std::regex_search(err, m, std::regex("startup: " + step + R"( at [0-9.]+ ms .*\(wall clock ([0-9.]+)\))")))
    return std::nullopt;
  return std::stod(m[1]) - start;
}

// Without a window manager the window maps at the same place each time (`origin`).
StartTimes exec_to_login(const fs::path& home, const std::string& name, const std::string& bus, Origin origin,
                         const std::vector<std::uint8_t>& reference) {
  auto environment = private_folders(home);
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus;
  environment["TILLORA_STARTUP_TRACE"] = "1";
  fs::path out = home / name;
  fs::create_directories(out);
  const double start = epoch_ms();
  ShellProcess till({tillora_exe()}, environment, out);
  StartTimes times;
  for (const double end = start + 30000; epoch_ms() < end;) {
    if (pixels_of(origin, kLoginCard) == reference) {
      times.drawn = epoch_ms() - start;
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  till.stop();
  const std::string err = till.err();
  times.asked = traced_step(err, "page asked for", start);
  times.committed = traced_step(err, "page committed", start);
  return times;
}

struct StartFigures {
  std::vector<double> cold, warm, asked, committed;
  void add(const StartTimes& t, std::vector<double>& drawn) {
    if (t.drawn) drawn.push_back(*t.drawn);
    if (t.asked) asked.push_back(*t.asked);
    if (t.committed) committed.push_back(*t.committed);
  }
};

// A first start places the window and gives the login card's final look; then fresh
// profiles (cold) and starts over the profile of the start before (warm).
StartFigures measure_start_up(const fs::path& home, const std::string& bus) {
  StartFigures figures;
  Origin origin;
  std::vector<std::uint8_t> reference;
  {
    AppRun first(home / "start-0", "run", bus);
    if (!first.ready()) return figures;
    origin = *first.origin;
    // Read without a click or a key, which would change what is drawn: the card as it
    // stays for two seconds.
    reference = pixels_of(origin, kLoginCard);
    auto unchanged_since = std::chrono::steady_clock::now();
    wait_until(
        [&] {
          auto now = pixels_of(origin, kLoginCard);
          if (now != reference) {
            reference = std::move(now);
            unchanged_since = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - unchanged_since >= 2s;
        },
        60s);
    Road("till-window-bench").screenshot(first, "login screen");
    if (!shows_text(page_text(first), "Login")) return figures;
  }
  const long warm_runs = setting("TILLORA_BENCH_STARTS", 5);
  const long cold_runs = std::max(1L, warm_runs * 3 / 5);
  for (long i = 0; i < cold_runs; ++i) {
    const fs::path profile = home / ("start-" + std::to_string(i + 1));
    figures.add(exec_to_login(profile, "cold", bus, origin, reference), figures.cold);
    // The first warm start over each fresh profile, the rest over the last one.
    if (i == 0)
      for (long w = 0; w < warm_runs; ++w)
        figures.add(exec_to_login(profile, "warm-" + std::to_string(w), bus, origin, reference), figures.warm);
  }
  return figures;
}

// ---- the sales screen -----------------------------------------------------------------------

// In the page: each Enter's key-down, the cart's next change after it, the frame that draws
// it; and a heartbeat that notes every stall of the main thread over 50 ms.
constexpr const char* kRecorder = R"JS(
  if (window.__bench) return 'already'
  const B = (window.__bench = { enters: [], stalls: [], longtasks: [] })
  const now = () => performance.now()
  // The till's scan rule takes a scan's Enter before any later listener (it stops the
  // event), so an Enter is noted where it is stopped too, once. The field then shows the
  // code's first key: the rest, at a scanner's pace, was held and never drawn.
  const seen = new WeakSet()
  const note = (e) => {
    if (e.type !== 'keydown' || e.key !== 'Enter' || seen.has(e)) return
    seen.add(e)
    B.enters.push({ key: now(), wall: Date.now(), field: String(e.target?.value ?? ''), dom: null, frame: null, frameEnd: null })
  }
  const stop = Event.prototype.stopImmediatePropagation
  Event.prototype.stopImmediatePropagation = function () {
    note(this)
    return stop.call(this)
  }
  window.addEventListener('keydown', note, true)
  const channel = new MessageChannel()
  let waitingEnd = null
  channel.port1.onmessage = () => { if (waitingEnd) { waitingEnd.frameEnd = now(); waitingEnd = null } }
  new MutationObserver(() => {
    const last = B.enters[B.enters.length - 1]
    if (!last || last.dom !== null) return
    last.dom = now()
    requestAnimationFrame(() => {
      last.frame = now()
      // Runs once the frame's style, layout and paint are done.
      waitingEnd = last
      channel.port2.postMessage(0)
    })
  }).observe(document.getElementById('cartList'), { childList: true, subtree: true, characterData: true })
  // A beat every few ms (TILLORA_BENCH_BEAT_MS; a tight one itself keeps the main thread
  // a little busy): a beat late by more than 50 ms is a task of that length.
  const every = window.__benchBeatMs ?? 10
  let last = now()
  const beat = () => {
    const t = now()
    if (t - last > 50 + every) B.stalls.push([last, t - last - every])
    last = t
    setTimeout(beat, every)
  }
  setTimeout(beat, every)
  // The transactions of the page's databases, when asked for and when complete (printed for
  // the payments with TILLORA_BENCH_IDB set), and those that write the sales' upload queue.
  // The time is taken by the first listener of "complete": the page's own listener resumes
  // the sale's code, and everything that code does at once runs before later listeners.
  B.transactions = []
  B.queueWrites = []
  const entries = new WeakMap()
  const transaction = IDBDatabase.prototype.transaction
  // Kept only while a measured payment runs (B.recording): a whole catalogue's writes alone
  // would make the records too large to read back.
  B.recording = false
  IDBDatabase.prototype.transaction = function (stores, ...rest) {
    const tx = transaction.call(this, stores, ...rest)
    if (!B.recording) return tx
    const entry = [now(), null, this.name + ':' + [].concat(stores).join('+'), tx.mode]
    B.transactions.push(entry)
    entries.set(tx, entry)
    tx.addEventListener('complete', () => (entry[1] = now()))
    return tx
  }
  for (const method of ['add', 'put']) {
    const original = IDBObjectStore.prototype[method]
    IDBObjectStore.prototype[method] = function (...args) {
      const entry = entries.get(this.transaction)
      if (this.name === 'offlineInvoices' && entry && !B.queueWrites.includes(entry)) B.queueWrites.push(entry)
      return original.apply(this, args)
    }
  }
  if ((PerformanceObserver.supportedEntryTypes ?? []).includes('longtask'))
    new PerformanceObserver((list) => { for (const e of list.getEntries()) B.longtasks.push([e.startTime, e.duration]) }).observe({ entryTypes: ['longtask'] })
  return 'installed'
)JS";

// The storage (network) process's CPU time: the search table's rebuild after a download
// runs there, and the scans are measured once it has ended.
long cpu_ticks(pid_t pid, pid_t thread = 0) {
  const std::string base = "/proc/" + std::to_string(pid) + (thread ? "/task/" + std::to_string(thread) : "");
  std::string stat = read_text(base + "/stat");
  auto close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return 0;
  std::stringstream rest(stat.substr(close_paren + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

long helpers_cpu(pid_t host) {
  long sum = 0;
  for (const char* program : {"WebKitNetworkProcess", "WebKitWebProcess"})
    for (pid_t p : helper_processes(host, program)) sum += cpu_ticks(p);
  return sum;
}

void wait_for_idle_helpers(pid_t host, std::chrono::milliseconds timeout) {
  long before = helpers_cpu(host);
  int quiet = 0;
  wait_until(
      [&] {
        std::this_thread::sleep_for(1s);
        long now = helpers_cpu(host);
        quiet = now - before <= 20 ? quiet + 1 : 0;  // at most 0.2 s of CPU in a second
        before = now;
        return quiet >= 3;
      },
      timeout);
}

long web_process_rss_kb(pid_t host) {
  long sum = 0;
  for (pid_t p : helper_processes(host, "WebKitWebProcess")) {
    std::smatch m;
    std::string status = read_text("/proc/" + std::to_string(p) + "/status");
    if (std::regex_search(status, m, std::regex(R"(VmRSS:\s+(\d+))"))) sum += std::stol(m[1]);
  }
  return sum;
}

struct ScanTimes {
  double sent = 0;   // Enter sent, epoch ms
  double drawn = 0;  // first changed pixel of the cart's totals, epoch ms (0: none)
  double line_drawn = 0;  // first changed pixel where the new line shows, epoch ms (0: none or not watched)
};

struct Payment {
  double sent = 0;   // its Enter sent, epoch ms
  double shown = 0;  // "Invoice Processed!" on screen (its icon's check mark drawn), epoch ms
  double readable = 0;  // the alert's title and button first drawn as they stay, epoch ms (0: not found)
};

// Where "Invoice Processed!" puts its title and button (the alert is centred on the icon's
// column): read while a payment is awaited, to find the first frame a cashier can read.
constexpr Area kAlertText{{344, 300}, 512, 300};

// A part of an area's reading, by the part's window coordinates; empty when it lies outside.
std::vector<std::uint8_t> part_of(const std::vector<std::uint8_t>& pixels, Area area, Area part) {
  const int x = part.at.x - area.at.x, y = part.at.y - area.at.y;
  if (x < 0 || y < 0 || part.width <= 0 || part.height <= 0 || x + part.width > area.width || y + part.height > area.height)
    return {};
  std::vector<std::uint8_t> out;
  for (int row = y; row < y + part.height; ++row) {
    const auto from = pixels.begin() + 3 * (static_cast<long>(row) * area.width + x);
    out.insert(out.end(), from, from + 3L * part.width);
  }
  return out;
}

// The page's own "Reload Products": the whole catalogue downloaded and saved, its search
// table brought up to it (rebuilt whole when every record changed).
constexpr const char* kFullReload = R"JS(
  const sync = window.__tilloraProbe.offlineSync
  const B = window.__bench
  B.save = { start: performance.now(), downloaded: null, end: null }
  const progress = (done, total) => { if (done >= total) B.save.downloaded ??= performance.now() }
  // What any small read of the page's database waits while the reload runs: the storage
  // process serves every database of the page from one queue.
  B.save.probes = []
  B.recording = true
  const opening = indexedDB.open('tilloraDB')
  opening.onsuccess = () => {
    const db = opening.result
    const store = db.objectStoreNames[0]
    const probe = () => {
      if (B.save.end !== null || B.save.error) return db.close()
      const t0 = performance.now()
      const read = db.transaction(store, 'readonly').objectStore(store).get('probe')
      read.onsuccess = read.onerror = () => {
        B.save.probes.push([t0, performance.now() - t0])
        setTimeout(probe, 50)
      }
    }
    probe()
  }
  sync.fetchAllStocksAndSave('reset', progress).then(
    () => { B.save.end = performance.now() },
    (error) => { B.save.error = String(error) })
  return true
)JS";

// The typing search runs once the keys have paused this long.
constexpr int kSearchPauseMs = 300;

// The screen is read at most once in this many milliseconds (TILLORA_BENCH_POLL_MS) while a
// change is awaited: the X server that is read also delivers the keys and puts the till's
// frames on screen, and reads back to back would hold it for them. A figure is therefore
// late by up to this much after the pixels changed.
std::chrono::milliseconds poll_gap() {
  static const std::chrono::milliseconds gap{setting("TILLORA_BENCH_POLL_MS", 2)};
  return gap;
}

// An area's middle, to point at.
Point middle(Area a) { return {a.at.x + a.width / 2, a.at.y + a.height / 2}; }

class SalesBench {
 public:
  SalesBench(fs::path home, SampleBackend& backend, std::string bus)
      : home_(std::move(home)), backend_(backend), bus_(std::move(bus)), road_("till-window-bench") {}

  ::testing::AssertionResult open_sales_screen() {
    // The run's own inspector serves the road's page waits and the benchmark's profiles alike.
    run_.emplace(home_ / "sales", "run", bus_);
    inspector_port_ = run_->inspector_port;
    if (!run_->ready()) return ::testing::AssertionFailure() << "no window; " << run_->describe();
    auto registered = log_in_and_register(road_, *run_, backend_);
    // A large catalogue's download can outlast the road's wait on a loaded machine.
    if (!registered && shows(registered.message(), "download did not end") && backend_.wait_quiet(1500ms, 600s))
      registered = ::testing::AssertionSuccess();
    if (!registered) return registered;
    road_.step("the catalogue's background work ends");
    wait_for_idle_helpers(run_->process->pid(), 240s);
    return hand_over_to_the_cashier(road_, *run_, 60s);
  }

  json evaluate(const std::string& code) { return evaluate_in_page(home_, inspector_port_, code); }

  // Of these products, those the till's own lookup puts straight into the cart (the till
  // keeps fewer products than the back end lists).
  std::vector<Product> found_by_the_till(const std::vector<Product>& candidates) {
    json codes = json::array();
    for (const auto& p : candidates) codes.push_back(p.code);
    json answer = evaluate(R"JS(
      const products = window.__tilloraProbe.tillProducts
      const found = []
      for (const code of )JS" + codes.dump() + R"JS() {
        const result = await products.searchEnter(code)
        if (result?.action === 'add-to-cart') found.push(code)
      }
      return found
    )JS");
    std::set<std::string> found;
    for (const auto& c : answer.value("value", json::array())) found.insert(c.get<std::string>());
    std::vector<Product> out;
    for (const auto& p : candidates)
      if (found.contains(p.code)) out.push_back(p);
    return out;
  }

  // The scans, each once the one before is drawn and a cashier's pause has passed.
  ::testing::AssertionResult scan_all(const std::vector<Product>& products, XTestKeys& keys) {
    road_.step("the scans");
    if (const char* setup = std::getenv("TILLORA_BENCH_SETUP"); setup && *setup) {
      json done = evaluate(read_text(setup));
      std::printf("BENCH page set up from %s: %s\n", setup, done.dump().c_str());
    }
    evaluate("window.__benchBeatMs = " + std::to_string(setting("TILLORA_BENCH_BEAT_MS", 10)) + "; return true");
    json installed = evaluate(kRecorder);
    if (!installed.value("ok", false)) return ::testing::AssertionFailure() << "recorder: " << installed.dump();
    Pointer(*run_->origin).click(kTillSearchField);
    std::this_thread::sleep_for(500ms);
    new_line_area_ = new_line_area();
    if (!new_line_area_) std::printf("BENCH no cart list on the page: the new lines' pixels are not watched\n");
    // The timeline counts the paints larger than the cart column (the screen's right card, its
    // head, lines, totals and buttons): a scan should paint no more.
    cart_column_ = box_of(".till-right");
    const auto pace = std::chrono::milliseconds(setting("TILLORA_BENCH_PACE_MS", 250));
    const long profile_from = setting("TILLORA_BENCH_PROFILE_FROM", 20);
    const long profile_to = setting("TILLORA_BENCH_PROFILE_TO", 60);
    const pid_t web = helper_processes(run_->process->pid(), "WebKitWebProcess").front();
    // What the screen costs while nobody scans (a running animation would show here).
    const long idle_from = cpu_ticks(web, web);
    std::this_thread::sleep_for(5s);
    idle_ms_per_second_ = static_cast<double>(cpu_ticks(web, web) - idle_from) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / 5;
    // The UI process puts on screen what the web process drew: its share of a scan's cost
    // (the inspector's profiles, when asked for, pass through it too).
    const pid_t ui = run_->process->pid();
    const long main_thread_before = cpu_ticks(web, web), web_before = cpu_ticks(web), ui_before = cpu_ticks(ui);
    for (std::size_t i = 0; i < products.size(); ++i) {
      if (static_cast<long>(i) == profile_from) start_profilers(profilers_);
      if (static_cast<long>(i) == profile_to) stop_profilers(profilers_);
      ScanTimes t = scan_one(products[i].code, keys, i < 5 && std::getenv("TILLORA_BENCH_SHOTS"));
      scans_.push_back(t);
      codes_.push_back(products[i].code);
      if (i == 10 && std::getenv("TILLORA_BENCH_SHOTS")) road_.screenshot(*run_, "after a scan");
      std::this_thread::sleep_for(pace);
    }
    // Profiles asked to reach past the last scan cover the payment too.
    if (profile_to <= static_cast<long>(products.size())) stop_profilers(profilers_);
    const double per_scan = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK)) / static_cast<double>(products.size());
    main_thread_ms_per_scan_ = static_cast<double>(cpu_ticks(web, web) - main_thread_before) * per_scan;
    web_ms_per_scan_ = static_cast<double>(cpu_ticks(web) - web_before) * per_scan;
    ui_ms_per_scan_ = static_cast<double>(cpu_ticks(ui) - ui_before) * per_scan;
    return ::testing::AssertionSuccess();
  }

  // A few screen changes other than a scan, each from its click or key to its pixels: a
  // quantity change in the cart (+, then − on its last line, so that the total comes back),
  // another category chosen and then "All" again, a search that finds nothing.
  ::testing::AssertionResult change_the_screen(XTestKeys& keys) {
    road_.step("quantity changes, categories and a search that finds nothing");
    changes_from_ = epoch_ms();
    const auto pace = std::chrono::milliseconds(setting("TILLORA_BENCH_PACE_MS", 250));
    Pointer pointer(*run_->origin);
    const auto click = [&] {
      const double sent = epoch_ms();
      keys.click();
      return sent;
    };
    cart_lines_ = evaluate("return document.querySelectorAll('#cartList .cart-line').length").value("value", 0);
    if (std::getenv("TILLORA_BENCH_SHOTS")) road_.screenshot(*run_, "the full cart");
    for (int i = 0; i < 20; ++i) {
      auto button = box_of(std::string("#cartList .cart-line:last-child ") + (i % 2 ? ".qty-minus" : ".qty-plus"));
      if (!button) return ::testing::AssertionFailure() << "no quantity button on the cart's last line";
      pointer.hover(middle(*button));
      quantity_changes_.push_back(drawn_after(kCartTotals, click));
      std::this_thread::sleep_for(pace);
    }
    auto grid = box_of(".product-grid");
    if (!grid) return ::testing::AssertionFailure() << "no product grid";
    const Area first_cards{grid->at, grid->width, std::min(grid->height, 120)};
    for (int i = 0; i < 20; ++i) {
      auto chip = box_of(i % 2 ? ".chips .chip:first-child" : ".chips .chip:nth-child(2)");
      if (!chip) return ::testing::AssertionFailure() << "no category chips";
      pointer.hover(middle(*chip));
      category_views_.push_back(drawn_after(first_cards, click));
      std::this_thread::sleep_for(pace);
    }
    // A text that finds nothing changes the grid once the typing pauses (an Enter on it
    // changes nothing): from its last key, the pause included. Typed as a fast person types
    // (40 ms a key), and at a scanner's pace (4 ms), whose keys the till holds back until it
    // knows that no Enter ends them.
    pointer.click(kTillSearchField);
    for (int i = 0; i < 20; ++i) {
      const auto gap = i % 2 ? 4ms : 40ms;
      (i % 2 ? fast_no_hit_searches_ : no_hit_searches_).push_back(drawn_after(first_cards, [&] {
        double sent = 0;
        for (char c : std::string("qqzzxxjj")) {
          sent = epoch_ms();
          keys.tap(std::string(1, c));
          std::this_thread::sleep_for(gap);
        }
        return sent;
      }));
      press("ctrl+a BackSpace");
      page_holds(*run_, "return document.querySelectorAll('.product-card').length > 0", 10s);
      std::this_thread::sleep_for(pace);
    }
    changes_to_ = epoch_ms();
    return ::testing::AssertionSuccess();
  }

  // Right after a sale, the whole catalogue reloaded with every record changed and its
  // search table rebuilt, and meanwhile the next customer's scans and payment.
  ::testing::AssertionResult sell_during_a_full_reload(const std::vector<Product>& products, XTestKeys& keys) {
    road_.step("a sale while the whole catalogue is reloaded");
    auto closed = dismiss(road_, *run_, kInvoiceProcessedClose, kInvoiceProcessedLook, "\"Invoice Processed!\"'s close");
    if (!closed) return closed;
    Pointer(*run_->origin).click(kTillSearchField);
    std::this_thread::sleep_for(500ms);
    // Every product's stock one higher at the back end, so that every record changes.
    json changed = backend_.post("catalogue", {{"storeID", 1}, {"stockDelta", 1}});
    if (!changed.is_object()) return ::testing::AssertionFailure() << "the back end's catalogue did not change";
    reloaded_products_ = changed.value("count", 0UL);
    const pid_t host = run_->process->pid();
    const long helpers_before = helpers_cpu(host);
    json started = evaluate(kFullReload);
    if (!started.value("ok", false)) return ::testing::AssertionFailure() << "reload: " << started.dump();
    const auto pace = std::chrono::milliseconds(setting("TILLORA_BENCH_PACE_MS", 250));
    for (const auto& p : products) {
      ScanTimes t = scan_one(p.code, keys, false);
      if (t.drawn == 0) press("ctrl+a BackSpace");
      save_scans_.push_back(t);
      std::this_thread::sleep_for(pace);
    }
    auto paid = pay(expected_total(products), keys, save_payment_);
    save_helpers_cpu_ms_ = static_cast<double>(helpers_cpu(host) - helpers_before) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    save_memory_mb_ = web_process_rss_kb(host) / 1024;
    // The reload's own length is reported too, and the sales after it meet a quiet till.
    wait_until([&] { return evaluate("const s = window.__bench.save; return s.end !== null || 'error' in s").value("value", false); },
               300s);
    return paid;
  }

  // Sales one after another, one scanned line each, paid by keys; the web process's memory
  // after the first and after every 50th.
  ::testing::AssertionResult sell_many(const std::vector<Product>& products, long sales, XTestKeys& keys) {
    road_.step("sales one after another");
    for (long i = 0; i < sales; ++i) {
      auto closed = dismiss(road_, *run_, kInvoiceProcessedClose, kInvoiceProcessedLook, "\"Invoice Processed!\"'s close");
      if (!closed) return closed;
      Pointer(*run_->origin).click(kTillSearchField);
      std::this_thread::sleep_for(300ms);
      const Product& p = products[static_cast<std::size_t>(i) % products.size()];
      if (scan_one(p.code, keys, false).drawn == 0)
        return ::testing::AssertionFailure() << "sale " << i + 1 << ": the scan of " << p.code << " drew nothing";
      Payment paid;
      auto done = pay(expected_total({p}), keys, paid, false);
      if (!done) return done;
      if (i == 0 || (i + 1) % 50 == 0)
        memory_by_sales_.emplace_back(i + 1, web_process_rss_kb(run_->process->pid()) / 1024);
    }
    return ::testing::AssertionSuccess();
  }

  // Of the frames read while the alert opened, the first that a cashier can read: the title's
  // box holds at least half of the dark text pixels and the button's box half of the violet
  // pixels that they hold once the alert has settled (the alert grows into place as it opens,
  // and is readable before its last few frames); 0 when they were not found in the area read.
  double first_readable(const std::vector<std::pair<double, std::vector<std::uint8_t>>>& frames) {
    const auto settled = settled_for(kAlertText, 300ms, 3s);
    json boxes = evaluate(R"JS(
      return ['.swal2-popup .swal2-title', '.swal2-popup .swal2-confirm'].map((s) => {
        const r = document.querySelector(s)?.getBoundingClientRect()
        return r ? [r.x, r.y, r.width, r.height].map(Math.round) : null
      }))JS").value("value", json());
    if (!boxes.is_array() || boxes.size() != 2) return 0;
    std::vector<Area> parts;
    for (const auto& b : boxes)
      if (b.is_array() && b.size() == 4) parts.push_back({{b[0].get<int>(), b[1].get<int>()}, b[2].get<int>(), b[3].get<int>()});
    if (parts.size() != 2) return 0;
    const auto count = [](const std::vector<std::uint8_t>& rgb, bool violet) {
      long n = 0;
      for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        const int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
        n += violet ? (b > 190 && r < 150 && g < 140) : (r < 120 && g < 120 && b < 120);
      }
      return n;
    };
    const long title = count(part_of(settled, kAlertText, parts[0]), false);
    const long button = count(part_of(settled, kAlertText, parts[1]), true);
    if (title == 0 || button == 0) return 0;
    for (const auto& [at, pixels] : frames)
      if (2 * count(part_of(pixels, kAlertText, parts[0]), false) >= title &&
          2 * count(part_of(pixels, kAlertText, parts[1]), true) >= button)
        return at;
    return 0;
  }

  // Payment by keys, from its Enter to "Invoice Processed!" on screen.
  ::testing::AssertionResult pay(double total, XTestKeys& keys) { return pay(total, keys, payment_); }
  ::testing::AssertionResult pay(double total, XTestKeys& keys, Payment& payment, bool recorded = true) {
    road_.step("the payment");
    std::this_thread::sleep_for(1s);
    press("alt+p");
    if (!wait_until([&] { return backdrop_shown(*run_); }, 10s))
      return ::testing::AssertionFailure() << "Alt+P opened no payment dialog; " << road_.screenshot(*run_);
    std::this_thread::sleep_for(400ms);
    for (int pass = 0; pass < 2; ++pass) {
      Pointer(*run_->origin).click(kCashReceived);
      std::this_thread::sleep_for(200ms);
      press("ctrl+a");
      type_text(std::to_string(std::lround(std::ceil(total) + 100)));
    }
    if (recorded) evaluate("window.__bench.recording = true; return true");
    std::this_thread::sleep_for(500ms);
    payment.sent = epoch_ms();
    keys.tap("Return");
    // The alert's middle is kept at each change while it opens (recorded payments only), to
    // find afterwards the first frame that shows its title and button as they stay.
    std::vector<std::pair<double, std::vector<std::uint8_t>>> frames;
    for (const double end = payment.sent + 30000; epoch_ms() < end; std::this_thread::sleep_for(poll_gap())) {
      if (recorded) {
        auto now = pixels_of(*run_->origin, kAlertText);
        if (frames.empty() || now != frames.back().second) frames.emplace_back(epoch_ms(), std::move(now));
      }
      if (alert_shown(*run_, kInvoiceProcessedLook)) {
        payment.shown = epoch_ms();
        break;
      }
    }
    if (payment.shown == 0) return ::testing::AssertionFailure() << "no \"Invoice Processed!\"; " << road_.screenshot(*run_);
    if (recorded) payment.readable = first_readable(frames);
    if (recorded) evaluate("window.__bench.recording = false; return true");
    stop_profilers(profilers_);
    return ::testing::AssertionSuccess();
  }

  void report() {
    json answer = evaluate("return window.__bench");
    json page = answer.value("value", json());
    if (!page.is_object()) {
      std::printf("BENCH the page's records could not be read: %s\n", answer.dump().substr(0, 300).c_str());
      return;
    }
    if (std::getenv("TILLORA_BENCH_SETUP")) {
      json notes = evaluate("return window.__benchNotes ?? null").value("value", json());
      if (!notes.is_null()) std::printf("BENCH the set-up script's notes: %s\n", notes.dump().c_str());
    }
    const json enters = page.value("enters", json::array());
    std::vector<double> dom, frame, frame_end, sent_to_pixels, key_to_pixels, sent_to_key;
    std::vector<double> sent_to_line, key_to_line, line_after_totals;
    int missed = 0, missed_line = 0;
    for (std::size_t i = 0; i < scans_.size(); ++i) {
      const ScanTimes& s = scans_[i];
      if (s.drawn == 0) ++missed;
      else sent_to_pixels.push_back(s.drawn - s.sent);
      if (s.line_drawn == 0) ++missed_line;
      else sent_to_line.push_back(s.line_drawn - s.sent);
      if (s.drawn != 0 && s.line_drawn != 0) line_after_totals.push_back(s.line_drawn - s.drawn);
      if (i >= enters.size()) continue;
      const json& e = enters[i];
      dom.push_back(after_key(e, "dom"));
      frame.push_back(after_key(e, "frame"));
      frame_end.push_back(after_key(e, "frameEnd"));
      sent_to_key.push_back(e.value("wall", 0.0) - s.sent);
      if (s.drawn != 0) key_to_pixels.push_back(s.drawn - e.value("wall", 0.0));
      if (s.line_drawn != 0) key_to_line.push_back(s.line_drawn - e.value("wall", 0.0));
    }
    int garbled = 0;
    for (std::size_t i = 0; i < scans_.size() && i < enters.size(); ++i)
      if (const std::string shown = enters[i].value("field", "");
          (shown.empty() || !codes_[i].starts_with(shown)) && ++garbled <= 3)
        std::printf("BENCH scan %zu: the field held \"%s\" at Enter, not %s\n", i, enters[i].value("field", "").c_str(),
                    codes_[i].c_str());
    std::printf("BENCH %zu scans, %zu Enter key-downs seen by the page, %d with a field not showing the code's start, %d drew nothing within 5 s (%d no new line)\n",
                scans_.size(), enters.size(), garbled, missed, missed_line);
    print_spread("Enter sent through the X server to its key-down", sent_to_key);
    print_spread("Enter key-down to the cart's DOM change", dom);
    print_spread("Enter key-down to the next frame's start", frame);
    print_spread("Enter key-down to the next frame drawn", frame_end);
    print_spread("Enter key-down to the totals' pixels", key_to_pixels);
    print_spread("Enter key-down to the new line's pixels", key_to_line);
    print_spread("Enter sent through the X server to the totals' pixels", sent_to_pixels);
    print_spread("Enter sent through the X server to the new line's pixels", sent_to_line);
    print_spread("the new line's pixels after the totals' (< 0: before)", line_after_totals);
    // In the page's own clock: from the first scan's key-down to a second after the last's.
    auto key_at = [&](std::size_t i) { return i < enters.size() ? enters[i].value("key", 0.0) : 0.0; };
    if (!scans_.empty()) report_stalls("main-thread tasks > 50 ms during the scans", page, key_at(0), key_at(scans_.size() - 1) + 1000);
    // The page's clock against the wall clock, for the spans measured from outside.
    const double page_offset = enters.empty() ? 0 : enters[0].value("wall", 0.0) - enters[0].value("key", 0.0);
    const auto page_at = [&](double epoch) { return epoch - page_offset; };
    report_payment("", page, payment_, page_at);
    if (!quantity_changes_.empty()) {
      print_spread("quantity + or − clicked to pixels (" + std::to_string(cart_lines_) + "-line cart)", quantity_changes_);
      print_spread("category chip clicked to the grid's pixels", category_views_);
      print_spread("no-hit search's last key to the grid's pixels", no_hit_searches_);
      print_spread("  the same typed at a scanner's pace (4 ms a key)", fast_no_hit_searches_);
      std::printf("BENCH   (of which the typing pause before the search runs: %d ms)\n", kSearchPauseMs);
      report_stalls("main-thread tasks > 50 ms in these changes", page, page_at(changes_from_), page_at(changes_to_));
    }
    if (!save_scans_.empty()) report_full_save(page, page_at);
    std::printf("BENCH %-52s %7.1f ms\n", "web process main-thread CPU per second, idle", idle_ms_per_second_);
    std::printf("BENCH %-52s %7.1f ms (all its threads %.1f ms)\n", "web process main-thread CPU per scan and pause",
                main_thread_ms_per_scan_, web_ms_per_scan_);
    std::printf("BENCH %-52s %7.1f ms (all its threads)\n", "UI process CPU per scan and pause", ui_ms_per_scan_);
    std::printf("BENCH %-52s %ld MB\n", "web process memory (VmRSS) at the end", web_process_rss_kb(run_->process->pid()) / 1024);
  }

  void report_memory() {
    std::printf("BENCH web process memory (VmRSS) after sales one after another:");
    for (const auto& [sales, mb] : memory_by_sales_) std::printf("  %ld: %ld MB", sales, mb);
    std::printf("\n");
  }

 private:
  // A payment: its Enter to "Invoice Processed!" on screen and to the sale's queue entry on
  // disk, and the main thread's long tasks in between.
  template <typename PageClock>
  void report_payment(const std::string& when, const json& page, const Payment& payment, PageClock page_at) {
    if (payment.sent <= 0) return;
    if (payment.readable > 0)
      std::printf("BENCH %-52s %7.1f ms\n", ("payment's Enter to the alert's title and button" + when).c_str(),
                  payment.readable - payment.sent);
    else std::printf("BENCH %-52s not found\n", ("payment's Enter to the alert's title and button" + when).c_str());
    std::printf("BENCH %-52s %7.1f ms\n", ("payment's Enter to \"Invoice Processed!\" on screen" + when).c_str(),
                payment.shown - payment.sent);
    const json* enter = enter_after(page, payment.sent);
    const double key = enter ? enter->value("key", 0.0) : std::nan("");
    for (const auto& written : page.value("queueWrites", json::array()))
      if (std::isfinite(key) && written[0].get<double>() >= key && written[1].is_number()) {
        std::printf("BENCH %-52s %7.1f ms\n", ("payment's Enter key-down to its queue entry on disk" + when).c_str(),
                    written[1].get<double>() - key);
        break;
      }
    report_stalls("main-thread tasks > 50 ms in the payment" + when, page, page_at(payment.sent), page_at(payment.shown));
    if (std::getenv("TILLORA_BENCH_IDB") && std::isfinite(key)) {
      list_stalls(page, key, page_at(payment.shown), "+", "");
      for (const auto& t : page.value("transactions", json::array()))
        if (t[0].get<double>() >= key - 5 && t[0].get<double>() <= page_at(payment.shown))
          std::printf("BENCH   transaction at +%.0f ms, complete at +%s ms: %s %s\n", t[0].get<double>() - key,
                      t[1].is_number() ? std::to_string(std::lround(t[1].get<double>() - key)).c_str() : "-",
                      t[2].get<std::string>().c_str(), t[3].get<std::string>().c_str());
    }
  }

  // Milliseconds from an Enter's key-down to the moment the page noted in `field`; NaN when none.
  static double after_key(const json& enter, const char* field) {
    return enter[field].is_number() ? enter[field].get<double>() - enter.value("key", 0.0) : std::nan("");
  }

  // Each main-thread stall over `from`..`to` (page clock), from `from`: "<prefix>N ms<suffix>".
  static void list_stalls(const json& page, double from, double to, const char* prefix, const char* suffix) {
    for (const auto& t : page.value("stalls", json::array()))
      if (t[0].get<double>() + t[1].get<double>() >= from && t[0].get<double>() <= to)
        std::printf("BENCH   main thread busy from %s%.0f ms%s for %.0f ms\n", prefix, t[0].get<double>() - from, suffix,
                    t[1].get<double>());
  }

  // The page's record of the first Enter key-down after `sent` (epoch ms); null when none.
  static const json* enter_after(const json& page, double sent) {
    const auto found = page.find("enters");
    if (found == page.end()) return nullptr;
    for (const auto& e : *found)
      if (e.value("wall", 0.0) >= sent - 1) return &e;
    return nullptr;
  }

  template <typename PageClock>
  void report_full_save(const json& page, PageClock page_at) {
    const json save = page.value("save", json::object());
    const double start = save.value("start", 0.0);
    // Its phases' ends in the page's clock, infinite while not reached.
    const double downloaded = save["downloaded"].is_number() ? save["downloaded"].get<double>() : INFINITY;
    const double end = save["end"].is_number() ? save["end"].get<double>() : INFINITY;
    std::printf("BENCH whole catalogue reloaded (%zu products at the back end, every stock changed): ", reloaded_products_);
    if (save.contains("error")) std::printf("failed: %s\n", save["error"].dump().c_str());
    else if (std::isfinite(end))
      std::printf("downloaded %.0f ms and done %.0f ms after its start\n", downloaded - start, end - start);
    else std::printf("downloaded %.0f ms after its start, not done at the end\n", downloaded - start);
    std::printf("BENCH   the payment's Enter came %.0f ms after the reload's start; storage and web processes' CPU meanwhile %.0f ms\n",
                page_at(save_payment_.sent) - start, save_helpers_cpu_ms_);
    // The scans by what the reload was doing at their Enter: downloading, or saving the list
    // and rebuilding the search table (the save), or done.
    struct Phase {
      const char* name;
      std::vector<double> drawn{}, dom{}, frame_end{};
      int missed = 0;
    };
    Phase phases[] = {{"while it downloads"}, {"while it saves"}, {"after it"}};
    for (const auto& t : save_scans_) {
      const json* e = enter_after(page, t.sent);
      const double key = e ? e->value("key", 0.0) : page_at(t.sent);
      Phase& phase = phases[key < downloaded ? 0 : key < end ? 1 : 2];
      if (t.drawn == 0) ++phase.missed;
      else phase.drawn.push_back(t.drawn - t.sent);
      if (!e) continue;
      phase.dom.push_back(after_key(*e, "dom"));
      phase.frame_end.push_back(after_key(*e, "frameEnd"));
      if (std::getenv("TILLORA_BENCH_IDB"))
        std::printf("BENCH   scan at %.0f ms: key-down to frame drawn %.0f ms, Enter sent to the totals' pixels %.0f ms\n",
                    key - start, phase.frame_end.back(), t.drawn != 0 ? t.drawn - t.sent : std::nan(""));
    }
    for (const Phase& phase : phases) {
      if (phase.drawn.empty() && phase.missed == 0) continue;
      const std::string when = std::string(phase.name) + ": ";
      print_spread(when + "Enter sent to the totals' pixels (" + std::to_string(phase.missed) + " drew nothing)", phase.drawn);
      print_spread(when + "Enter key-down to the cart's DOM change", phase.dom);
      print_spread(when + "Enter key-down to the next frame drawn", phase.frame_end);
    }
    report_database_reads(page, save, start);
    report_stalls("during it: main-thread tasks > 50 ms", page, start, page_at(save_payment_.shown));
    if (std::getenv("TILLORA_BENCH_IDB")) list_stalls(page, start, page_at(save_payment_.shown), "", " after the reload's start");
    report_payment(" (during it)", page, save_payment_, page_at);
    std::printf("BENCH %-52s %ld MB\n", "web process memory (VmRSS) after that payment", save_memory_mb_);
  }

  // The page's small database reads while the reload ran (and, asked for, its long transactions).
  static void report_database_reads(const json& page, const json& save, double start) {
    std::vector<double> waits;
    double longest_at = 0, longest = 0;
    std::map<long, double> worst_by_second;
    for (const auto& p : save.value("probes", json::array())) {
      const double at = p[0].get<double>() - start, wait = p[1].get<double>();
      waits.push_back(wait);
      if (wait > longest) longest = wait, longest_at = at;
      double& worst = worst_by_second[std::lround(std::floor(at / 1000))];
      worst = std::max(worst, wait);
    }
    print_spread("during it: a small read of the page's database, asked to answered", waits);
    if (!waits.empty()) std::printf("BENCH   the longest at %.0f ms after the reload's start\n", longest_at);
    if (!std::getenv("TILLORA_BENCH_IDB")) return;
    std::printf("BENCH   longest read in each second of the reload:");
    for (const auto& [second, w] : worst_by_second) std::printf(" %ld:%.0f", second, w);
    std::printf("\n");
    for (const auto& t : page.value("transactions", json::array()))
      if (t[0].get<double>() >= start && (!t[1].is_number() || t[1].get<double>() - t[0].get<double>() > 200))
        std::printf("BENCH   reload's transaction from %.0f ms to %s ms: %s %s\n", t[0].get<double>() - start,
                    t[1].is_number() ? std::to_string(std::lround(t[1].get<double>() - start)).c_str() : "-",
                    t[2].get<std::string>().c_str(), t[3].get<std::string>().c_str());
  }

  static void report_stalls(const std::string& what, const json& page, double from, double to) {
    std::vector<double> lengths;
    for (const auto& s : page.value("stalls", json::array()))
      if (s[0].get<double>() + s[1].get<double>() >= from && s[0].get<double>() <= to) lengths.push_back(s[1].get<double>());
    const bool observed = !page.value("longtasks", json::array()).empty();
    std::printf("BENCH %-52s %zu (heartbeat%s)\n", what.c_str(), lengths.size(), observed ? "; longtask entries too" : "");
    if (!lengths.empty()) print_spread("  their lengths", lengths);
  }

  // Where two readings of a watched area differ (window coordinates).
  static void print_changed_box(const char* what, Area area, const std::vector<std::uint8_t>& a,
                                const std::vector<std::uint8_t>& b) {
    int x0 = area.width, y0 = area.height, x1 = -1, y1 = -1;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (a[i] != b[i]) {
        const int px = static_cast<int>(i / 3);
        x0 = std::min(x0, px % area.width), x1 = std::max(x1, px % area.width);
        y0 = std::min(y0, px / area.width), y1 = std::max(y1, px / area.width);
      }
    std::printf("BENCH first change of %s: x %d-%d, y %d-%d\n", what, area.at.x + x0, area.at.x + x1, area.at.y + y0,
                area.at.y + y1);
  }

  // Where a new cart line first shows: the left of the cart list's visible box, where a
  // line's brand and description begin. A line lands under the one before while the list
  // has room, and comes into view at the bottom once the list scrolls to its end; a strip of
  // the list's height sees both. Its right side is left out: the lines' quantity fields
  // there are repainted while the search field takes the scanner's digits.
  std::optional<Area> new_line_area() {
    auto list = box_of("#cartList");
    if (!list || list->width <= 0 || list->height <= 0) return std::nullopt;
    return Area{list->at, std::min(list->width, 100), list->height};
  }

  // One scan typed as the scanner types it: the Enter sent, and the first change of the
  // cart's totals and of the new line's area on screen (no totals within 5 s: the code is
  // left in the field, and removed).
  ScanTimes scan_one(const std::string& code, XTestKeys& keys, bool show_change) {
    // The scan before may still be drawing (the list scrolls a frame later): its pixels
    // must not count as this scan's.
    std::vector<Area> watched{kCartTotals};
    if (new_line_area_) watched.push_back(*new_line_area_);
    const auto before = settled_for(watched, 300ms, 3s);
    for (char digit : code) {
      keys.tap(std::string(1, digit));
      std::this_thread::sleep_for(key_gap_);
    }
    ScanTimes t;
    t.sent = epoch_ms();
    keys.tap("Return");
    // Both areas in one loop, each read until it has changed, so that neither waits on the
    // other's reading longer than one pass.
    const auto first_change = [&](std::size_t i, double& at, const char* what) {
      if (at != 0 || i >= watched.size()) return;
      auto now = pixels_of(*run_->origin, watched[i]);
      if (now == before[i]) return;
      at = epoch_ms();
      if (show_change) print_changed_box(what, watched[i], before[i], now);
    };
    for (const double end = t.sent + 5000; epoch_ms() < end && (t.drawn == 0 || (watched.size() > 1 && t.line_drawn == 0));) {
      first_change(0, t.drawn, "the cart's totals");
      first_change(1, t.line_drawn, "the new line's area");
      std::this_thread::sleep_for(poll_gap());
    }
    if (t.drawn == 0) press("ctrl+a BackSpace");
    return t;
  }

  // From `act` (which sends the deciding key or click and says when) to the first change of
  // `area` on screen, once the screen has settled; NaN when nothing changed within 5 s.
  double drawn_after(Area area, const std::function<double()>& act) {
    const auto before = settled_for(area, 300ms, 3s);
    const double sent = act();
    for (const double end = sent + 5000; epoch_ms() < end; std::this_thread::sleep_for(poll_gap()))
      if (pixels_of(*run_->origin, area) != before) return epoch_ms() - sent;
    return std::nan("");
  }

  // A page element's box in window coordinates, scrolled into view first.
  std::optional<Area> box_of(const std::string& selector) {
    json box = evaluate("const e = document.querySelector(" + json(selector).dump() +
                        "); if (!e) return null; e.scrollIntoView({ block: 'nearest', inline: 'nearest' }); "
                        "const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round)")
                   .value("value", json());
    if (!box.is_array() || box.size() != 4) return std::nullopt;
    return Area{{box[0].get<int>(), box[1].get<int>()}, box[2].get<int>(), box[3].get<int>()};
  }

  // Areas of the screen once none of them has changed for `quiet`.
  std::vector<std::vector<std::uint8_t>> settled_for(const std::vector<Area>& areas, std::chrono::milliseconds quiet,
                                                     std::chrono::milliseconds timeout) {
    const auto read = [&] {
      std::vector<std::vector<std::uint8_t>> out;
      out.reserve(areas.size());
      for (const Area& a : areas) out.push_back(pixels_of(*run_->origin, a));
      return out;
    };
    auto shown = read();
    auto since = std::chrono::steady_clock::now();
    const auto end = since + timeout;
    while (std::chrono::steady_clock::now() - since < quiet && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(10ms);
      auto now = read();
      if (now != shown) {
        shown = std::move(now);
        since = std::chrono::steady_clock::now();
      }
    }
    return shown;
  }
  std::vector<std::uint8_t> settled_for(Area area, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    return settled_for(std::vector{area}, quiet, timeout).front();
  }

  // The web inspector's script profiler and its timeline over the next scans, their
  // summaries written to TILLORA_BENCH_PROFILE and TILLORA_BENCH_TIMELINE; and perf's samples
  // of the web process to TILLORA_BENCH_PERF.
  void start_profilers(std::list<ShellProcess>& profilers) {
    fs::create_directories(home_ / "profile");
    fs::create_directories(home_ / "perf");
    for (const auto& [setting_name, script] : {std::pair{"TILLORA_BENCH_PROFILE", "bench/window-profile.mjs"},
                                               std::pair{"TILLORA_BENCH_TIMELINE", "bench/window-timeline.mjs"}}) {
      const char* out = std::getenv(setting_name);
      if (!out || !*out) continue;
      std::vector<std::string> command{find_on_path("node"), "--experimental-websocket", "--no-warnings",
                                       (repo_root() / script).string(), std::to_string(inspector_port_), out, "20000"};
      if (std::string(script).ends_with("timeline.mjs") && cart_column_)
        command.push_back(std::to_string(cart_column_->width) + "x" + std::to_string(cart_column_->height));
      profilers.emplace_back(command, std::map<std::string, std::optional<std::string>>{}, home_ / "profile");
    }
    const char* perf = std::getenv("TILLORA_BENCH_PERF");
    const auto web = helper_processes(run_->process->pid(), "WebKitWebProcess");
    if (perf && *perf && !web.empty())
      profilers.emplace_back(std::vector<std::string>{find_on_path("perf"), "record", "-F", "2000", "-g", "-p",
                                                      std::to_string(web.front()), "-o", perf},
                             std::map<std::string, std::optional<std::string>>{}, home_ / "perf");
    std::this_thread::sleep_for(1s);
  }
  static void stop_profilers(std::list<ShellProcess>& profilers) {
    for (auto& p : profilers) {
      kill(p.pid(), SIGINT);  // perf and the timeline write their files on SIGINT; the profiler ends by itself
      p.wait_exit(60s);
    }
    profilers.clear();
  }

  fs::path home_;
  SampleBackend& backend_;
  std::string bus_;
  Road road_;
  std::optional<AppRun> run_;
  int inspector_port_ = 0;
  std::list<ShellProcess> profilers_;
  // The scanner's pace: the gap between its keys, Enter included.
  const std::chrono::milliseconds key_gap_{setting("TILLORA_BENCH_KEY_GAP_MS", 2)};
  std::vector<ScanTimes> scans_;
  std::vector<std::string> codes_;
  std::optional<Area> new_line_area_, cart_column_;
  Payment payment_, save_payment_;
  int cart_lines_ = 0;
  std::vector<double> quantity_changes_, category_views_, no_hit_searches_, fast_no_hit_searches_;
  std::vector<ScanTimes> save_scans_;
  double save_helpers_cpu_ms_ = 0, changes_from_ = 0, changes_to_ = 0;
  long save_memory_mb_ = 0;
  std::vector<std::pair<long, long>> memory_by_sales_;
  std::size_t reloaded_products_ = 0;
  double main_thread_ms_per_scan_ = 0, web_ms_per_scan_ = 0, ui_ms_per_scan_ = 0, idle_ms_per_second_ = 0;
};

TEST(TillWindowBench, Figures) {
  ASSERT_TRUE(test_gtk_ready()) << "no X display";
  XTestKeys keys;
  ASSERT_TRUE(keys.ready()) << "no XTest on this display";
  TempDir home;
  SessionBus bus(home.path() / "bus");
  ASSERT_FALSE(bus.address().empty());
  print_load();

  if (setting("TILLORA_BENCH_STARTS", 5) > 0) {
    StartFigures starts = measure_start_up(home.path(), bus.address());
    print_spread("exec to the login screen drawn, cold", starts.cold);
    print_spread("exec to the login screen drawn, warm", starts.warm);
    print_spread("exec to the page asked for (every start)", starts.asked);
    print_spread("exec to the page's first byte committed (every start)", starts.committed);
    print_load();
  }

  SampleBackend backend(home.path() / "backend");
  ASSERT_EQ(backend.problem(), "");
  const long size = setting("TILLORA_BENCH_PRODUCTS", 50000);
  ASSERT_FALSE(backend.post("catalogue", {{"storeID", 1}, {"size", size}, {"seed", 7}}).is_null());
  auto products = plain_products(backend.world());
  const auto scans = static_cast<std::size_t>(setting("TILLORA_BENCH_SCANS", 200));
  // The same products in the same order every run, so that runs compare.
  std::shuffle(products.begin(), products.end(), std::mt19937(7));  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  const auto reload_scans = static_cast<std::size_t>(setting("TILLORA_BENCH_RELOAD_SCANS", 25));
  products.resize(std::min(products.size(), scans * 2 + reload_scans));

  SalesBench bench(home.path(), backend, bus.address());
  auto opened = bench.open_sales_screen();
  ASSERT_TRUE(opened) << opened.message();
  const std::size_t candidates = products.size();
  products = bench.found_by_the_till(products);
  std::printf("BENCH %ld generated products; of %zu plain ones picked, the till finds %zu by their codes\n", size,
              candidates, products.size());
  ASSERT_GE(products.size(), scans) << "too few products for the scans";
  // The next ones, for the sale during a full reload: scans through its download and into
  // its save, few enough that the payment comes while the search table is still rebuilt.
  std::vector<Product> later(products.begin() + static_cast<long>(scans),
                             products.begin() + static_cast<long>(std::min(products.size(), scans + reload_scans)));
  products.resize(scans);
  auto scanned = bench.scan_all(products, keys);
  ASSERT_TRUE(scanned) << scanned.message();
  auto changed = bench.change_the_screen(keys);
  if (!changed) std::printf("BENCH the screen changes were not measured: %s\n", changed.message());
  auto paid = bench.pay(expected_total(products), keys);
  if (!paid) std::printf("BENCH the payment was not measured: %s\n", paid.message());
  if (paid && !later.empty()) {
    auto sold = bench.sell_during_a_full_reload(later, keys);
    if (!sold) std::printf("BENCH the sale during a full reload was not measured: %s\n", sold.message());
  }
  bench.report();
  if (const long sales = setting("TILLORA_BENCH_SALES", 200); paid && sales > 0) {
    auto many = bench.sell_many(products, sales, keys);
    if (!many) std::printf("BENCH the sales one after another were not all made: %s\n", many.message());
    bench.report_memory();
  }
  print_load();
}

}  // namespace
}  // namespace tillora::window_test
