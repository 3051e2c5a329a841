// Nothing lost, nothing twice: N cash sales through the real executable against the sample
// back end, with faults at random but reproducible points (a seed): SIGKILL of the host or of
// its web processes during a sale, right at the queue write and during an upload; and the
// back end refusing uploads, failing them with HTTP 500, dropping the answer after it stored
// the record, answering after the page's time-out, or echoing another uniqueID. After each
// kill the till starts again on the same data, the cashier unlocks and synchronises. At the
// end every sale that showed "Invoice Processed!" must be at the back end exactly once, the
// shift's booked cash must equal the sum of the stored sales, and the till's cached stock of
// the products sold must equal the back end's.
//
// The figures and the seed are printed (and written to $TILLORA_SOAK_REPORT when set).
// Settings: TILLORA_SOAK_SALES (10), TILLORA_SOAK_KILLS (3), TILLORA_SOAK_FAULTS (back-end
// faults to inject, 6), TILLORA_SOAK_SEED (a number; 1).
#include "window_harness.h"

#include "inspector.h"
#include "road_harness.h"
#include "till_road.h"

namespace tillora::window_test {
namespace {

enum class Kill { HostDuringSale, HostAtQueueWrite, WebDuringSale, HostDuringUpload, WebDuringUpload };

const char* kill_name(Kill k) {
  switch (k) {
    case Kill::HostDuringSale: return "host during a sale";
    case Kill::HostAtQueueWrite: return "host at the queue write";
    case Kill::WebDuringSale: return "web processes during a sale";
    case Kill::HostDuringUpload: return "host during an upload";
    case Kill::WebDuringUpload: return "web processes during an upload";
  }
  return "";
}

long setting(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  try {
    return std::stol(v);
  } catch (...) {
    return fallback;
  }
}

struct Attempt {
  int index = 0;
  std::vector<Product> lines;
  double total = 0;
  double cash = 0;  // unique per attempt: it names the sale at the back end
  bool confirmed = false;
};

class Soak {
 public:
  Soak(fs::path home, SampleBackend& backend, std::string bus, std::uint64_t seed)
      : home_(std::move(home)), backend_(backend), bus_(std::move(bus)), rng_(seed), road_("soak-" + std::to_string(seed)) {}

  std::mt19937_64& rng() { return rng_; }
  Road& road() { return road_; }
  AppRun& run() { return *run_; }
  std::vector<std::string>& problems() { return problems_; }
  int rung_again() const { return rung_again_; }

  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // A fresh device: registered by the store administrator, who logs out; the cashier unlocks
  // and opens the shift.
  ::testing::AssertionResult begin() {
    run_.emplace(home_, "run" + std::to_string(++runs_), bus_, environment());
    if (!run_->ready()) return ::testing::AssertionFailure() << "no window; " << run_->describe();
    auto registered = log_in_and_register(road_, *run_, backend_);
    if (!registered) return registered;
    auto opened = hand_over_to_the_cashier(road_, *run_);
    watch_console();
    return opened;
  }

  ::testing::AssertionResult start(bool expect_open_shift) {
    run_.reset();
    run_.emplace(home_, "run" + std::to_string(++runs_), bus_, environment());
    if (!run_->ready()) return ::testing::AssertionFailure() << "no window; " << run_->describe();
    road_.step("unlock after start " + std::to_string(runs_));
    // The logged-in cashier comes back from the device's storage; the lock screen shows when
    // the session had ended.
    std::string first;
    if (!wait_until([&] { first = page_text(*run_); return shows(first, "SALES POINT") || shows(first, "Select User"); }, 60s))
      return ::testing::AssertionFailure() << "neither the sales screen nor the lock screen; " << road_.screenshot(*run_);
    if (shows(first, "Select User")) {
      auto unlocked = unlock(road_, *run_, "cashier", "1234");
      if (!unlocked) return unlocked;
    }
    // The screen asks for an opening balance only when this user has no open shift: the
    // page has settled which (its dialog, or its own look-up of the open shift).
    const std::string question = shift_question(*run_, 60s);
    if (question.empty()) return ::testing::AssertionFailure() << "the page never settled whether a shift is open; " << road_.screenshot(*run_);
    const bool asks = question == "asked";
    if (asks && expect_open_shift) problems_.push_back("start " + std::to_string(runs_) + ": the open shift was lost");
    auto opened = asks ? open_shift(road_, *run_, "5000") : ::testing::AssertionSuccess();
    watch_console();
    return opened;
  }

