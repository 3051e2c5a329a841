#pragma once
// Shared by the window tests that drive the real executable with the real page the way a
// person does: the sample back end on the origin the build is configured for, a private
// session bus, pointer and keys through the X server (xdotool), screenshots and the
// page's text read back through the clipboard, printed PDFs, and the named steps of a
// road. What happened is read from the back end's request log, the printed documents, the
// screen and the page's own elements through the web view's inspector, so the product
// carries no hook for the tests. Every wait is for one of those states, bounded by a
// deadline that only ends a failure.
//
// Include after window_harness.h.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include <gtk/gtk.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "inspector.h"
#include "xtest_keys.h"

namespace tillora::window_test {

using nlohmann::json;

// The port of the back-end origin the build compiled in (deployment.env, or the build's
// own settings): the page talks to that port on loopback, so the sample back end runs there.
inline int backend_port() {
  static const int port = [] {
    const std::string origin = build_host_config().deployment.backend_origin;
    std::smatch m;
    if (std::regex_search(origin, m, std::regex(R"(:(\d+)/?$)"))) return std::stoi(m[1]);
    return origin.starts_with("https:") ? 443 : 80;
  }();
  return port;
}

inline std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

inline std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// The sample back end with the demo world. With a state file it can be stopped and started
// again with the same world (a till that loses its network, then gets it back).
class SampleBackend {
 public:
  explicit SampleBackend(const fs::path& dir, bool keep_state = false) : dir_(dir) {
    fs::create_directories(dir);
    if (keep_state) state_file_ = dir / "world.json";
    start();
  }

  // Why the back end is not there, or "" when it is.
  const std::string& problem() const { return problem_; }
  bool running() const { return process_.has_value(); }

  bool start() {
    if (process_) return true;
    problem_.clear();
    if (something_listens_on(backend_port())) {
      problem_ = "port " + std::to_string(backend_port()) +
                 " on 127.0.0.1 is taken by another program; the host is built for the back end there, so this "
                 "test needs it free";
      return false;
    }
    const std::string node = find_on_path("node");
    if (node.empty()) {
      problem_ = "node is not on PATH";
      return false;
    }
    std::vector<std::string> argv{node, (kRepoRoot / "sample-backend/server.mjs").string(), "--port",
                                  std::to_string(backend_port()), "--seed", "demo"};
    if (!state_file_.empty()) argv.insert(argv.end(), {"--state", state_file_.string()});
    fs::path out = dir_ / ("run" + std::to_string(++starts_));
    fs::create_directories(out);
    process_.emplace(argv, std::map<std::string, std::optional<std::string>>{}, out);
    bool up = wait_until(
        [&] {
          auto answer = client().Get("/__test/requests");
          return answer && answer->status == 200;
        },
        30s);
    if (!up) {
      problem_ = "the sample back end did not start; its stderr:\n" + process_->err();
      process_.reset();
    }
    return up;
  }

  // Ends the server the way an operator does (it writes its world on the way out).
  void stop() {
    if (!process_) return;
    kill(process_->pid(), SIGTERM);
    process_->wait_exit(15s);
    process_.reset();
  }

  json get(const std::string& path) const {
    auto answer = client().Get("/__test/" + path);
    if (!answer || answer->status != 200) return json();
    return json::parse(answer->body, nullptr, false);
  }
  json post(const std::string& path, const json& body) const {
    auto answer = client().Post("/__test/" + path, body.dump(), "application/json");
    if (!answer || answer->status != 200) return json();
    return json::parse(answer->body, nullptr, false);
  }

  json requests(long since = 0) const { return get("requests?since=" + std::to_string(since)).value("entries", json::array()); }

  // The newest entry of the log, 0 when it is empty.
  long last_seq() const {
    json entries = requests();
    return entries.empty() ? 0 : entries.back().value("seq", 0L);
  }

  // Requests to `endpoint` after `since` (method "" for any).
  json calls(const std::string& method, const std::string& endpoint, long since) const {
    json out = json::array();
    for (const auto& e : requests(since))
      if (e.value("endpoint", "") == endpoint && (method.empty() || e.value("method", "") == method)) out.push_back(e);
    return out;
  }

