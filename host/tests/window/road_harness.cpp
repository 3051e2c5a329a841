// The road of the window tests: the sample back end, input and screen through the X server,
// printed documents, runs of the real executable and their named steps (road_harness.h).
#include "window_harness.h"

#include "road_harness.h"

#include <gtk/gtk.h>
#include <httplib.h>

#include <algorithm>

namespace tillora::window_test {
namespace {

// The sample back end's test routes on the build's port.
httplib::Client backend_client() {
  // Each request gets a client of its own, so calls share no connection. A connection not made
  // within 2 s fails, which keeps the readiness poll in SampleBackend::start moving, while a route
  // that has accepted the request may take 20 s to answer.
  httplib::Client c("127.0.0.1", backend_port());
  c.set_connection_timeout(2);
  c.set_read_timeout(20);
  return c;
}

}  // namespace

int backend_port() {
  static const int port = [] {
    const std::string origin = build_host_config().deployment.backend_origin;
    std::smatch m;
    if (std::regex_search(origin, m, std::regex(R"(:(\d+)/?$)"))) return std::stoi(m[1]);
    return origin.starts_with("https:") ? 443 : 80;
  }();
  return port;
}

std::string lower(std::string text) {
  // std::tolower is undefined for negative values, so each character is taken as an unsigned char.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A variable that is set but empty counts as not set.
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

SampleBackend::SampleBackend(const fs::path& dir, bool keep_state) : dir_(dir) {
  fs::create_directories(dir);
  // This has to be set before start(), which adds the --state argument only when the path is not
  // empty.
  if (keep_state) state_file_ = dir / "world.json";
  start();
}

// Does nothing while a process is held, and can be called again after stop(): the new process then
// gets the same state file, if there is one. The constructor drops the result, so a failed first
// start is known only from problem_, which RoadWorld::problem passes on.
bool SampleBackend::start() {
  if (process_) return true;
  problem_.clear();
  // Checked before launching, because a server already on this port could answer the poll below in
  // place of the one started here.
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
  std::vector<std::string> argv{node, (repo_root() / "sample-backend/server.mjs").string(), "--port",
                                std::to_string(backend_port()), "--seed", "demo"};
  if (!state_file_.empty()) argv.insert(argv.end(), {"--state", state_file_.string()});
  // Each start writes to a new numbered folder, so the output of a restart does not mix with that
  // of the run before.
  fs::path out = dir_ / ("run" + std::to_string(++starts_));
  fs::create_directories(out);
  process_.emplace(argv, std::map<std::string, std::optional<std::string>>{}, out);
  // An answer with status 200 is awaited rather than an open port, so true means that the test
  // routes already work.
  bool up = wait_until(
      [&] {
        auto answer = backend_client().Get("/__test/requests");
        return answer && answer->status == 200;
      },
      30s);
  if (!up) {
    // The error output is read before the reset, which destroys the object holding it. Leaving
    // process_ empty also lets a later start() try again instead of returning true at once.
    problem_ = "the sample back end did not start; its stderr:\n" + process_->err();
    process_.reset();
  }
  return up;
}

void SampleBackend::stop() {
  if (!process_) return;
  // Waiting for the exit, for up to 15 s, gives the port back before a following start(), which
  // refuses a port that is still in use.
  kill(process_->pid(), SIGTERM);
  process_->wait_exit(15s);
  process_.reset();
}

// No answer, or a status other than 200, gives a null value. A body that is not JSON gives the
// library's discarded value, since parse is told not to throw.
json SampleBackend::get(const std::string& path) const {
  auto answer = backend_client().Get("/__test/" + path);
  if (!answer || answer->status != 200) return {};
  return json::parse(answer->body, nullptr, false);
}

json SampleBackend::post(const std::string& path, const json& body) const {
  auto answer = backend_client().Post("/__test/" + path, body.dump(), "application/json");
  if (!answer || answer->status != 200) return {};
  return json::parse(answer->body, nullptr, false);
}

json SampleBackend::requests(long since) const { return get("requests?since=" + std::to_string(since)).value("entries", json::array()); }

// Takes the last entry of the log as the newest. Read it before an action and pass it on as
// `since`, as log_in_and_register does, so that earlier requests cannot pass for the effect of
// that action. An empty log gives 0.
long SampleBackend::last_seq() const {
  json entries = requests();
  return entries.empty() ? 0 : entries.back().value("seq", 0L);
}

// An empty method matches every method, but the endpoint is always compared in full and has no
// leading slash. An empty endpoint therefore matches just the entries that name none, which is
// what log_in_and_register waits for with "GET".
json SampleBackend::calls(const std::string& method, const std::string& endpoint, long since) const {
  json out = json::array();
  for (const auto& e : requests(since))
    if (e.value("endpoint", "") == endpoint && (method.empty() || e.value("method", "") == method)) out.push_back(e);
  return out;
}

bool SampleBackend::in_flight(const std::string& method, const std::string& endpoint) const {
  // A `since` past any entry: only the requests under way come back.
  return std::ranges::any_of(get("requests?since=9223372036854775807").value("inFlight", json::array()), [&](const json& f) {
    return f.value("method", "") == method && f.value("endpoint", "") == endpoint;
  });
}

std::optional<json> SampleBackend::wait_for_call(const std::string& method, const std::string& endpoint, long since,
                                                 std::chrono::milliseconds timeout) const {
  // Holds the first match in log order. It stays empty on a timeout, so the result of wait_until
  // is not needed.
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

bool SampleBackend::wait_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) const {
  // No entry has this number, so the first poll always counts as a change and the quiet period
  // starts there at the earliest. With a quiet of 2 s and a last new entry noticed at 5 s, the
  // wait ends at about 7 s, so the timeout must be longer than the quiet period.
  long seen = -1;
  auto changed = std::chrono::steady_clock::now();
  return wait_until(
      [&] {
        long newest = 0;
        // Entries without an endpoint are passed over, so they do not restart the quiet period.
        for (const auto& e : requests())
          if (!e.value("endpoint", "").empty()) newest = e.value("seq", 0L);
        auto now = std::chrono::steady_clock::now();
        if (newest != seen) {
          seen = newest;
          changed = now;
        }
        return now - changed >= quiet;
      },
      timeout);
}

// One line for each entry, such as "12 POST /external/login 200", with the fault added when the
// entry has one. The status is dumped as JSON, so an entry without a status shows null.
std::string SampleBackend::summary(long since) const {
  std::string out;
  for (const auto& e : requests(since))
    out += std::to_string(e.value("seq", 0L)) + " " + e.value("method", "") + " /" + e.value("endpoint", "") + " " +
           e.value("status", json()).dump() + (e.contains("fault") ? " fault " + e["fault"].dump() : "") + "\n";
  return out;
}

json SampleBackend::world() const {
  auto answer = backend_client().Get("/__test/state?include=catalogue");
  if (!answer || answer->status != 200) return {};
  return json::parse(answer->body, nullptr, false);
}

SessionBus::SessionBus(const fs::path& dir) {
  fs::create_directories(dir);
  // The daemon writes its address to descriptor 1, its standard output, where the wait below picks
  // up the first line. --nofork keeps it in the process held here instead of letting it move to a
  // child. If no line comes within 10 s the address stays empty, and RoadWorld::problem reports
  // that.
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

// Members are built in the order the class declares them, so home has to stand before backend and
// bus there: both take their folders from it.
RoadWorld::RoadWorld(bool keep_state) : backend(home.path() / "backend", keep_state), bus(home.path() / "bus") {}

// Gives the first hindrance found, or an empty string when the tests can run. The back end and the
// bus were started by the constructor; their outcome is only read here.
std::string RoadWorld::problem() const {
  if (find_on_path("xdotool").empty()) return "xdotool is missing (scripts/install-deps.sh installs it)";
  if (!test_gtk_ready()) return "no display for the test's own screenshots and clipboard";
  if (!backend.problem().empty()) return backend.problem();
  if (bus.address().empty()) return "no session bus";
  return "";
}

// --- input through the X server ------------------------------------------------------------

std::optional<Origin> window_origin(const std::string& window_id) {
  // Both lines must be found, so a window that is gone gives no origin instead of (0, 0). The
  // minus sign is allowed because a window can begin left of the screen or above it.
  std::string info = command_output("xwininfo -id " + window_id + " 2>/dev/null");
  std::smatch x, y;
  if (!std::regex_search(info, x, std::regex(R"(Absolute upper-left X:\s+(-?\d+))")) ||
      !std::regex_search(info, y, std::regex(R"(Absolute upper-left Y:\s+(-?\d+))")))
    return std::nullopt;
  return Origin{std::stoi(x[1]), std::stoi(y[1])};
}

// The arguments pass through a shell, which splits them into words, so whatever needs quoting must
// arrive quoted. True means that xdotool exited with 0, not that the page reacted.
bool xdotool(const std::string& arguments) {
  return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

bool Pointer::click(Point p) const {
  // No --sync: it waits for a motion, and there is none when the pointer is there already.
  return xdotool("mousemove " + std::to_string(origin_.x + p.x) + " " + std::to_string(origin_.y + p.y) +
                 " click 1");
}

bool Pointer::hover(Point p) const {
  return xdotool("mousemove " + std::to_string(origin_.x + p.x) + " " + std::to_string(origin_.y + p.y));
}

XTestKeys& test_keys() {
  static XTestKeys keys;
  return keys;
}

// The gap can only be lengthened: a value below kPersonKeyGap is raised to it. True means that the
// keys were sent; whether the field took them has to be checked in the page, as unlock does with
// field_holds.
bool type_text(const std::string& text, std::chrono::milliseconds gap) {
  if (!test_keys().ready()) return false;
  test_keys().paced(text, std::max(gap, kPersonKeyGap));
  return true;
}

// Several chords separated by spaces are pressed in turn, so "Tab ctrl+a" moves to the next field
// and then selects its content.
bool press(const std::string& keys) { return xdotool("key " + keys); }

bool scan(const std::string& code) {
  if (!test_keys().ready()) return false;
  test_keys().burst(code, kScannerKeyGapMs);
  return true;
}

// The action is repeated until the condition holds, so it must bear being done more than once. The
// deadline is looked at only between rounds: with 2 s and 60 s there are at most about 30 rounds,
// and the last one may end a little after the timeout.
bool act_until(const std::function<void()>& act, const std::function<bool()>& done,
               std::chrono::milliseconds every, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    act();
    if (wait_until(done, every)) return true;
  }
  return false;
}

// --- screenshots and the page's text ----------------------------------------------------------

bool test_gtk_ready() {
  // Unlike gtk_init, this returns false without a display instead of ending the process. The
  // result is kept, so GTK is initialised once.
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

bool save_screenshot(Origin origin, int width, int height, const fs::path& png) {
  if (!test_gtk_ready()) return false;
  // The picture is cut from the root window, so it shows whatever is on the screen in that area,
  // including a window lying over the one under test.
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), origin.x, origin.y, width, height);
  if (!pixels) return false;
  fs::create_directories(png.parent_path());
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(pixels, png.c_str(), "png", &error, nullptr);
  if (error) g_error_free(error);
  g_object_unref(pixels);
  return saved;
}

// Gives red, green and blue for each pixel, row by row, without padding or alpha: width * height *
// 3 bytes. The result is empty when the capture fails, so callers check the size before they index
// it.
std::vector<std::uint8_t> screen_pixels(Origin origin, Point at, int width, int height) {
  std::vector<std::uint8_t> out;
  if (!test_gtk_ready()) return out;
  GdkPixbuf* pixels =
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), origin.x + at.x, origin.y + at.y, width, height);
  if (!pixels) return out;
  // Rows may be padded, so a row is found by the stride and not by the width. With 51 pixels of 3
  // channels and a stride of 156, the pixel at x 1, y 2 starts at byte 2 * 156 + 3 = 315.
  const int stride = gdk_pixbuf_get_rowstride(pixels);
  const int channels = gdk_pixbuf_get_n_channels(pixels);
  const guchar* data = gdk_pixbuf_get_pixels(pixels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) out.push_back(data[y * stride + x * channels + c]);
  g_object_unref(pixels);
  return out;
}