  // Keeps the page's last warnings and errors, and its last moves of the focus with the
  // script that made each (a lost scan's keys went where the focus went), where page_state
  // can read them.
  void watch_console() {
    evaluate_in_page(home_, run_->inspector_port, R"JS(
      if (!window.__soakFocus) {
        window.__soakFocus = []
        const name = (el) => (el && el.tagName ? el.tagName + (el.id ? '#' + el.id : '') + (el.className && typeof el.className === 'string' ? '.' + el.className.split(' ')[0] : '') : String(el))
        for (const type of ['focusin', 'focusout']) {
          document.addEventListener(type, (e) => {
            const stack = (new Error().stack ?? '').split('\n').slice(1, 5).map((l) => l.trim().replace(/^at /, '').replace(/\(?(https?|tillora|app):\/\/[^/]+/g, '')).join(' < ')
            window.__soakFocus.push(`${Math.round(performance.now())} ${type} ${name(e.target)} -> ${name(e.relatedTarget)} | ${stack}`)
            if (window.__soakFocus.length > 30) window.__soakFocus.shift()
          }, true)
        }
      }
      if (!window.__soakLog) {
        window.__soakLog = []
        for (const level of ['error', 'warn']) {
          const original = console[level].bind(console)
          console[level] = (...args) => {
            window.__soakLog.push(level + ' ' + args.map((a) => (a instanceof Error ? a.message : typeof a === 'string' ? a : JSON.stringify(a))).join(' ').slice(0, 300))
            if (window.__soakLog.length > 40) window.__soakLog.shift()
            original(...args)
          }
        }
      }
      return true
    )JS");
  }

  // Alt+S and the run to its end ("Synchronized!", closed again).
  ::testing::AssertionResult synchronise(std::chrono::milliseconds timeout = 150s) {
    sync_idle(*run_, 120s);  // a periodic run under way would make Alt+S a no-op
    for (int attempt = 0; attempt < 2; ++attempt) {
      press("alt+s");
      if (wait_for_dialog(*run_, "Synchronized!", timeout)) {
        auto closed = dismiss_text(road_, *run_, kSynchronizedClose, "Synchronized!", "the close button of \"Synchronized!\"");
        if (!closed) return closed;
        sync_idle(*run_, 30s);
        return ::testing::AssertionSuccess();
      }
      sync_idle(*run_, 120s);
    }
    return ::testing::AssertionFailure() << "step \"" << road_.current() << R"(": Alt+S ended in no "Synchronized!"; )"
                                         << road_.screenshot(*run_) << "\nrequests:\n" << backend_.summary(backend_.last_seq() - 40);
  }

  // Scans the lines and opens the payment with the attempt's cash; Enter is left to the caller.
  ::testing::AssertionResult ring_up(const Attempt& a) {
    auto rung = window_test::ring_up(road_, *run_, a.lines, a.total, a.cash, "", /*check_lines=*/false);
    if (rung || backdrop_shown(*run_)) return rung;
    // A key lost on a busy machine leaves a cart that is not the sale's: the cashier empties
    // it and rings the sale up again (the run counts these).
    ++rung_again_;
    std::printf("soak: %s: the cart was wrong, emptied and rung up again; the page: %s\n", road_.current().c_str(),
                page_state().c_str());
    press("alt+e");
    if (!wait_until([&] { return shows(till_text(*run_), "Total: \u20a60"); }, 10s))
      return ::testing::AssertionFailure() << "Alt+E left the cart as it was; " << road_.screenshot(*run_);
    auto again = window_test::ring_up(road_, *run_, a.lines, a.total, a.cash, "", /*check_lines=*/false);
    if (!again) again << "\nthe page: " << page_state();
    return again;
  }