  // Whether a request to `endpoint` has reached the back end and waits for its answer.
  bool in_flight(const std::string& method, const std::string& endpoint) const {
    // A `since` past any entry: only the requests under way come back.
    for (const auto& f : get("requests?since=9223372036854775807").value("inFlight", json::array()))
      if (f.value("method", "") == method && f.value("endpoint", "") == endpoint) return true;
    return false;
  }

  std::optional<json> wait_for_call(const std::string& method, const std::string& endpoint, long since,
                                    std::chrono::milliseconds timeout) const {
    std::optional<json> found;
    wait_until(
        [&] {
          json matches = calls(method, endpoint, since);
          if (matches.empty()) return false;
          found = matches.front();
          return true;
        },
        timeout);
    return found;
  }

  // Waits until the page has sent nothing but the online probe for `quiet`: the work a step
  // started (a product download, a synchronisation run) has ended.
  bool wait_quiet(std::chrono::milliseconds quiet = 1500ms, std::chrono::milliseconds timeout = 60s) const {
    long seen = -1;
    auto changed = std::chrono::steady_clock::now();
    return wait_until(
        [&] {
          long newest = 0;
          for (const auto& e : requests())
            if (e.value("endpoint", "") != "") newest = e.value("seq", 0L);
          auto now = std::chrono::steady_clock::now();
          if (newest != seen) {
            seen = newest;
            changed = now;
          }
          return now - changed >= quiet;
        },
        timeout);
  }

  // Every call of the log in one line each, for failure messages.
  std::string summary(long since = 0) const {
    std::string out;
    for (const auto& e : requests(since))
      out += std::to_string(e.value("seq", 0L)) + " " + e.value("method", "") + " /" + e.value("endpoint", "") + " " +
             e.value("status", json()).dump() + (e.contains("fault") ? " fault " + e["fault"].dump() : "") + "\n";
    return out;
  }

  // The whole world (sales, shifts, catalogues, ...).
  json world() const {
    auto answer = client().Get("/__test/state?include=catalogue");
    if (!answer || answer->status != 200) return json();
    return json::parse(answer->body, nullptr, false);
  }

 private:
  static httplib::Client client() {
    httplib::Client c("127.0.0.1", backend_port());
    c.set_connection_timeout(2);
    c.set_read_timeout(20);
    return c;
  }

  fs::path dir_;
  fs::path state_file_;
  int starts_ = 0;
  std::optional<ShellProcess> process_;
  std::string problem_;
};

// A session bus of the test's own: the web view's accessibility and portal lookups find it,
// and it ends with the test (an autolaunched one would outlive every run).
class SessionBus {
 public:
  explicit SessionBus(const fs::path& dir) {
    fs::create_directories(dir);
    daemon_.emplace(std::vector<std::string>{find_on_path("dbus-daemon"), "--session", "--nofork", "--print-address=1"},
                    std::map<std::string, std::optional<std::string>>{}, dir);
    wait_until(
        [&] {
          auto lines = daemon_->out_lines();
          if (lines.empty() || lines.front().empty()) return false;
          address_ = lines.front();
          return true;
        },
        10s);
  }
  const std::string& address() const { return address_; }

