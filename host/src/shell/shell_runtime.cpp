/*
 * Routes what the page sends, and what the host sends back, through one long-lived runtime object.
 * Page messages are checked for origin and key, then go either to the command handler or to a
 * registered service, while print requests take their own path to the printer. The two small
 * adapter classes let commands and services reach the runtime through interfaces, and both only
 * borrow it, so it has to outlive them. Windows, listeners and the printer belong to the main
 * thread; work from other threads is queued there. Every way out ends in a single shutdown routine
 * that never returns.
 */
#include "shell/shell_runtime.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "bridge/call_parser.h"
#include "platform/known_folders.h"
#include "shell/bridge_message.h"
#include "services/page_services.h"
#include "shell/main_loop.h"
#include "shell/shell_services.h"
#include "shell/silent_print.h"

namespace tillora::shell {
namespace {

constexpr std::chrono::milliseconds kPageCloseGrace{200};
constexpr std::chrono::seconds kMainLoopPatience{5};

// This host registers no shared records.
class EmptyStateRegistry : public StateRegistry {
 public:
  bool has(const std::string& /*record_type*/) const override { return false; }
};

class ShellAppHandle : public AppHandle {
 public:
  explicit ShellAppHandle(ShellRuntime& shell) : shell_(shell) {}

  std::optional<std::filesystem::path> app_data_dir() const override { return shell_.roaming_dir; }

  std::optional<std::filesystem::path> resource_dir() const override {
    // Without this check an unknown executable would yield an empty path that looks like a real
    // folder.
    if (shell_.executable.empty()) return std::nullopt;
    return shell_.executable.parent_path();
  }

  // Checks and serializes on the calling thread, so a bad name or an unserializable payload
  // (invalid UTF-8 makes dump() throw) comes back as the error text. An empty result means the
  // delivery was queued, not that a listener has received it.
  std::optional<std::string> emit_all(const std::string& event, const nlohmann::ordered_json& payload) override {
    if (!services::valid_event_name(event))
      return "invalid event name `" + event + "`: only letters, digits, '-', '/', ':' and '_' are allowed";
    std::string text;
    try {
      text = payload.dump();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    // The task owns copies of the name and text, because it may run after the caller's arguments
    // are gone.
    run_on_main([&shell = shell_, event, text = std::move(text)] { shell.deliver_event(event, text); });
    return std::nullopt;
  }

  [[noreturn]] void quit(int exit_code) override { shell_.exit_process(exit_code); }

 private:
  ShellRuntime& shell_;
};

class ShellServiceHost : public services::ServiceHost {
 public:
  explicit ShellServiceHost(ShellRuntime& shell) : shell_(shell) {}

  const HostConfig& config() const override { return shell_.config; }
  const std::optional<std::filesystem::path>& app_data_dir() const override { return shell_.roaming_dir; }
  const std::optional<std::filesystem::path>& local_data_dir() const override { return shell_.local_dir; }
  const std::filesystem::path& executable() const override { return shell_.executable; }

  // Built on first use, once, from whichever thread asks first.
  const AccessScopes* scopes() const override {
    std::call_once(scopes_built_, [this] { scopes_ = services::scopes_for(shell_.roaming_dir, shell_.config.deployment); });
    // The pointer stays valid for the host's life, since scopes_ is assigned only inside the
    // call_once.
    return scopes_ ? &*scopes_ : nullptr;
  }

  void run_page_function(std::string_view window, std::uint32_t handler, const std::string& argument_json) override {
    // A label that matches no window drops the call silently.
    if (ShellWindow* target = shell_.window(window)) target->run_page_function(handler, argument_json);
  }
  services::EventListeners& listeners() override { return shell_.listeners; }
  AppHandle& app() override { return *shell_.app; }
  services::ChildProcesses& children() override { return shell_.children; }
  [[noreturn]] void exit_process(int code) override { shell_.exit_process(code); }

 private:
  ShellRuntime& shell_;
  mutable std::once_flag scopes_built_;
  mutable std::optional<AccessScopes> scopes_;
};

std::filesystem::path own_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

}  // namespace

bool navigation_allowed(std::string_view uri, std::string_view app_origin) {
  if (uri.starts_with(app_origin)) return true;
  // "about:blank" and "about:srcdoc", with or without a fragment; nothing else of "about:".
  const std::string_view document = uri.substr(0, uri.find('#'));
  return document == "about:blank" || document == "about:srcdoc";
}

// Splits on spaces only and compares whole words: "--a --kiosk-printing" holds "--kiosk-printing",
// but "--kiosk-printing=1" does not. Quotes get no special treatment.
bool has_browser_argument(std::string_view arguments, std::string_view flag) {
  std::size_t at = 0;
  while (at < arguments.size()) {
    while (at < arguments.size() && arguments[at] == ' ') ++at;
    std::size_t end = arguments.find(' ', at);
    if (end == std::string_view::npos) end = arguments.size();
    if (arguments.substr(at, end - at) == flag) return true;
    at = end;
  }
  return false;
}

// Members initialize in the order the header declares them, so config must stay first: the origin,
// print flag and folders read the member after config_in was moved from. The app handle and
// service host receive *this while it is still being built, which works because their constructors
// only store the reference.
ShellRuntime::ShellRuntime(HostConfig config_in, std::string key_in, CommandHandler commands_in)
    : config(std::move(config_in)),
      key(std::move(key_in)),
      app_origin(config.app_scheme + "://localhost/"),
      kiosk_printing(has_browser_argument(config.window.browser_args, "--kiosk-printing")),
      roaming_dir(platform::roaming_app_data_dir(config.product.identifier)),
      local_dir(platform::local_app_data_dir(config.product.identifier)),
      executable(own_executable()),
      commands(std::move(commands_in)),
      app(std::make_shared<ShellAppHandle>(*this)),
      state(std::make_shared<EmptyStateRegistry>()),
      service_host(std::make_unique<ShellServiceHost>(*this)),
      main_thread(std::this_thread::get_id()) {
  install_shell_services(service_registry, *this);
}

ShellWindow* ShellRuntime::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w->label() == label) return w.get();
  return nullptr;
}