  void kill_host() {
    note_kill("host");
    run_->process->stop();
  }
  // For each kill, the newest request the back end had logged by then, and what was killed.
  const std::vector<std::string>& killed_after() const { return killed_after_; }
  long first_kill_seq() const { return first_kill_seq_; }
  void kill_web_processes() {
    note_kill("web processes");
    const pid_t host = run_->process->pid();
    auto victims = helper_processes(host, "WebKitWebProcess");
    // Sometimes the network process too: the page's storage lives on there.
    if (pick(2) == 0)
      for (pid_t p : helper_processes(host, "WebKitNetworkProcess")) victims.push_back(p);
    for (pid_t p : victims) ::kill(p, SIGKILL);
    // The till is then closed the hard way and started again, at once: the host loads its
    // page again straight away, and a host killed a moment later cut that page's start-up
    // synchronisation at a point fixed by the machine's speed, between a stock fetch's
    // answer and the till keeping the rows; a back end that counts updates as delivered
    // once sent never sends those again, which is not what this kill is about. The host's
    // reload of a dead page has a window test of its own.
    kill_host();
  }

  // What the page holds when a step went wrong: the focus, open dialogs, the search field and the
  // synchronisation flags, read through the inspector.
  std::string page_state() {
    return evaluate_in_page(home_, run_->inspector_port, R"JS(
      const probe = window.__tilloraProbe
      const alert = document.querySelector('.swal2-container')
      const focused = document.activeElement
      // Whether the field's Enters are still handled, and what a lookup of its last code gives.
      const settles = (p) => Promise.race([
        Promise.resolve(p).then((v) => ({ settled: true, value: v }), (e) => ({ settled: true, error: String(e) })),
        new Promise((ok) => setTimeout(() => ok({ settled: false }), 3000)),
      ])
      const products = probe?.tillProducts
      const code = String(document.querySelector('#productInput')?.value ?? '').slice(-13)
      const enterQueue = await settles(products?.entersHandled())
      const lookup = await settles(products?.searchEnter(code))
      return {
        enterQueue: enterQueue.settled ? 'free' : 'stuck',
        lookup: lookup.settled ? (lookup.error ?? lookup.value?.action + ' ' + (lookup.value?.found ?? 0)) : 'stuck',
        log: window.__soakLog?.slice(-12),
        focusMoves: window.__soakFocus?.slice(-8),
        focus: focused ? focused.tagName + '#' + focused.id + '.' + focused.className : null,
        alert: alert ? alert.className + ' | ' + (alert.querySelector('.swal2-popup')?.className ?? '') + ' | ' + alert.offsetWidth : null,
        modals: [...document.querySelectorAll('.modal.show, .modal-backdrop')].map((m) => m.id || m.className),
        inert: document.getElementById('app').hasAttribute('inert'),
        field: document.querySelector('#productInput')?.value,
        needle: products?.inputNeedle,
        cart: probe?.cart.lineCount,
        payment: probe?.payment.showPaymentModal,
        fetching: probe?.offlineSync.isFetching,
        syncing: probe?.offlineSync.isSyncing,
      }
    )JS").dump();
  }

  // The page's cached stock of these products (SID -> stockQty), read from its own storage.
  std::optional<std::map<std::string, double>> cached_stock(const std::set<std::string>& sids) {
    json sids_json = sids;
    json answer = evaluate_in_page(home_, run_->inspector_port, R"JS(
      const wanted = new Set()JS" + sids_json.dump() + R"JS()
      const request = indexedDB.open('tilloraDB')
      const db = await new Promise((ok, no) => { request.onsuccess = () => ok(request.result); request.onerror = () => no(request.error) })
      const read = (what) => new Promise((ok, no) => { what.onsuccess = () => ok(what.result); what.onerror = () => no(what.error) })
      const store = db.transaction('products', 'readonly').objectStore('products')
      const [keys, values] = await Promise.all([read(store.getAllKeys()), read(store.getAll())])
      db.close()
      const stock = {}
      keys.forEach((key, i) => {
        if (!String(key).startsWith('products:') || !Array.isArray(values[i])) return
        for (const p of values[i]) if (p && wanted.has(String(p.SID))) stock[String(p.SID)] = Number(p.stockQty)
      })
      return stock
    )JS");
    if (!answer.value("ok", false) || !answer["value"].is_object()) {
      problems_.push_back("the page's cached stock could not be read: " + answer.dump());
      return std::nullopt;
    }
    std::map<std::string, double> out;
    for (const auto& [sid, qty] : answer["value"].items()) out[sid] = qty.is_number() ? qty.get<double>() : -1;
    return out;
  }

