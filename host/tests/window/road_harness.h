#pragma once
// Shared by the window tests that drive the real executable with the real page the way a
// person does: the sample back end on the origin the build is configured for, a private
// session bus, pointer and keys through the X server (xdotool), screenshots and the
// page's text read back through the clipboard, printed PDFs, and the named steps of a
// road. What happened is read from the back end's request log, the printed documents, the
// screen and the page's own elements through the web view's inspector, so the product
// carries no hook for the tests beyond the page's small read-only probe (kPageProbe). Every
// wait is for one of those states, bounded by a deadline that only ends a failure.
//
// Include after window_harness.h.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "inspector.h"
#include "xtest_keys.h"

namespace tillora::window_test {

using nlohmann::json;

// The port of the back-end origin the build compiled in (deployment.env, or the build's
// own settings): the page talks to that port on loopback, so the sample back end runs there.
int backend_port();

std::string lower(std::string text);

std::string env_or(const char* name, const std::string& fallback);

// The sample back end with the demo world. With a state file it can be stopped and started
// again with the same world (a till that loses its network, then gets it back).
class SampleBackend {
 public:
  explicit SampleBackend(const fs::path& dir, bool keep_state = false);

  // Why the back end is not there, or "" when it is.
  const std::string& problem() const { return problem_; }
  bool running() const { return process_.has_value(); }

  bool start();

  // Ends the server the way an operator does (it writes its world on the way out).
  void stop();

  json get(const std::string& path) const;
  json post(const std::string& path, const json& body) const;

  json requests(long since = 0) const;

  // The newest entry of the log, 0 when it is empty.
  long last_seq() const;

  // Requests to `endpoint` after `since` (method "" for any).
  json calls(const std::string& method, const std::string& endpoint, long since) const;

  // Whether a request to `endpoint` has reached the back end and waits for its answer.
  bool in_flight(const std::string& method, const std::string& endpoint) const;

  std::optional<json> wait_for_call(const std::string& method, const std::string& endpoint, long since,
                                    std::chrono::milliseconds timeout) const;

  // Waits until the page has sent nothing but the online probe for `quiet`: the work a step
  // started (a product download, a synchronisation run) has ended.
  bool wait_quiet(std::chrono::milliseconds quiet = 1500ms, std::chrono::milliseconds timeout = 60s) const;

  // Every call of the log in one line each, for failure messages.
  std::string summary(long since = 0) const;

  // The whole world (sales, shifts, catalogues, ...).
  json world() const;

 private:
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
  explicit SessionBus(const fs::path& dir);
  const std::string& address() const { return address_; }

 private:
  std::optional<ShellProcess> daemon_;
  std::string address_;
};

// What a road through the real till starts from: a home of its own, the sample back end with
// the demo world (kept across its restarts with `keep_state`) and a session bus.
struct RoadWorld {
  explicit RoadWorld(bool keep_state = false);

  // Why a road cannot start here (a missing tool, no display, no back end or bus), or "".
  std::string problem() const;

  TempDir home;
  SampleBackend backend;
  SessionBus bus;
};

// --- input through the X server ------------------------------------------------------------

struct Origin {
  int x = 0;
  int y = 0;
};

std::optional<Origin> window_origin(const std::string& window_id);

bool xdotool(const std::string& arguments);

// A point on the page, in window coordinates of the 1200 by 800 window (a 50-pixel top
// bar, the screen below it).
struct Point {
  int x;
  int y;
};

class Pointer {
 public:
  explicit Pointer(Origin origin) : origin_(origin) {}
  bool click(Point p) const;
  // Without a window manager the keyboard goes to the window under the pointer.
  bool hover(Point p) const;