void ShellRuntime::deliver_event(std::string_view event, const std::string& payload_json) const {
  services::deliver_event(*service_host, event, payload_json);
}

void ShellRuntime::handle_message(ShellWindow& from, std::string_view text) {
  // Only the application's own pages may use the bridge, and only its top frame holds the key.
  if (!from.shows_app_origin()) return;
  // Unreadable, yet a call of this page's bridge: it still gets its one answer.
  auto refuse = [&] {
    if (auto refused = refused_call(text, key))
      from.answer_sink()->answer(refused->callback, refused->error, false, refused->reason);
  };
  // Parsing checks the key before the message kind or its contents are acted on.
  auto message = parse_bridge_message(text, key);
  if (!message) return refuse();
  // Prints come on their own channel, where the job's number answers the frame that asked.
  if (message->kind == BridgeMessage::Kind::print) return;
  auto call = command_call_from_json(std::move(message->call));
  if (!call) return refuse();
  if (message->kind == BridgeMessage::Kind::invoke) {
    call->window = from.answer_sink();
    call->app = app;
    call->state = state;
    commands(std::move(*call));
    return;
  }
  // The command name and arguments are moved out first; the callback and error ids are separate
  // members and are still intact when the reply is made.
  services::ServiceCall service{std::move(call->cmd), std::move(call->args), from.label(),
                                std::make_shared<services::ServiceReply>(from.answer_sink(), call->callback, call->error)};
  services::run_service(service_registry, *service_host, std::move(service));
}

Result<unsigned> ShellRuntime::handle_print_request(ShellWindow& from, std::string_view text) const {
  if (!from.shows_app_origin()) return fail("only the application's pages may print");
  // The printer stays null until run_shell has made the web context, so the flag alone is not
  // enough.
  if (!kiosk_printing || !printer) return fail("silent printing is not enabled");
  auto message = parse_print_request(text);
  if (!message) return fail(message.error());
  return printer->print_document(message->html, std::move(message->frame));
}

void ShellRuntime::exit_process(int code) {
  // finish() does not return, so everything below runs on other threads only.
  if (main_thread == std::this_thread::get_id()) finish(code);
  // Normally the queued finish() ends the process while this thread sleeps; the _exit below takes
  // over only if the main loop has not got there within five seconds.
  run_on_main([this, code] { finish(code); });
  // A synchronous command may hold the main loop (a blocking request waits up to a minute);
  // the process still ends in bounded time.
  std::this_thread::sleep_for(kMainLoopPatience);
  static_cast<void>(std::fflush(stdout));
  static_cast<void>(std::fflush(stderr));
  _exit(code);
}

// Must run on the main thread, as it destroys widgets and drives the main context itself.
void ShellRuntime::finish(int code) {
  static std::atomic<bool> finishing{false};
  // The loop below can dispatch another queued finish(), which lands here and exits at once with
  // its own code instead of destroying the windows twice.
  if (finishing.exchange(true)) {
    // Asked again while the windows close: the end is under way already.
    static_cast<void>(std::fflush(stdout));
    _exit(code);
  }
  children.end_all();
  for (const auto& w : windows)
    if (GtkWindow* gtk_window = w->gtk_window()) gtk_widget_destroy(GTK_WIDGET(gtk_window));
  // Closing a page hands its pending storage writes to the web view's storage process; give
  // that a moment before the process, and with it the web view's processes, goes.
  const gint64 deadline = g_get_monotonic_time() + kPageCloseGrace.count() * 1000;
  while (g_get_monotonic_time() < deadline) {
    // The iteration must not block, or an idle context could hold the process past the deadline;
    // the 5 ms sleep keeps the wait from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
  static_cast<void>(std::fflush(stdout));
  static_cast<void>(std::fflush(stderr));
  // _exit does not flush stdio buffers, which is why both streams are flushed first.
  _exit(code);
}

}  // namespace tillora::shell