 private:
  std::optional<ShellProcess> daemon_;
  std::string address_;
};

// --- input through the X server ------------------------------------------------------------

struct Origin {
  int x = 0;
  int y = 0;
};

inline std::optional<Origin> window_origin(const std::string& window_id) {
  std::string info = command_output("xwininfo -id " + window_id + " 2>/dev/null");
  std::smatch x, y;
  if (!std::regex_search(info, x, std::regex(R"(Absolute upper-left X:\s+(-?\d+))")) ||
      !std::regex_search(info, y, std::regex(R"(Absolute upper-left Y:\s+(-?\d+))")))
    return std::nullopt;
  return Origin{std::stoi(x[1]), std::stoi(y[1])};
}

inline bool xdotool(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// A point on the page, in window coordinates of the 1200 by 800 window (a 50-pixel top
// bar, the screen below it).
struct Point {
  int x;
  int y;
};

class Pointer {
 public:
  explicit Pointer(Origin origin) : origin_(origin) {}
  bool click(Point p) const {
    // No --sync: it waits for a motion, and there is none when the pointer is there already.
    return xdotool("mousemove " + std::to_string(origin_.x + p.x) + " " + std::to_string(origin_.y + p.y) +
                   " click 1");
  }
  // Without a window manager the keyboard goes to the window under the pointer.
  bool hover(Point p) const {
    return xdotool("mousemove " + std::to_string(origin_.x + p.x) + " " + std::to_string(origin_.y + p.y));
  }

 private:
  Origin origin_;
};

// The keys of the test process itself through XTest, opened once.
inline XTestKeys& test_keys() {
  static XTestKeys keys;
  return keys;
}

// A person's fastest typing, well apart from a scanner's pace.
constexpr auto kPersonKeyGap = std::chrono::milliseconds(60);
// A keyboard-wedge scanner's keys as a loaded till's X server passes them on: all in one
// go, stamped in one pass. Spaced by the server (XTest's delay), each key waits for a
// wake-up of the server, which a starved server takes late: it then stamps a pause of
// 100 ms and more inside the burst, which the page, going by the stamps, takes for typing.
constexpr unsigned kScannerKeyGapMs = 0;

// Text typed as a person types it (`gap` between keys, never less than a person's fastest).
inline bool type_text(const std::string& text, std::chrono::milliseconds gap = kPersonKeyGap) {
  if (!test_keys().ready()) return false;
  test_keys().paced(text, std::max(gap, kPersonKeyGap));
  return true;
}
inline bool press(const std::string& keys) { return xdotool("key " + keys); }

// A keyboard-wedge scanner: the code's keys and Enter handed to the X server at once, so
// that neither a busy test process nor a busy server opens gaps in the burst.
inline bool scan(const std::string& code) {
  if (!test_keys().ready()) return false;
  test_keys().burst(code, kScannerKeyGapMs);
  return true;
}

// Polls until `done`, giving the input `act` again every `every` (a screen that is still
// being laid out may miss the first one).
inline bool act_until(const std::function<void()>& act, const std::function<bool()>& done,
                      std::chrono::milliseconds every, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    act();
    if (wait_until(done, every)) return true;
  }
  return false;
}

// --- screenshots and the page's text ----------------------------------------------------------

// GTK in the test process itself, for the screen's pixels and the clipboard.
inline bool test_gtk_ready() {
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

// The window's pixels as the screen shows them, written as PNG. Xvfb has no compositor, so
// the root window's area is what the window draws.
inline bool save_screenshot(Origin origin, int width, int height, const fs::path& png) {
  if (!test_gtk_ready()) return false;
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), origin.x, origin.y, width, height);
  if (!pixels) return false;
  fs::create_directories(png.parent_path());
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(pixels, png.c_str(), "png", &error, nullptr);
  if (error) g_error_free(error);
  g_object_unref(pixels);
  return saved;
}

// RGB of each pixel of a rectangle of the screen, row by row.
inline std::vector<std::uint8_t> screen_pixels(Origin origin, Point at, int width, int height) {
  std::vector<std::uint8_t> out;
  if (!test_gtk_ready()) return out;
  GdkPixbuf* pixels =
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), origin.x + at.x, origin.y + at.y, width, height);
  if (!pixels) return out;
  const int stride = gdk_pixbuf_get_rowstride(pixels);
  const int channels = gdk_pixbuf_get_n_channels(pixels);
  const guchar* data = gdk_pixbuf_get_pixels(pixels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) out.push_back(data[y * stride + x * channels + c]);
  g_object_unref(pixels);
  return out;
}