 private:
  Origin origin_;
};

// The keys of the test process itself through XTest, opened once.
XTestKeys& test_keys();

// A person's fastest typing, well apart from a scanner's pace.
constexpr auto kPersonKeyGap = std::chrono::milliseconds(60);
// A keyboard-wedge scanner's keys as a loaded till's X server passes them on: all in one
// go, stamped in one pass. Spaced by the server (XTest's delay), each key waits for a
// wake-up of the server, which a starved server takes late: it then stamps a pause of
// 100 ms and more inside the burst, which the page, going by the stamps, takes for typing.
constexpr unsigned kScannerKeyGapMs = 0;

// Text typed as a person types it (`gap` between keys, never less than a person's fastest).
bool type_text(const std::string& text, std::chrono::milliseconds gap = kPersonKeyGap);
bool press(const std::string& keys);

// A keyboard-wedge scanner: the code's keys and Enter handed to the X server at once, so
// that neither a busy test process nor a busy server opens gaps in the burst.
bool scan(const std::string& code);

// Polls until `done`, giving the input `act` again every `every` (a screen that is still
// being laid out may miss the first one).
bool act_until(const std::function<void()>& act, const std::function<bool()>& done, std::chrono::milliseconds every,
               std::chrono::milliseconds timeout);

// --- screenshots and the page's text ----------------------------------------------------------

// GTK in the test process itself, for the screen's pixels and the clipboard.
bool test_gtk_ready();

// The window's pixels as the screen shows them, written as PNG. Xvfb has no compositor, so
// the root window's area is what the window draws.
bool save_screenshot(Origin origin, int width, int height, const fs::path& png);

// RGB of each pixel of a rectangle of the screen, row by row.
std::vector<std::uint8_t> screen_pixels(Origin origin, Point at, int width, int height);

// What the clipboard holds now ("" when nothing answers).
std::string clipboard_text();

void set_clipboard_text(const std::string& text);

// The page's text as a person reads it off the screen: select all, copy, read the clipboard.
// With the focus in a text field only that field's text is selected, so callers put the
// focus somewhere neutral (or on a dialog's button) first. "" when nothing was copied.
std::string copy_screen_text();

// --- printed documents ---------------------------------------------------------------------------

std::set<fs::path> pdfs_in(const fs::path& dir);

// The folder of the private PDF queue (scripts/setup-print-queue.sh), or why there is none.
std::pair<fs::path, std::string> pdf_queue_dir();

// Watches the queue's folder for documents printed after it was made.
class PrintedDocuments {
 public:
  explicit PrintedDocuments(fs::path dir);

  // The next document that arrives (its whole text is readable once its name ends in .pdf).
  std::optional<fs::path> next(std::chrono::milliseconds timeout = 30s);
  // Documents that arrived and were not taken yet.
  std::vector<fs::path> drain();

 private:
  fs::path dir_;
  std::set<fs::path> seen_;
};

std::string pdf_text(const fs::path& pdf);

// The texts of the QR codes on the document's first page, as zbarimg decodes them.
std::vector<std::string> pdf_qr_codes(const fs::path& pdf);

// --- one run of the real executable --------------------------------------------------------

struct AppRun {
  AppRun(const fs::path& home, const std::string& name, const std::string& bus,
         const std::map<std::string, std::optional<std::string>>& extra = {});

  std::string describe() const;
  bool ready() const { return window && origin; }

  // What `code` (an async function body) returns in the till's page; null when the page
  // could not answer (it is loading, or its web process is gone).
  json page(const std::string& code) const;