std::string clipboard_text() {
  if (!test_gtk_ready()) return "";
  // A clipboard this process set stays "ours" until the X server's notice that another
  // program took it is handled here.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  // This runs the main loop until the owner of the clipboard answers, and gives null when there is
  // no text. The string belongs to the caller, hence the g_free.
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void set_clipboard_text(const std::string& text) {
  if (!test_gtk_ready()) return;
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  gtk_clipboard_store(clipboard);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

std::string copy_screen_text() {
  // Put on the clipboard first, so that a copy which never happened can be told from a text left
  // there by an earlier one. If it is still there after 1.5 s, the result is empty.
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

std::set<fs::path> pdfs_in(const fs::path& dir) {
  std::set<fs::path> out;
  // With the error code, a folder that cannot be opened gives an empty set instead of an
  // exception.
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored))
    if (entry.path().extension() == ".pdf") out.insert(entry.path());
  return out;
}

// The second value says why there is no queue; the folder may be used only when it is empty.
std::pair<fs::path, std::string> pdf_queue_dir() {
  const char* dir = std::getenv("TILLORA_TEST_PDF_DIR");
  if (!dir) return {{}, "no PDF queue: run under scripts/setup-print-queue.sh"};
  if (std::string_view(dir).starts_with("unavailable")) return {{}, std::string("the PDF queue could not be set up: ") + dir};
  return {dir, ""};
}

// The files present now count as seen, so this must be built before the action whose documents are
// wanted. seen_ reads dir_, which therefore has to be declared first.
PrintedDocuments::PrintedDocuments(fs::path dir) : dir_(std::move(dir)), seen_(pdfs_in(dir_)) {}

// Hands out one new document per call and marks it as seen. When several are waiting, they come in
// the order of their paths, not of their arrival.
std::optional<fs::path> PrintedDocuments::next(std::chrono::milliseconds timeout) {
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

// Takes everything new at once and does not wait, so it also shows whether more was printed than
// the calls of next() took.
std::vector<fs::path> PrintedDocuments::drain() {
  std::vector<fs::path> out;
  for (const auto& pdf : pdfs_in(dir_))
    if (!seen_.contains(pdf)) {
      seen_.insert(pdf);
      out.push_back(pdf);
    }
  return out;
}

std::string pdf_text(const fs::path& pdf) {
  // -layout keeps texts that stand side by side on the page on one line of the output.
  return command_output("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null");
}

std::vector<std::string> pdf_qr_codes(const fs::path& pdf) {
  // pdftoppm adds ".png" itself, so receipt.pdf becomes receipt.qr.png beside it. That extension
  // keeps the picture out of pdfs_in, and it is removed once it has been read.
  const fs::path png = pdf.parent_path() / (pdf.stem().string() + ".qr");
  std::system(("pdftoppm -r 300 -f 1 -l 1 -singlefile -png '" + pdf.string() + "' '" + png.string() + "' 2>/dev/null").c_str());
  // All kinds of code are switched off before QR is switched on, so the order of the two options
  // matters. --raw leaves out the prefix naming the kind, so a line is the content alone.
  std::string out = command_output("zbarimg --quiet --raw -Sdisable -Sqrcode.enable '" + png.string() + ".png' 2>/dev/null");
  std::error_code ignored;
  fs::remove(png.string() + ".png", ignored);
  std::vector<std::string> codes;
  for (auto& line : lines_of(out))
    if (!line.empty()) codes.push_back(line);
  return codes;
}

// --- one run of the real executable --------------------------------------------------------

AppRun::AppRun(const fs::path& home, const std::string& name, const std::string& bus,
               const std::map<std::string, std::optional<std::string>>& extra)
    : output(home / name) {
  fs::create_directories(output);
  auto environment = private_folders(home);
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus;
  auto [inspector_name, inspector_value] = inspector_environment(inspector_port);
  environment[inspector_name] = inspector_value;
  // Applied last, so a test can replace any of the values set above.
  for (const auto& [k, v] : extra) environment[k] = v;
  process.emplace(std::vector<std::string>{tillora_exe()}, environment, output);
  window = wait_for_window(process->pid(), "Tillora", 60s);
  // Without a window the origin stays empty too, and it must be present before a Pointer is made
  // from it. It is read once, so a window that moves later would make the clicks and pixel checks
  // miss.
  if (window) origin = window_origin(window->id);
}

std::string AppRun::describe() const { return "stderr of the host:\n" + process->err() + "\nstdout:\n" + process->out(); }

// Code that fails and code that returns null both come back as null, so a caller who has to tell
// them apart must return something else on success.
json AppRun::page(const std::string& code) const {
  json answer = evaluate_in_page(output, inspector_port, code);
  return answer.value("ok", false) ? answer["value"] : json();
}

json page_value_when(const AppRun& run, const std::string& test, std::chrono::milliseconds timeout) {
  // The inspector's driver gives up on an answer after 120 s: longer waits ask again.
  constexpr auto kLongest = 90s;
  // The polling runs inside the page every 25 ms, so one inspector message covers a long wait. A
  // timeout of 200 s is asked in pieces of 90, 90 and 20 s. Negative time left is raised to 0, and
  // the test still runs once.
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    const auto now = std::max(0ms, std::min<std::chrono::milliseconds>(left, kLongest));
    // The test is the body of an async function and holds when its value is truthy, so 0, false
    // and "" keep it waiting. Exceptions are swallowed, which lets a test read elements that do
    // not exist yet.
    const std::string code = "const test = async () => {\n" + test + "\n}\nconst end = Date.now() + " +
                             std::to_string(now.count()) +
                             "\nfor (;;) {\n  try { const v = await test(); if (v) return v } catch {}\n"
                             "  if (Date.now() >= end) return null\n  await new Promise((r) => setTimeout(r, 25))\n}";
    json value = run.page(code);
    if (!value.is_null()) return value;
    if (std::chrono::steady_clock::now() >= end) return {};
    // No answer at all (the page was loading): ask again after a poll's pause.
    std::this_thread::sleep_for(50ms);
  }
}

bool page_holds(const AppRun& run, const std::string& test, std::chrono::milliseconds timeout) {
  return !page_value_when(run, test, timeout).is_null();
}

bool sync_idle(const AppRun& run, std::chrono::milliseconds timeout) {
  // While the page has no probe, `sync` is undefined and the wait goes on, so a page that is still
  // loading does not pass as idle.
  return page_holds(run, std::string(kPageProbe) +
                             "const sync = probe?.offlineSync; return sync && !sync.isFetching && !sync.isSyncing",
                    timeout);
}

bool catalogue_loaded(const AppRun& run, std::chrono::milliseconds timeout) {
  return page_holds(run, std::string(kPageProbe) + "return !!probe?.offlineSync.lastProductsReloadTime", timeout);
}

bool frames_painted(const AppRun& run, int frames) {
  // Each frame has 5 s to come. A page that has stopped painting thus gives false instead of
  // holding the inspector's answer back.
  return run.page("for (let i = 0; i < " + std::to_string(frames) +
                  "; i++) {\n  const painted = await Promise.race([new Promise((r) => requestAnimationFrame(() => r(true))),"
                  " new Promise((r) => setTimeout(() => r(false), 5000))])\n  if (!painted) return false\n}\nreturn true") ==
         json(true);
}

bool keys_seen(const AppRun& run, const std::function<void()>& send, const std::string& key) {
  // Each call has its own mark in the page, so the flag set by an earlier key cannot answer for
  // this one.
  static int sent = 0;
  const std::string mark = "__keySeen" + std::to_string(++sent);
  // The listener must be in place before the keys are sent, or a quick key would be missed. It
  // listens in the capture phase on the document, ahead of handlers on the elements, which could
  // stop the event.
  if (!page_holds(run, "document.addEventListener('keyup', (e) => { if (e.key.toLowerCase() === " + json(lower(key)).dump() +
                           ") window." + mark + " = true }, { capture: true }); return true", 10s))
    return false;
  send();
  return page_holds(run, "return window." + mark, 10s);
}

// The two names come from different sets: `keys` is what xdotool calls them, `key` is the
// browser's event.key. The Enter key is "Return" in the first and "Enter" in the second.
bool press_seen(const AppRun& run, const std::string& keys, const std::string& key) {
  return keys_seen(run, [&] { press(keys); }, key);
}

std::string focus_in(const std::string& selector) {
  // Dumping the selector as JSON makes it a quoted script string, so quotes inside it, as in
  // [name="x"], do not end it early.
  return "return document.activeElement?.matches(" + json(selector).dump() + ")";
}

std::string field_holds(const std::string& selector, const std::string& value) {
  return "return document.querySelector(" + json(selector).dump() + ")?.value === " + json(value).dump();
}

std::map<std::string, std::optional<std::string>> printing_environment() {
  // The queue's server is the default one for this run; naming the queue keeps a real
  // printer of the machine out of it.
  return {{"PRINTER", "TilloraPDF"}};
}

// --- the named steps of a road -----------------------------------------------------------------

Road::Road(std::string name) : name_(std::move(name)) {
  shots_ = fs::path(env_or("TILLORA_TEST_SCREENSHOTS", (repo_root() / "test-results/screenshots").string())) / name_;
}

void Road::step(const std::string& title) {
  // The old trace is taken off before the new one is put on, so a failure names just the step it
  // happened in. The trace lives as long as the Road or until the next step.
  trace_.reset();
  current_ = title;
  trace_.emplace(__FILE__, __LINE__, "step: " + title);
}

std::string Road::screenshot(const AppRun& run, const std::string& what) {
  if (!run.ready()) return "(no window for a screenshot)";
  // The running number keeps two shots of the same step apart. Shot 3 of "the till opens" with
  // "click failed" becomes 3-the-till-opens-click-failed.png.
  std::string file = std::to_string(++shots_taken_) + "-" + slug(current_ + (what.empty() ? "" : " " + what)) + ".png";
  fs::path png = shots_ / file;
  return save_screenshot(*run.origin, run.window->width, run.window->height, png) ? "screenshot: " + png.string()
                                                                                   : "(the screenshot failed)";
}

::testing::AssertionResult Road::click_until(const AppRun& run, Point p, const std::function<bool()>& done,
                                             const std::string& what, std::chrono::milliseconds every,
                                             std::chrono::milliseconds timeout) {
  Pointer pointer(*run.origin);
  if (act_until([&] { pointer.click(p); }, done, every, timeout)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "step \"" << current_ << "\": clicking " << what << " at (" << p.x << ", "
                                       << p.y << ") did nothing; " << screenshot(run, "click failed");
}

std::string Road::slug(const std::string& text) {
  // Each byte that is neither letter nor digit becomes a dash, with no merging: "Select Till!"
  // gives select-till-. The cut at 80 keeps file names short.
  std::string out;
  for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-';
  return out.substr(0, 80);
}

// --- pieces of the road that several tests walk ------------------------------------------------

bool backdrop_shown(const AppRun& run) {
  auto shade = [&] { return screen_pixels(*run.origin, {100, 700}, 1, 1); };
  auto dark = [](const std::vector<std::uint8_t>& rgb) { return rgb.size() == 3 && rgb[0] < 200 && rgb[1] < 200 && rgb[2] < 200; };
  // One pixel is compared before and after some painted frames. A shade that is still fading
  // changes between the two and counts as not shown, so true means that it has settled. Dark means
  // under 200 in all three colours: 128 passes, 255 does not.
  const auto before = shade();
  if (!dark(before)) return false;
  return frames_painted(run) && shade() == before;
}

void give_page_the_keyboard(const AppRun& run) {
  Pointer(*run.origin).click(backdrop_shown(run) ? kOpeningBalanceEntry : kTillSearchField);
}

::testing::AssertionResult log_in_and_register(Road& road, AppRun& run, SampleBackend& backend) {
  road.step("the page starts on a fresh device");
  if (!wait_until([&] { return !backend.calls("GET", "", 0).empty(); }, 60s))
    return ::testing::AssertionFailure() << "the page never probed the back end; " << run.describe();
  road.step("the store administrator logs in");
  Pointer pointer(*run.origin);
  // The whole sequence may run again every 2 s, so each field is selected first and new text
  // replaces what an earlier round left instead of being added to it.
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
  // The request alone only proves that the form was sent; the till list shows that the login was
  // accepted.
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

std::string page_text(const AppRun& run) {
  // The click takes the keyboard out of any field. Otherwise Ctrl+A would select the content of
  // that field and not the page.
  Pointer(*run.origin).click(kNeutralPoint);
  return copy_screen_text();
}

bool shows_text(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

bool lock_screen_shown(const AppRun& run) {
  // This check is not passive: it clicks twice, moves the focus and replaces the clipboard, so a
  // caller has to set the focus again before typing.
  Pointer(*run.origin).click(kLockScreenSearch);
  return shows_text(page_text(run), "Select User");
}

bool pixel_is(const AppRun& run, Point p, const std::function<bool(int, int, int)>& test) {
  auto rgb = screen_pixels(*run.origin, p, 1, 1);
  // A failed capture gives no bytes and so counts as false, whatever the test would accept.
  return rgb.size() == 3 && test(rgb[0], rgb[1], rgb[2]);
}

bool green_ring_near(const AppRun& run, Point at) {
  // A square of 51 by 51 pixels centred on the point is searched, and one matching pixel is
  // enough. The colour (165, 220, 134) passes, as 220 is over 190, over 165 + 25 and over 134 +
  // 40; white fails because its green does not exceed its red.
  auto rgb = screen_pixels(*run.origin, {at.x - 25, at.y - 25}, 51, 51);
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    if (rgb[i + 1] > 190 && rgb[i + 1] > rgb[i] + 25 && rgb[i + 1] > rgb[i + 2] + 40) return true;
  return false;
}

bool alert_shown(const AppRun& run, const AlertLook& look) {
  if (!green_ring_near(run, look.icon)) return false;
  // An x of 0 stands for an alert without a button to check, so the ring alone decides.
  if (look.button.x == 0) return true;
  // The confirm button's violet (#7066e0).
  return pixel_is(run, look.button, [](int r, int g, int b) { return b > 190 && r < 150 && g < 140; });
}

::testing::AssertionResult unlock(Road& road, AppRun& run, const std::string& username,
                                  const std::string& password) {
  Pointer pointer(*run.origin);
  auto text_has = [&](const std::string& what) { return page_text(run).find(what) != std::string::npos; };
  if (!wait_until([&] { return lock_screen_shown(run); }, 60s))
    return ::testing::AssertionFailure() << "step \"" << road.current() << "\": no lock screen; " << road.screenshot(run);
  // Each attempt confirms a step in the page before it sends the next keys, so the password is
  // typed only once its field has the focus. A step that fails leads to the Escape at the end and
  // a fresh attempt.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The search field narrows the cards to this user; Tab reaches its login button and
    // Enter opens the password dialog, whose field takes the keyboard at once.
    pointer.click(kLockScreenSearch);
    press("ctrl+a");
    type_text(username);
    // The first card must be this user's, because Tab and Enter act on the first login button. The
    // field is checked as well, since the cards could match before the whole name has arrived.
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
      // Enter is pressed only when the field holds the full password, so a lost key costs an
      // attempt here and does not send a wrong password.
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
    // Closes a password dialog that may still be open, so that the next attempt can reach the
    // search field.
    press("Escape");
  }
  return ::testing::AssertionFailure() << "step \"" << road.current() << "\": unlocking as " << username
                                       << " never showed the sales screen; " << road.screenshot(run);
}

}  // namespace tillora::window_test