// What the clipboard holds now ("" when nothing answers).
inline std::string clipboard_text() {
  if (!test_gtk_ready()) return "";
  // A clipboard this process set stays "ours" until the X server's notice that another
  // program took it is handled here.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

inline void set_clipboard_text(const std::string& text) {
  if (!test_gtk_ready()) return;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  gtk_clipboard_store(clipboard);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// The page's text as a person reads it off the screen: select all, copy, read the clipboard.
// With the focus in a text field only that field's text is selected, so callers put the
// focus somewhere neutral (or on a dialog's button) first. "" when nothing was copied.
inline std::string copy_screen_text() {
  static const std::string kNothing = "\x01nothing copied\x01";
  set_clipboard_text(kNothing);
  press("ctrl+a");
  press("ctrl+c");
  std::string text;
  wait_until(
      [&] {
        text = clipboard_text();
        return text != kNothing && !text.empty();
      },
      1500ms);
  return text == kNothing ? "" : text;
}

// --- printed documents ---------------------------------------------------------------------------

inline std::set<fs::path> pdfs_in(const fs::path& dir) {
  std::set<fs::path> out;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored))
    if (entry.path().extension() == ".pdf") out.insert(entry.path());
  return out;
}

// The folder of the private PDF queue (scripts/setup-print-queue.sh), or why there is none.
inline std::pair<fs::path, std::string> pdf_queue_dir() {
  const char* dir = std::getenv("TILLORA_TEST_PDF_DIR");
  if (!dir) return {{}, "no PDF queue: run under scripts/setup-print-queue.sh"};
  if (std::string_view(dir).starts_with("unavailable")) return {{}, std::string("the PDF queue could not be set up: ") + dir};
  return {dir, ""};
}

// Watches the queue's folder for documents printed after it was made.
class PrintedDocuments {
 public:
  explicit PrintedDocuments(fs::path dir) : dir_(std::move(dir)), seen_(pdfs_in(dir_)) {}

  // The next document that arrives (its whole text is readable once its name ends in .pdf).
  std::optional<fs::path> next(std::chrono::milliseconds timeout = 30s) {
    std::optional<fs::path> found;
    wait_until(
        [&] {
          for (const auto& pdf : pdfs_in(dir_))
            if (!seen_.contains(pdf)) {
              seen_.insert(pdf);
              found = pdf;
              return true;
            }
          return false;
        },
        timeout);
    return found;
  }
  // Documents that arrived and were not taken yet.
  std::vector<fs::path> drain() {
    std::vector<fs::path> out;
    for (const auto& pdf : pdfs_in(dir_))
      if (!seen_.contains(pdf)) {
        seen_.insert(pdf);
        out.push_back(pdf);
      }
    return out;
  }

 private:
  fs::path dir_;
  std::set<fs::path> seen_;
};

inline std::string pdf_text(const fs::path& pdf) {
  return command_output("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null");
}

// The texts of the QR codes on the document's first page, as zbarimg decodes them.
inline std::vector<std::string> pdf_qr_codes(const fs::path& pdf) {
  const fs::path png = pdf.parent_path() / (pdf.stem().string() + ".qr");
  std::system(("pdftoppm -r 300 -f 1 -l 1 -singlefile -png '" + pdf.string() + "' '" + png.string() + "' 2>/dev/null").c_str());
  std::string out = command_output("zbarimg --quiet --raw -Sdisable -Sqrcode.enable '" + png.string() + ".png' 2>/dev/null");
  std::error_code ignored;
  fs::remove(png.string() + ".png", ignored);
  std::vector<std::string> codes;
  for (auto& line : lines_of(out))
    if (!line.empty()) codes.push_back(line);
  return codes;
}

// --- one run of the real executable --------------------------------------------------------


struct AppRun {
  AppRun(const fs::path& home, const std::string& name, const std::string& bus,
         const std::map<std::string, std::optional<std::string>>& extra = {})
      : output(home / name) {
    fs::create_directories(output);
    auto environment = private_folders(home);
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus;
    auto [inspector_name, inspector_value] = inspector_environment(inspector_port);
    environment[inspector_name] = inspector_value;
    for (const auto& [k, v] : extra) environment[k] = v;
    process.emplace(std::vector<std::string>{TILLORA_EXE}, environment, output);
    window = wait_for_window(process->pid(), "Tillora", 60s);
    if (window) origin = window_origin(window->id);
  }

