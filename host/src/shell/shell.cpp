#include "shell/shell.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <string_view>
#include <utility>

#include "assets/asset_server.h"
#include "security/content_policy.h"
#include "shell/bridge_message.h"
#include "shell/compositing.h"
#include "services/glib_holders.h"
#include "shell/page_scripts.h"
#include "shell/shell_runtime.h"
#include "shell/shell_services.h"
#include "shell/silent_print.h"
#include "shell/view_settings.h"
#include "util/startup_trace.h"

namespace tillora {
namespace {

using shell::ShellRuntime;
using shell::ShellWindow;

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    default: return "Internal Server Error";
  }
}

// The application scheme: every request is answered from the embedded table.
void serve_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<ShellRuntime*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !std::string_view(uri).starts_with(shell->app_origin) || !shell->config.assets) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not an address of the application");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  AssetResponse asset = serve_app_asset(*shell->config.assets, shell->config.policy, path ? path : "");

  g_autoptr(GBytes) bytes = g_bytes_new(asset.body.data(), asset.body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
  webkit_uri_scheme_response_set_status(response, asset.status, reason_phrase(asset.status));
  webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : asset.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

struct WindowSignals {
  ShellRuntime* shell;
  ShellWindow* window;
  bool returning = false;  // going back to the page a blank document replaced
  std::deque<gint64> ended;  // when the page's web process last ended (monotonic, microseconds)
};

void load_app_page(WebKitWebView* view, const ShellRuntime& shell) {
  webkit_web_view_load_uri(view, (shell.app_origin + shell.config.window.page).c_str());
}

void on_script_message(WebKitUserContentManager* /*unused*/, WebKitJavascriptResult* result, gpointer data) {
  auto* signals = static_cast<WindowSignals*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  g_autofree char* text = jsc_value_to_string(value);
  try {
    signals->shell->handle_message(*signals->window, text ? text : "");
  } catch (const std::exception& e) {
    // A call that cannot be handled is dropped; the main loop must not unwind.
    static_cast<void>(std::fprintf(stderr, "bridge call dropped: %s\n", e.what()));
  }
}

// A frame's print(): its promise settles with the job's number, or with why nothing printed.
gboolean on_print_request(WebKitUserContentManager* /*unused*/, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer data) {
  auto* signals = static_cast<WindowSignals*>(data);
  Result<unsigned> job = fail(std::string(shell::kUnreadablePrintRequest));
  if (value && jsc_value_is_string(value)) {
    g_autofree char* text = jsc_value_to_string(value);
    try {
      job = signals->shell->handle_print_request(*signals->window, text ? text : "");
    } catch (const std::exception& e) {
      job = fail(std::string("the print request could not be handled: ") + e.what());
    }
  }
  if (!job) {
    webkit_script_message_reply_return_error_message(reply, job.error().c_str());
    return TRUE;
  }
  g_autoptr(JSCValue) number = jsc_value_new_number(jsc_value_get_context(value), static_cast<double>(*job));
  webkit_script_message_reply_return_value(reply, number);
  return TRUE;
}

gboolean on_print(WebKitWebView* /*unused*/, WebKitPrintOperation* operation, gpointer data) {
  auto* shell = static_cast<ShellRuntime*>(data);
  if (!shell->kiosk_printing || !shell->printer) return FALSE;  // the ordinary print dialog
  shell->printer->print_page(operation);
  return TRUE;
}

// The window stays on the till: the page may navigate within the application, and its frames may
// show blank and inline documents (the print service writes receipts into such frames). Any
// other address (a remote page, a file, a link in back-end text, a buggy or injected script) is
// refused, and so is every new window.
gboolean on_decide_policy(WebKitWebView* /*unused*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* shell = static_cast<ShellRuntime*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;  // responses: the default
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!shell::navigation_allowed(uri ? uri : "", shell->app_origin)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* signals = static_cast<WindowSignals*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  note_startup_step("page committed");
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !std::string_view(uri).starts_with(signals->shell->app_origin)) {
    // The policy cannot tell the top frame from the others, so a blank document is allowed there
    // too; should the top frame show one, the till comes back (from the page cache when it can,
    // with its listeners, which are therefore kept).
    signals->returning = webkit_web_view_can_go_back(view);
    if (signals->returning) webkit_web_view_go_back(view);
    else load_app_page(view, *signals->shell);
    return;
  }
  // A new document replaced the page: its listener functions are gone with it.
  if (!std::exchange(signals->returning, false)) signals->shell->listeners.clear_window(signals->window->label());
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it exceeded its memory limit";
    default: return "it was ended";
  }
}

// The page's web process ended (a crash, the memory limit): the window would stay blank, so the
// till loads its page again; its data lives on outside that process. A page that keeps ending
// its process is loaded again after a growing pause (up to half a minute), never in a tight loop.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* signals = static_cast<WindowSignals*>(data);
  const gint64 now = g_get_monotonic_time();
  constexpr gint64 kWindow = gint64{60} * G_USEC_PER_SEC;
  while (!signals->ended.empty() && now - signals->ended.front() > kWindow) signals->ended.pop_front();
  signals->ended.push_back(now);
  const std::size_t recent = signals->ended.size();
  const guint pause_ms = recent <= 1 ? 0 : std::min<guint>(30'000, 1000U << std::min<std::size_t>(recent - 2, 5));
  static_cast<void>(std::fprintf(stderr, "the page's web process ended (%s); loading the page again in %u ms\n",
                                 termination_text(reason), pause_ms));
  static_cast<void>(std::fflush(stderr));
  signals->returning = false;
  if (pause_ms == 0) {
    load_app_page(view, *signals->shell);
    return;
  }
  using Reload = std::pair<GObjectPtr<WebKitWebView>, WindowSignals*>;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, pause_ms,
      [](gpointer p) -> gboolean {
        auto* target = static_cast<Reload*>(p);
        load_app_page(target->first.get(), *target->second->shell);
        return G_SOURCE_REMOVE;
      },
      new Reload(add_reference(view), signals), [](gpointer p) { delete static_cast<Reload*>(p); });
}

void on_destroy(GtkWidget* /*unused*/, gpointer data) {
  auto* signals = static_cast<WindowSignals*>(data);
  signals->window->detach();
  gtk_main_quit();
}

std::string display_error() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) return "cannot open display: no display is set";
  return std::string("cannot open display: ") + (display && *display ? display : wayland);
}