 private:
  // Each run prints into the PDF queue; its own inspector reads the page's storage.
  static std::map<std::string, std::optional<std::string>> environment() { return printing_environment(); }

  fs::path home_;
  SampleBackend& backend_;
  std::string bus_;
  std::mt19937_64 rng_;
  Road road_;
  void note_kill(const std::string& what) {
    const long seq = backend_.last_seq();
    if (first_kill_seq_ == 0) first_kill_seq_ = seq;
    killed_after_.push_back(std::to_string(seq) + " (" + what + ")");
  }

  std::optional<AppRun> run_;
  int runs_ = 0;
  int rung_again_ = 0;
  std::vector<std::string> killed_after_;
  long first_kill_seq_ = 0;
  std::vector<std::string> problems_;
};

// The back-end faults of the upload endpoint: one rule per injection, caught by the next
// invoice upload that comes.
json fault_rule(int kind) {
  const std::string path = "invoices/syncOfflineInvoices";
  switch (kind) {
    case 0: return {{"path", path}, {"kind", "refuse"}};
    case 1: return {{"path", path}, {"kind", "error"}, {"status", 500}};
    case 2: return {{"path", path}, {"kind", "dropAnswer"}};
    case 3: return {{"path", path}, {"kind", "wrongEcho"}};
    case 4: return {{"path", path}, {"kind", "drop"}};
    default: return {{"path", path}, {"kind", "delay"}, {"ms", 31000}};  // past the page's 30-second time-out
  }
}

// One run is one story, told in the order its seed drew it: its steps share the plan, the
// counts and the problems found so far.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST(SoakWindow, NoConfirmedSaleIsLostOrStoredTwice) {
  ASSERT_NE(find_on_path("xdotool"), "") << "xdotool is missing (scripts/install-deps.sh installs it)";
  auto [pdf_dir, pdf_problem] = pdf_queue_dir();
  if (pdf_dir.empty()) GTEST_SKIP() << pdf_problem;
  ASSERT_TRUE(test_gtk_ready()) << "no display for the test's own screenshots and clipboard";
  const long n_sales = std::max(1L, setting("TILLORA_SOAK_SALES", 10));
  const long n_kills = std::clamp(setting("TILLORA_SOAK_KILLS", 3), 0L, n_sales);
  const long n_faults = std::max(0L, setting("TILLORA_SOAK_FAULTS", 6));
  const auto seed = static_cast<std::uint64_t>(setting("TILLORA_SOAK_SEED", 1));
  std::printf("soak: seed %llu, %ld sales, %ld kills, %ld back-end faults planned\n",
              static_cast<unsigned long long>(seed), n_sales, n_kills, n_faults);
  RecordProperty("seed", std::to_string(seed));

  TempDir home;
  SampleBackend backend(home.path() / "backend", /*keep_state=*/true);
  ASSERT_EQ(backend.problem(), "");
  SessionBus bus(home.path() / "bus");
  ASSERT_NE(bus.address(), "") << "no session bus";
  Soak soak(home.path(), backend, bus.address(), seed);
  Road& road = soak.road();

  auto products = plain_products(backend.world());
  ASSERT_GE(products.size(), 6U);