  std::string describe() const { return "stderr of the host:\n" + process->err() + "\nstdout:\n" + process->out(); }
  bool ready() const { return window && origin; }

  // What `code` (an async function body) returns in the till's page; null when the page
  // could not answer (it is loading, or its web process is gone).
  json page(const std::string& code) const {
    json answer = evaluate_in_page(output, inspector_port, code);
    return answer.value("ok", false) ? answer["value"] : json();
  }

  fs::path output;
  int inspector_port = free_port();
  std::optional<ShellProcess> process;
  std::optional<XWindow> window;
  std::optional<Origin> origin;
};

// The first truthy value that `test` (an async function body) gives in the page within
// `timeout`, or null. The page checks it itself between its own tasks, so one answer covers
// the whole wait.
inline json page_value_when(const AppRun& run, const std::string& test, std::chrono::milliseconds timeout = 30s) {
  // The inspector's driver gives up on an answer after 120 s: longer waits ask again.
  constexpr auto kLongest = 90s;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    const auto now = std::max(0ms, std::min<std::chrono::milliseconds>(left, kLongest));
    const std::string code = "const test = async () => {\n" + test + "\n}\nconst end = Date.now() + " +
                             std::to_string(now.count()) +
                             "\nfor (;;) {\n  try { const v = await test(); if (v) return v } catch {}\n"
                             "  if (Date.now() >= end) return null\n  await new Promise((r) => setTimeout(r, 25))\n}";
    json value = run.page(code);
    if (!value.is_null()) return value;
    if (std::chrono::steady_clock::now() >= end) return json();
    // No answer at all (the page was loading): ask again after a poll's pause.
    std::this_thread::sleep_for(50ms);
  }
}

// Whether `test` (an async function body returning a truthy value once the state has come)
// comes to hold in the page within `timeout`.
inline bool page_holds(const AppRun& run, const std::string& test, std::chrono::milliseconds timeout = 30s) {
  return !page_value_when(run, test, timeout).is_null();
}

// The page's stores, for the states that only they hold (an async function body's lines).
constexpr std::string_view kPageStores = R"JS(
  const pinia = document.querySelector('#app')?.__vue_app__?.config.globalProperties.$pinia
  const store = (name) => pinia?._s.get(name)
)JS";

// Whether no synchronisation of the page runs (neither its download run nor an upload of
// the queued sales) within `timeout`.
inline bool sync_idle(const AppRun& run, std::chrono::milliseconds timeout) {
  return page_holds(run, std::string(kPageStores) +
                             "const sync = store('offlineSync'); return sync && !sync.isFetching && !sync.isSyncing",
                    timeout);
}

// Whether the till's first whole catalogue has been downloaded and saved (the page stamps
// the reload's time only then) within `timeout`.
inline bool catalogue_loaded(const AppRun& run, std::chrono::milliseconds timeout = 600s) {
  return page_holds(run, std::string(kPageStores) + "return !!store('offlineSync')?.lastProductsReloadTime", timeout);
}

// Returns once the page has painted `frames` more frames (its animation-frame callbacks ran
// that often), so that what it drew before is on the screen; false when it paints none.
inline bool frames_painted(const AppRun& run, int frames = 2) {
  return run.page("for (let i = 0; i < " + std::to_string(frames) +
                  "; i++) {\n  const painted = await Promise.race([new Promise((r) => requestAnimationFrame(() => r(true))),"
                  " new Promise((r) => setTimeout(() => r(false), 5000))])\n  if (!painted) return false\n}\nreturn true") ==
         json(true);
}