WebKitUserContentManager* page_scripts(ShellRuntime& shell, WindowSignals* signals) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const std::string detailed = "script-message-received::" + std::string(shell::kBridgeChannel);
  g_signal_connect(manager, detailed.c_str(), G_CALLBACK(on_script_message), signals);
  webkit_user_content_manager_register_script_message_handler(manager, std::string(shell::kBridgeChannel).c_str());

  // Only the application's own pages get the bridge (and with it the key); a page of any
  // other address that the view might show never holds it.
  const std::string bridge = shell::bridge_script(shell.key, "/");
  const std::string app_pages = shell.app_origin + "*";
  const char* allowed[] = {app_pages.c_str(), nullptr};
  g_autoptr(WebKitUserScript) script = webkit_user_script_new(
      bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(manager, script);

  if (shell.kiosk_printing) {
    const std::string print_channel(shell::kPrintChannel);
    g_signal_connect(manager, ("script-message-with-reply-received::" + print_channel).c_str(),
                     G_CALLBACK(on_print_request), signals);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, print_channel.c_str(), nullptr);
    const std::string frames = shell::frame_print_script();
    g_autoptr(WebKitUserScript) frame_script = webkit_user_script_new(
        frames.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, frame_script);
  }
  return manager;
}

// Returns only when the application cannot run, with the reason.
std::string run_shell(ShellRuntime& shell) {
  if (!shell.local_dir) return "the local application-data folder could not be resolved";
  if (!shell.config.assets) return "the application has no embedded assets";
  shell::prepare_compositing_environment();
  note_startup_step("drawing set up");
  if (!gtk_init_check(nullptr, nullptr)) return display_error();
  note_startup_step("toolkit started");

  // The web view's persistent data (IndexedDB, local storage) and its cache.
  const std::string data_dir = (*shell.local_dir / "data").string();
  const std::string cache_dir = (*shell.local_dir / "cache").string();
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  shell.context = webkit_web_context_new_with_website_data_manager(data);

  const std::string& scheme = shell.config.app_scheme;
  webkit_web_context_register_uri_scheme(shell.context, scheme.c_str(), serve_request, &shell, nullptr);
  // A scheme with a handler is a secure context already; never "local", which would stop
  // module scripts, fetch and workers.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  shell::register_asset_scheme(shell);
  note_startup_step("web context made");

  shell.printer = new shell::SilentPrinter(
      shell.context, shell.app_origin, print_view_rules(shell.config.app_scheme), *shell.local_dir / "print-rules",
      [&shell](const shell::PrintOutcome& outcome) {
        shell.deliver_event(shell::kPrintFinishedEvent, shell::print_outcome_json(outcome));
      });
  note_startup_step("printer made");

  const MainWindowSettings& settings = shell.config.window;
  auto window = std::make_shared<ShellWindow>(settings.label, shell.app_origin);
  shell.windows.push_back(window);
  auto* signals = new WindowSignals{.shell = &shell, .window = window.get(), .ended = {}};

  g_autoptr(WebKitUserContentManager) manager = page_scripts(shell, signals);
  g_autoptr(WebKitSettings) view_settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(view_settings, FALSE);
  shell::refuse_speculative_connections(view_settings);
  webkit_settings_set_hardware_acceleration_policy(view_settings, shell::compositing() == shell::Compositing::gl
                                                                       ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                       : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context, "user-content-manager",
                                            manager, "settings", view_settings, nullptr));
  g_signal_connect(view, "print", G_CALLBACK(on_print), &shell);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), signals);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), signals);
  note_startup_step("web view made");

  GtkWidget* gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(gtk_window), settings.title.c_str());
  shell::open_fitted(GTK_WINDOW(gtk_window), settings.width, settings.height);
  gtk_window_set_resizable(GTK_WINDOW(gtk_window), settings.resizable);
  gtk_window_set_decorated(GTK_WINDOW(gtk_window), settings.decorations);
  gtk_window_set_deletable(GTK_WINDOW(gtk_window), settings.closable);
  gtk_window_set_keep_above(GTK_WINDOW(gtk_window), settings.always_on_top);
  gtk_window_set_focus_on_map(GTK_WINDOW(gtk_window), settings.focus);
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(view));
  g_signal_connect(gtk_window, "destroy", G_CALLBACK(on_destroy), signals);
  window->attach(GTK_WINDOW(gtk_window), view);

  // The load starts the web view's processes; asked for before the window is mapped, they
  // start while the toolkit shows the window.
  const std::string page = shell.app_origin + settings.page;
  note_startup_step("window made");
  webkit_web_view_load_uri(view, page.c_str());
  note_startup_step("page asked for");
  if (settings.maximized) gtk_window_maximize(GTK_WINDOW(gtk_window));
  if (settings.fullscreen) gtk_window_fullscreen(GTK_WINDOW(gtk_window));
  if (settings.visible) {
    gtk_widget_show_all(gtk_window);
    if (settings.focus) gtk_window_present(GTK_WINDOW(gtk_window));
  }
  note_startup_step("window shown");

  gtk_main();
  // The window was closed.
  shell.finish(0);
}