  fs::path output;
  int inspector_port = free_port();
  std::optional<ShellProcess> process;
  std::optional<XWindow> window;
  std::optional<Origin> origin;
};

// The first truthy value that `test` (an async function body) gives in the page within
// `timeout`, or null. The page checks it itself between its own tasks, so one answer covers
// the whole wait.
json page_value_when(const AppRun& run, const std::string& test, std::chrono::milliseconds timeout = 30s);

// Whether `test` (an async function body returning a truthy value once the state has come)
// comes to hold in the page within `timeout`.
bool page_holds(const AppRun& run, const std::string& test, std::chrono::milliseconds timeout = 30s);

// The page's probe for tests and benchmarks (web/src/testing/pageProbe.ts, its members typed
// there), for the states that only the page's stores hold: an async function body's line
// that names it `probe` (undefined until the page has mounted).
constexpr std::string_view kPageProbe = "const probe = window.__tilloraProbe\n";

// Whether no synchronisation of the page runs (neither its download run nor an upload of
// the queued sales) within `timeout`.
bool sync_idle(const AppRun& run, std::chrono::milliseconds timeout);

// Whether the till's first whole catalogue has been downloaded and saved (the page stamps
// the reload's time only then) within `timeout`.
bool catalogue_loaded(const AppRun& run, std::chrono::milliseconds timeout = 600s);

// Returns once the page has painted `frames` more frames (its animation-frame callbacks ran
// that often), so that what it drew before is on the screen; false when it paints none.
bool frames_painted(const AppRun& run, int frames = 2);

// Sends keys through `send` and returns once the page has seen the key-up of their last
// key, `key` as the page names it (KeyboardEvent.key, any case): what the keys do in the
// page's own handlers has then run.
bool keys_seen(const AppRun& run, const std::function<void()>& send, const std::string& key);

// Presses `keys` (xdotool's names); true once the page has seen the key-up of `key`.
bool press_seen(const AppRun& run, const std::string& keys, const std::string& key);

// The element the keyboard is in, as a CSS test for page_holds ("document.activeElement" matches `selector`).
std::string focus_in(const std::string& selector);

// The value of the text field `selector` is `value`, as a test for page_holds.
std::string field_holds(const std::string& selector, const std::string& value);

// The environment of a run that prints into the private PDF queue.
std::map<std::string, std::optional<std::string>> printing_environment();

// --- the named steps of a road -----------------------------------------------------------------

// Names the step under way in every failure message, and keeps a screenshot of the window
// when a step's pointer input finds nothing to act on.
class Road {
 public:
  explicit Road(std::string name);

  void step(const std::string& title);
  const std::string& current() const { return current_; }

  // A screenshot of the window named after the step; the text says where it is.
  std::string screenshot(const AppRun& run, const std::string& what = "");

  // Clicks `p` until `done` holds; on failure the step's name and a screenshot.
  ::testing::AssertionResult click_until(const AppRun& run, Point p, const std::function<bool()>& done,
                                         const std::string& what, std::chrono::milliseconds every = 2s,
                                         std::chrono::milliseconds timeout = 30s);

 private:
  static std::string slug(const std::string& text);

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
bool backdrop_shown(const AppRun& run);

// A click into the text field a cashier types into next: the opening balance's entry while
// that dialog is up, else the search field.
void give_page_the_keyboard(const AppRun& run);

// "Select Till" offers a till to register, as a test for page_holds (the login has cached
// the store's and the users' pictures by then).
constexpr std::string_view kSelectTillShown =
    "return [...document.querySelectorAll('.select-till-page button')].some((b) => b.textContent.trim() === 'Register')";

// A fresh device: the demo store administrator logs in and registers it as the first free
// till (TM-001); returns once the catalogue download has ended.
::testing::AssertionResult log_in_and_register(Road& road, AppRun& run, SampleBackend& backend);

// The page's text as a person reads it off the screen: a click where nothing acts (the
// empty part of the sales screen's cart column, which is the backdrop or a blank part of
// any dialog in front) takes the focus off any text field, then select all and copy.
inline constexpr Point kNeutralPoint{990, 540};
std::string page_text(const AppRun& run);

bool shows_text(const std::string& text, const std::string& what);

// Whether the lock screen shows: a click into its search field (which gives the page the
// keyboard), then its title read off the screen.
bool lock_screen_shown(const AppRun& run);

// The page's alert dialogs, told apart by what they draw: the success icon's green ring and
// the dialog's first button (none for "Synchronized!", which has only its close button).
struct AlertLook {
  Point icon;    // the icon's centre
  Point button;  // a point of the dialog's first button off its label, or {0, 0}
};
inline constexpr AlertLook kInvoiceProcessedLook{{600, 276}, {572, 545}};
inline constexpr AlertLook kSynchronizedLook{{600, 313}, {0, 0}};
inline constexpr AlertLook kShiftClosedLook{{600, 316}, {525, 505}};

bool pixel_is(const AppRun& run, Point p, const std::function<bool(int, int, int)>& test);

// Around `at`, the green of the success icon's check mark (#a5dc86).
bool green_ring_near(const AppRun& run, Point at);

bool alert_shown(const AppRun& run, const AlertLook& look);

// On the lock screen: the user's card found by the search field, its password typed and
// Enter. Succeeds once the sales screen ("SALES POINT") shows.
::testing::AssertionResult unlock(Road& road, AppRun& run, const std::string& username, const std::string& password);

}  // namespace tillora::window_test