// Sends keys through `send` and returns once the page has seen the key-up of their last
// key, `key` as the page names it (KeyboardEvent.key, any case): what the keys do in the
// page's own handlers has then run.
inline bool keys_seen(const AppRun& run, const std::function<void()>& send, const std::string& key) {
  static int sent = 0;
  const std::string mark = "__keySeen" + std::to_string(++sent);
  if (!page_holds(run, "document.addEventListener('keyup', (e) => { if (e.key.toLowerCase() === " + json(lower(key)).dump() +
                           ") window." + mark + " = true }, { capture: true }); return true", 10s))
    return false;
  send();
  return page_holds(run, "return window." + mark, 10s);
}

// Presses `keys` (xdotool's names); true once the page has seen the key-up of `key`.
inline bool press_seen(const AppRun& run, const std::string& keys, const std::string& key) {
  return keys_seen(run, [&] { press(keys); }, key);
}

// The element the keyboard is in, as a CSS test for page_holds ("document.activeElement" matches `selector`).
inline std::string focus_in(const std::string& selector) {
  return "return document.activeElement?.matches(" + json(selector).dump() + ")";
}

// The value of the text field `selector` is `value`, as a test for page_holds.
inline std::string field_holds(const std::string& selector, const std::string& value) {
  return "return document.querySelector(" + json(selector).dump() + ")?.value === " + json(value).dump();
}

// The environment of a run that prints into the private PDF queue.
inline std::map<std::string, std::optional<std::string>> printing_environment() {
  // The queue's server is the default one for this run; naming the queue keeps a real
  // printer of the machine out of it.
  return {{"PRINTER", "TilloraPDF"}};
}

// --- the named steps of a road -----------------------------------------------------------------

// Names the step under way in every failure message, and keeps a screenshot of the window
// when a step's pointer input finds nothing to act on.
class Road {
 public:
  explicit Road(std::string name) : name_(std::move(name)) {
    shots_ = fs::path(env_or("TILLORA_TEST_SCREENSHOTS", (kRepoRoot / "test-results/screenshots").string())) / name_;
  }

  void step(const std::string& title) {
    trace_.reset();
    current_ = title;
    trace_.emplace(__FILE__, __LINE__, "step: " + title);
  }
  const std::string& current() const { return current_; }

  // A screenshot of the window named after the step; the text says where it is.
  std::string screenshot(const AppRun& run, const std::string& what = "") {
    if (!run.ready()) return "(no window for a screenshot)";
    std::string file = std::to_string(++shots_taken_) + "-" + slug(current_ + (what.empty() ? "" : " " + what)) + ".png";
    fs::path png = shots_ / file;
    return save_screenshot(*run.origin, run.window->width, run.window->height, png) ? "screenshot: " + png.string()
                                                                                     : "(the screenshot failed)";
  }