  // The plan, drawn before anything runs so that a seed names one run.
  std::vector<int> order(n_sales);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), soak.rng());
  std::map<int, Kill> kills;
  for (long i = 0; i < n_kills; ++i) kills[order[i]] = static_cast<Kill>(soak.pick(5));
  std::vector<Attempt> attempts(n_sales);
  for (long i = 0; i < n_sales; ++i) {
    Attempt& a = attempts[i];
    a.index = static_cast<int>(i);
    const int lines = 1 + soak.pick(3);
    for (int l = 0; l < lines; ++l) a.lines.push_back(products[soak.pick(static_cast<int>(products.size()))]);
    a.total = expected_total(a.lines);
    a.cash = 500000 + 10 * static_cast<double>(i);
  }

  ASSERT_TRUE(soak.begin());

  std::map<std::string, int> kills_done;
  long faults_added = 0;
  int syncs = 0;
  auto add_faults = [&](int count) {
    json rules = json::array();
    for (int i = 0; i < count; ++i) {
      // The delay past the time-out costs half a minute a time: one in twelve.
      int kind = soak.pick(12) == 0 ? 5 : soak.pick(5);
      rules.push_back(fault_rule(kind));
    }
    if (!rules.empty()) backend.post("faults", {{"rules", rules}});
    faults_added += count;
  };
  // Faults spread over the synchronisations the run is likely to make.
  const double faults_per_sync =
      static_cast<double>(n_faults) / std::max(1.0, static_cast<double>(n_sales) * 0.4 + static_cast<double>(n_kills));
  auto faults_for_sync = [&] {
    double want = faults_per_sync + soak.uniform(-0.5, 0.5);
    int count = std::max(0, static_cast<int>(std::lround(want)));
    return std::min<long>(count, std::max(0L, n_faults - faults_added));
  };

  for (auto& a : attempts) {
    road.step("sale " + std::to_string(a.index + 1) + " of " + std::to_string(n_sales));
    ASSERT_TRUE(soak.ring_up(a));
    auto planned = kills.find(a.index);
    const bool sale_kill = planned != kills.end() && (planned->second == Kill::HostDuringSale ||
                                                      planned->second == Kill::HostAtQueueWrite ||
                                                      planned->second == Kill::WebDuringSale);
    press("Return");
    if (sale_kill) {
      const Kill k = planned->second;
      // The seeded pause is the fault's moment itself, not a wait for a state.
      std::this_thread::sleep_for(std::chrono::milliseconds(
          k == Kill::HostAtQueueWrite ? static_cast<int>(soak.uniform(0, 60)) : static_cast<int>(soak.uniform(0, 700))));
      if (k == Kill::WebDuringSale) soak.kill_web_processes();
      else soak.kill_host();
      kills_done[kill_name(k)]++;
      std::printf("soak: sale %d: killed the %s\n", a.index + 1, kill_name(k));
      add_faults(static_cast<int>(faults_for_sync()));
      ASSERT_TRUE(soak.start(true));
      ASSERT_TRUE(soak.synchronise());
      ++syncs;
      continue;
    }
    ASSERT_TRUE(wait_for_alert(soak.run(), kInvoiceProcessedLook, 20s))
        << "sale " << a.index + 1 << ": no \"Invoice Processed!\"; " << road.screenshot(soak.run())
        << "\nthe page: " << soak.page_state();
    a.confirmed = true;
    // Closing the dialog prints nothing.
    ASSERT_TRUE(dismiss(road, soak.run(), kInvoiceProcessedClose, kInvoiceProcessedLook, "the close button of \"Invoice Processed!\""));

    const bool upload_kill = planned != kills.end();
    if (upload_kill || soak.uniform(0, 1) < 0.4) {
      road.step("synchronisation after sale " + std::to_string(a.index + 1));
      add_faults(static_cast<int>(faults_for_sync()));
      if (upload_kill) {
        // Held answers, so that the kill finds an upload in flight.
        backend.post("faults", {{"path", "invoices/syncOfflineInvoices"}, {"kind", "delay"}, {"ms", 4000}});
        sync_idle(soak.run(), 60s);  // a run under way would make Alt+S a no-op
        const long before = backend.last_seq();
        press("alt+s");
        // Aimed at the upload itself, whatever the machine's speed: a kill that lands on the
        // stock-update answer instead loses updates that the back end counts as delivered
        // once sent, which no till can get back.
        const bool upload = wait_until(
            [&] {
              return backend.in_flight("POST", "invoices/syncOfflineInvoices") ||
                     !backend.calls("POST", "invoices/syncOfflineInvoices", before).empty();
            },
            60s);
        // A seeded moment within the upload to kill at: the fault's timing, not a wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(soak.uniform(0, 3000))));
        const Kill k = planned->second;
        if (k == Kill::WebDuringUpload) soak.kill_web_processes();
        else soak.kill_host();
        kills_done[kill_name(k)]++;
        std::printf("soak: sale %d: killed the %s (%s)\n", a.index + 1, kill_name(k),
                    upload ? "an upload under way" : "no upload came within 60 s");
        ASSERT_TRUE(soak.start(true));
      }
      ASSERT_TRUE(soak.synchronise());
      ++syncs;
    }
  }

  road.step("the last synchronisations, without faults");
  json rules = backend.get("faults").value("rules", json::array());
  std::map<std::string, int> faults_hit;
  long faults_total = 0;
  for (const auto& r : rules) {
    const int hits = r.value("hits", 0);
    if (hits > 0 && (r.value("kind", "") != "delay" || r.value("ms", 0) != 4000)) {
      faults_hit[r.value("kind", "")] += hits;
      faults_total += hits;
    }
  }
  backend.post("faults/clear", json::object());
  for (int i = 0; i < 6; ++i) {
    const long before = backend.last_seq();
    ASSERT_TRUE(soak.synchronise());
    if (backend.calls("POST", "invoices/syncOfflineInvoices", before).empty()) break;
  }

  road.step("the cached stock against the back end's");
  std::set<std::string> sold;
  for (const auto& a : attempts)
    for (const auto& line : a.lines) sold.insert(line.sid);
  std::map<std::string, double> backend_stock;
  const json world = backend.world();
  for (const auto& r : world["catalogues"].value("1", json::array()))
    if (sold.contains(r.value("SID", ""))) backend_stock[r.value("SID", "")] = money(r["stockQty"]);
  // A product's updates as the back end logged them, the request whose answer sent each, how
  // far the till has taken the log, and where the kills fell in the request log.
  const json fetches = backend.calls("GET", "stock/fetchUpdatedStock", 0);
  const auto sent_by = [&](size_t update) {
    for (const auto& f : fetches) {
      const json range = f.value("delivered", json::array());
      if (range.size() == 2 && range[0].get<size_t>() <= update && update < range[1].get<size_t>())
        return " (sent by request " + std::to_string(f.value("seq", 0L)) + ")";
    }
    return std::string(" (not sent)");
  };
  const auto update_history = [&](const std::string& sid) {
    const json log = world["stockUpdates"].value("1", json::array());
    std::string out, kills_at;
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i]["row"].value("SID", "") == sid)
        out += " #" + std::to_string(i + 1) + "=" + money_text(money(log[i]["row"]["stockQty"])) + sent_by(i);
    for (const auto& kill : soak.killed_after()) kills_at += " " + kill;
    return "; its updates in the back end's log:" + (out.empty() ? std::string(" none") : out) +
           "; the till has taken " + world.value("tillCursors", json::object()).dump() +
           "; kills after requests" + kills_at;
  };
  long stock_differs = 0;
  const auto cached = soak.cached_stock(sold);
  if (cached) {
    for (const auto& [sid, qty] : backend_stock) {
      auto found = cached->find(sid);
      if (found != cached->end() && same_money(found->second, qty)) continue;
      ++stock_differs;
      soak.problems().push_back("product " + sid + ": the till's cached stock is " +
                                (found == cached->end() ? std::string("missing") : money_text(found->second)) +
                                ", the back end's " + money_text(qty) + update_history(sid));
    }
    // Which page asked for what, around the kills: a lost update shows as a fetch answered
    // to a page that was killed before it kept the rows.
    if (stock_differs > 0)
      soak.problems().push_back("the back end's requests from the first kill on:\n" + backend.summary(soak.first_kill_seq()));
  }

  road.step("the shift's booked totals");
  press("alt+c");
  std::string dialog;
  ASSERT_TRUE(wait_until([&] { Pointer(*soak.run().origin).click(kCashCounted); return shows(dialog = page_text(soak.run()), "Confirm And Post Tender"); }, 10s))
      << road.screenshot(soak.run());

  // The figures.
  json stored = stored_sales(backend);
  std::map<long, int> by_cash;
  std::map<std::string, int> by_id;
  double stored_cash = 0;
  for (const auto& s : stored) {
    const double cash = money(payment_of(s)["Cash"]["amount"]);
    by_cash[std::lround(cash)]++;
    by_id[s.value("uniqueID", "") + "|" + s.value("tillSessionID", "")]++;
    stored_cash += cash;
  }
  long confirmed = 0, missing = 0, twice = 0, unconfirmed_stored = 0;
  for (const auto& a : attempts) {
    const int n = by_cash.contains(std::lround(a.cash)) ? by_cash[std::lround(a.cash)] : 0;
    if (a.confirmed) ++confirmed;
    if (a.confirmed && n == 0) {
      ++missing;
      soak.problems().push_back("sale " + std::to_string(a.index + 1) + " (cash " + money_text(a.cash) +
                                ") showed \"Invoice Processed!\" but the back end does not have it");
    }
    if (!a.confirmed && n > 0) ++unconfirmed_stored;
    if (n > 1) {
      ++twice;
      soak.problems().push_back("sale " + std::to_string(a.index + 1) + " is stored " + std::to_string(n) + " times");
    }
  }
  for (const auto& [id, n] : by_id)
    if (n > 1) soak.problems().push_back("the back end holds record " + id + " " + std::to_string(n) + " times");
  long resent = 0;
  for (const auto& e : backend.calls("POST", "invoices/syncOfflineInvoices", 0)) resent += e.value("repeat", false);
  const bool booked_ok = shows(dialog, money_text(stored_cash));
  if (!booked_ok)
    soak.problems().push_back("the shift's booked cash is not the stored sales' " + money_text(stored_cash) +
                              "; the close-shift dialog reads:\n" + dialog);
  long kills_total = 0;
  std::string kill_list, fault_list;
  for (const auto& [k, n] : kills_done) {
    kills_total += n;
    kill_list += (kill_list.empty() ? "" : ", ") + std::to_string(n) + " " + k;
  }
  for (const auto& [k, n] : faults_hit) fault_list += (fault_list.empty() ? "" : ", ") + std::to_string(n) + " " + k;

  std::ostringstream figures;
  figures << "soak figures (seed " << seed << ")\n"
          << "  sales attempted:                 " << n_sales << "\n"
          << "  confirmed (\"Invoice Processed!\"): " << confirmed << "\n"
          << "  stored at the back end:          " << stored.size() << " (of which " << unconfirmed_stored
          << " were cut off by a kill before their dialog)\n"
          << "  confirmed but missing:           " << missing << "\n"
          << "  stored twice:                    " << twice << "\n"
          << "  uploads answered as repeats:     " << resent << "\n"
          << "  kills:                           " << kills_total << (kill_list.empty() ? "" : " (" + kill_list + ")") << "\n"
          << "  back-end faults that caught an upload: " << faults_total
          << (fault_list.empty() ? "" : " (" + fault_list + ")") << "\n"
          << "  synchronisations:                " << syncs << "\n"
          << "  carts rung up again after a lost key: " << soak.rung_again() << "\n"
          << "  shift's booked cash = stored sales' cash " << money_text(stored_cash) << ": " << (booked_ok ? "yes" : "NO")
          << "\n"
          << "  cached stock = back end's, for the " << backend_stock.size() << " products sold: "
          << (!cached ? "not read" : stock_differs == 0 ? "yes" : "NO (" + std::to_string(stock_differs) + " differ)") << "\n";
  std::printf("%s", figures.str().c_str());
  if (const char* report = std::getenv("TILLORA_SOAK_REPORT")) {
    std::ofstream out(report, std::ios::app);
    out << figures.str();
    for (const auto& p : soak.problems()) out << "  problem: " << p << "\n";
  }

  road.step("close shift");
  Pointer(*soak.run().origin).click(kCashCounted);
  type_text(std::to_string(std::lround(stored_cash)));
  press("Return");
  ASSERT_TRUE(wait_for_alert(soak.run(), kShiftClosedLook, 20s)) << road.screenshot(soak.run());
  ASSERT_TRUE(dismiss(road, soak.run(), kShiftClosedPrint, kShiftClosedLook, "\"Print\" of \"Shift Closed!\""));
  EXPECT_TRUE(wait_until([&] { return lock_screen_shown(soak.run()); }, 40s)) << road.screenshot(soak.run());

  for (const auto& p : soak.problems()) ADD_FAILURE() << p;
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(twice, 0);
  EXPECT_GE(kills_total, n_kills);
}

}  // namespace
}  // namespace tillora::window_test