// "<checkout>/host/src/main.cpp" -> "src/main.cpp": the position within the sources, not the build machine's folders.
std::string_view source_path(std::string_view file) {
  if (auto at = file.rfind("/src/"); at != std::string_view::npos) return file.substr(at + 1);
  return file;
}

}  // namespace

ShellBuilder::ShellBuilder() : key_(shell::new_bridge_key()) {}

ShellBuilder& ShellBuilder::invoke_handler(std::function<void(CommandCall)> handler) {
  handler_ = std::move(handler);
  return *this;
}

std::string ShellBuilder::run(HostConfig config) {
  note_startup_step("configuration read");
  // The toolkit refuses to run its loop on any other thread.
  if (gettid() != getpid()) return "the event loop must be created on the main thread";
  if (!handler_) return "no command handler is registered";
  // Lives as long as the process: tasks on worker threads may still answer after the loop.
  auto* shell = new ShellRuntime(std::move(config), key_, handler_);
  note_startup_step("shell made");
  return run_shell(*shell);
}

void report_fatal(const std::string& error, std::source_location where) {
  std::string line = std::string(source_path(where.file_name())) + ":" + std::to_string(where.line()) + ":" +
                     std::to_string(where.column()) + ": error while running tillora application: " + error + "\n";
  static_cast<void>(std::fwrite(line.data(), 1, line.size(), stderr));
  static_cast<void>(std::fflush(stderr));
}

}  // namespace tillora