  // Clicks `p` until `done` holds; on failure the step's name and a screenshot.
  ::testing::AssertionResult click_until(const AppRun& run, Point p, const std::function<bool()>& done,
                                         const std::string& what, std::chrono::milliseconds every = 2s,
                                         std::chrono::milliseconds timeout = 30s) {
    Pointer pointer(*run.origin);
    if (act_until([&] { pointer.click(p); }, done, every, timeout)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "step \"" << current_ << "\": clicking " << what << " at (" << p.x << ", "
                                         << p.y << ") did nothing; " << screenshot(run, "click failed");
  }

 private:
  static std::string slug(const std::string& text) {
    std::string out;
    for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-';
    return out.substr(0, 80);
  }

  std::string name_;
  fs::path shots_;
  std::string current_;
  int shots_taken_ = 0;
  std::optional<::testing::ScopedTrace> trace_;
};

// --- pieces of the road that several tests walk ------------------------------------------------

// Points of the first screens, taken from their layouts.
inline constexpr Point kLoginUsername{600, 450};         // the "Username:" field of the login card
inline constexpr Point kFirstTillRegister{763, 452};     // "Register" of the first till (TM-001) in "Select Till"
inline constexpr Point kLockScreenSyncButton{946, 101};  // the synchronise button beside "Select User"
inline constexpr Point kLockScreenSearch{600, 160};      // "Search users..." on the lock screen
inline constexpr Point kTillSearchField{400, 198};       // the sales screen's search field
inline constexpr Point kOpeningBalanceEntry{600, 382};   // the entry of "Enter Opening Balance"

// Whether a dialog's backdrop darkens the screen (the sales screen's empty lower left is white).
// The same dark across frames the page painted, so that a backdrop fading in or out (its
// shade changes from frame to frame) does not count.
inline bool backdrop_shown(const AppRun& run) {
  auto shade = [&] { return screen_pixels(*run.origin, {100, 700}, 1, 1); };
  auto dark = [](const std::vector<std::uint8_t>& rgb) { return rgb.size() == 3 && rgb[0] < 200 && rgb[1] < 200 && rgb[2] < 200; };
  const auto before = shade();
  if (!dark(before)) return false;
  return frames_painted(run) && shade() == before;
}

// A click into the text field a cashier types into next: the opening balance's entry while
// that dialog is up, else the search field.
inline void give_page_the_keyboard(const AppRun& run) {
  Pointer(*run.origin).click(backdrop_shown(run) ? kOpeningBalanceEntry : kTillSearchField);
}

// "Select Till" offers a till to register, as a test for page_holds (the login has cached
// the store's and the users' pictures by then).
constexpr std::string_view kSelectTillShown =
    "return [...document.querySelectorAll('.select-till-page button')].some((b) => b.textContent.trim() === 'Register')";

// A fresh device: the demo store administrator logs in and registers it as the first free
// till (TM-001); returns once the catalogue download has ended.
inline ::testing::AssertionResult log_in_and_register(Road& road, AppRun& run, SampleBackend& backend) {
  road.step("the page starts on a fresh device");
  if (!wait_until([&] { return !backend.calls("GET", "", 0).empty(); }, 60s))
    return ::testing::AssertionFailure() << "the page never probed the back end; " << run.describe();
  road.step("the store administrator logs in");
  Pointer pointer(*run.origin);
  auto login = [&] {
    pointer.click(kLoginUsername);
    press("ctrl+a");
    type_text("manager");
    press("Tab ctrl+a");
    type_text("manager123");
    press("Return");
  };
  const long before = backend.last_seq();
  if (!act_until(login, [&] { return !backend.calls("POST", "external/login", before).empty(); }, 2s, 60s))
    return ::testing::AssertionFailure() << "typing into the login card sent no login; " << road.screenshot(run)
                                         << "\nrequests:\n" << backend.summary();
  if (!page_holds(run, std::string(kSelectTillShown), 60s))
    return ::testing::AssertionFailure() << "the login led to no \"Select Till\"; " << road.screenshot(run);
  road.step("the administrator registers the till");
  const long after_login = backend.last_seq();
  auto clicked = road.click_until(
      run, kFirstTillRegister, [&] { return !backend.calls("POST", "external/assign-till", after_login).empty(); },
      "\"Register\" of the first till", 2s, 60s);
  if (!clicked) return clicked;
  if (!catalogue_loaded(run))
    return ::testing::AssertionFailure() << "the catalogue download did not end; requests:\n" << backend.summary();
  return ::testing::AssertionSuccess();
}

// The page's text as a person reads it off the screen: a click where nothing acts (the
// empty part of the sales screen's cart column, which is the backdrop or a blank part of
// any dialog in front) takes the focus off any text field, then select all and copy.
inline constexpr Point kNeutralPoint{990, 540};
inline std::string page_text(const AppRun& run) {
  Pointer(*run.origin).click(kNeutralPoint);
  return copy_screen_text();
}

inline bool shows_text(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Whether the lock screen shows: a click into its search field (which gives the page the
// keyboard), then its title read off the screen.
inline bool lock_screen_shown(const AppRun& run) {
  Pointer(*run.origin).click(kLockScreenSearch);
  return shows_text(page_text(run), "Select User");
}

// The page's alert dialogs, told apart by what they draw: the success icon's green ring and
// the dialog's first button (none for "Synchronized!", which has only its close button).
struct AlertLook {
  Point icon;    // the icon's centre
  Point button;  // a point of the dialog's first button off its label, or {0, 0}
};
inline constexpr AlertLook kInvoiceProcessedLook{{600, 276}, {572, 545}};
inline constexpr AlertLook kSynchronizedLook{{600, 313}, {0, 0}};
inline constexpr AlertLook kShiftClosedLook{{600, 316}, {525, 505}};

inline bool pixel_is(const AppRun& run, Point p, const std::function<bool(int, int, int)>& test) {
  auto rgb = screen_pixels(*run.origin, p, 1, 1);
  return rgb.size() == 3 && test(rgb[0], rgb[1], rgb[2]);
}

// Around `at`, the green of the success icon's check mark (#a5dc86).
inline bool green_ring_near(const AppRun& run, Point at) {
  auto rgb = screen_pixels(*run.origin, {at.x - 25, at.y - 25}, 51, 51);
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    if (rgb[i + 1] > 190 && rgb[i + 1] > rgb[i] + 25 && rgb[i + 1] > rgb[i + 2] + 40) return true;
  return false;
}

inline bool alert_shown(const AppRun& run, const AlertLook& look) {
  if (!green_ring_near(run, look.icon)) return false;
  if (look.button.x == 0) return true;
  // The confirm button's violet (#7066e0).
  return pixel_is(run, look.button, [](int r, int g, int b) { return b > 190 && r < 150 && g < 140; });
}

// On the lock screen: the user's card found by the search field, its password typed and
// Enter. Succeeds once the sales screen ("SALES POINT") shows.
inline ::testing::AssertionResult unlock(Road& road, AppRun& run, const std::string& username,
                                         const std::string& password) {
  Pointer pointer(*run.origin);
  auto text_has = [&](const std::string& what) { return page_text(run).find(what) != std::string::npos; };
  if (!wait_until([&] { return lock_screen_shown(run); }, 60s))
    return ::testing::AssertionFailure() << "step \"" << road.current() << "\": no lock screen; " << road.screenshot(run);
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The search field narrows the cards to this user; Tab reaches its login button and
    // Enter opens the password dialog, whose field takes the keyboard at once.
    pointer.click(kLockScreenSearch);
    press("ctrl+a");
    type_text(username);
    const bool narrowed = page_holds(run, R"JS(
      const cards = [...document.querySelectorAll('.users-page .user-card .user-username')]
      return document.querySelector('.users-page .search-input')?.value === )JS" + json(username).dump() + R"JS(
        && cards.length > 0 && cards[0].textContent.trim() === )JS" + json("@" + username).dump(), 20s);
    if (narrowed) {
      press("Tab");
      press("Return");
    }
    bool left = false;
    if (narrowed && page_holds(run, focus_in(".users-page .password-input"), 20s)) {
      type_text(password);
      if (page_holds(run, field_holds(".users-page .password-input", password), 10s)) {
        press("Return");
        // The password check runs on the device, a while on a loaded machine.
        left = page_holds(run, "return !document.querySelector('.users-page')", 45s);
      }
    }
    if (left) {
      // The sales screen, or its opening-balance dialog, which holds the page (nothing behind
      // it can be selected, so its text is all that copies). A till just unlocked while the
      // lock screen's synchronisation dialog was up takes no keys until a click (the page's
      // text can then not even be selected), so the cashier's click comes first.
      auto sales_screen = [&] {
        give_page_the_keyboard(run);
        return text_has("SALES POINT") || text_has("Enter Opening Balance");
      };
      return wait_until(sales_screen, 30s)
                 ? ::testing::AssertionSuccess()
                 : ::testing::AssertionFailure() << "step \"" << road.current() << "\": the lock screen left, no sales screen came; "
                                                 << road.screenshot(run);
    }
    road.screenshot(run, "unlock attempt " + std::to_string(attempt + 1));
    press("Escape");
  }
  return ::testing::AssertionFailure() << "step \"" << road.current() << "\": unlocking as " << username
                                       << " never showed the sales screen; " << road.screenshot(run);
}

}  // namespace tillora::window_test
