// window.center, window.setFocus, window.close, window.print and the read-only queries of the
// calling window. Changing the window (title, size, position, state, decorations ...) is not
// offered: those names answer that they are not enabled.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/shell_runtime.h"
#include "shell/shell_services.h"
#include "shell/silent_print.h"

namespace tillora::shell {
namespace {

using services::ServiceCall;
using WindowFn = void (*)(ShellRuntime&, ShellWindow&, GtkWindow*, ServiceCall&);

// Runs `fn` with the calling window, or refuses when it is gone.
services::ServiceHandler with_window(ShellRuntime& shell, WindowFn fn) {
  // The handler keeps a reference to `shell`, so the shell has to outlive it. The window is looked
  // up anew on each call, so one that closed since registration is noticed.
  return [&shell, fn](services::ServiceHost&, ServiceCall& call) {
    ShellWindow* window = shell.window(call.window);
    // Null in two cases: no window has that label, or its ShellWindow still exists but has been
    // detached. Both get the same refusal, so `fn` can rely on a non-null `gtk_window`.
    GtkWindow* gtk_window = window ? window->gtk_window() : nullptr;
    if (!gtk_window) return call.reply->reject("the window " + call.window + " is not open");
    fn(shell, *window, gtk_window, call);
  };
}

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

// The window with its frame, in logical pixels of the screen; the client area when there is
// no frame (not yet shown).
GdkRectangle frame_of(GtkWindow* window) {
  GdkRectangle frame{0, 0, 0, 0};
  // A GdkWindow exists only once the widget is realized; without one only the size is filled in,
  // and x and y stay 0.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    gdk_window_get_frame_extents(gdk, &frame);
  } else {
    gtk_window_get_size(window, &frame.width, &frame.height);
  }
  return frame;
}

// Without a GdkWindow no flag is set, so the state queries built on this answer false.
GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

// GTK measures in logical pixels while the page is answered in device pixels: 1280 by 800 at scale
// 2 becomes 2560 by 1600.
nlohmann::json size_json(int width, int height, int scale) {
  return {{"width", width * scale}, {"height", height * scale}};
}

nlohmann::json position_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

void center(ShellRuntime& /*unused*/, ShellWindow& /*unused*/, GtkWindow* window, ServiceCall& call) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // The screen the window is on comes first, then the primary one, then the first listed. A window
  // not yet realized starts at the second choice.
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return call.reply->reject("the window has no screen to be centred on");
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  GdkRectangle frame = frame_of(window);
  // Everything here stays in logical pixels, so no scale is applied. In a work area 1920 wide
  // starting at x 0, a frame 1280 wide goes to x 320; one 2000 wide goes to -40 and overhangs both
  // sides equally.
  gtk_window_move(window, area.x + (area.width - frame.width) / 2, area.y + (area.height - frame.height) / 2);
  call.reply->resolve(nullptr);
}

void set_focus(ShellRuntime& /*unused*/, ShellWindow& /*unused*/, GtkWindow* window, ServiceCall& call) {
  gtk_window_present(window);
  call.reply->resolve(nullptr);
}

void close(ShellRuntime& /*unused*/, ShellWindow& /*unused*/, GtkWindow* window, ServiceCall& call) {
  // Answered before the close is requested, since afterwards there may be no page left to receive
  // it.
  call.reply->resolve(nullptr);
  // As if the user closed it: the application ends with the window.
  gtk_window_close(window);
}

void print(ShellRuntime& shell, ShellWindow& w, GtkWindow* window, ServiceCall& call) {
  WebKitWebView* view = w.web_view();
  if (!view) return call.reply->reject("the window " + call.window + " shows no page");
  g_autoptr(WebKitPrintOperation) operation = webkit_print_operation_new(view);
  // `print_page` takes its own reference and starts the job from an idle callback, so the
  // operation outlives this function's reference and the reply goes out before printing begins.
  if (shell.kiosk_printing && shell.printer) {
    shell.printer->print_page(operation);
  } else {
    // This returns only when the dialog is closed, so the reply waits for the user; a cancelled
    // dialog resolves too.
    webkit_print_operation_run_dialog(operation, window);
  }
  call.reply->resolve(nullptr);
}

void inner_size(ShellRuntime& /*unused*/, ShellWindow& /*unused*/, GtkWindow* window, ServiceCall& call) {
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  call.reply->resolve(size_json(width, height, scale_of(window)));
}

void outer_size(ShellRuntime& /*unused*/, ShellWindow& /*unused*/, GtkWindow* window, ServiceCall& call) {
  GdkRectangle frame = frame_of(window);
  call.reply->resolve(size_json(frame.width, frame.height, scale_of(window)));
}

void inner_position(ShellRuntime& /*unused*/, ShellWindow& /*unused*/, GtkWindow* window, ServiceCall& call) {
  int x = 0, y = 0;
  // Without a GdkWindow the answer is 0, 0.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_get_origin(gdk, &x, &y);
  call.reply->resolve(position_json(x, y, scale_of(window)));
}

void outer_position(ShellRuntime& /*unused*/, ShellWindow& /*unused*/, GtkWindow* window, ServiceCall& call) {
  GdkRectangle frame = frame_of(window);
  call.reply->resolve(position_json(frame.x, frame.y, scale_of(window)));
}

void scale_factor(ShellRuntime& /*unused*/, ShellWindow& /*unused*/, GtkWindow* window, ServiceCall& call) {
  call.reply->resolve(static_cast<double>(scale_of(window)));
}

// GTK tracks this itself, so no GdkWindow is needed. The cast turns the integer gboolean into a
// JSON true or false instead of 1 or 0.
void is_maximized(ShellRuntime& /*unused*/, ShellWindow& /*unused*/, GtkWindow* window, ServiceCall& call) {
  call.reply->resolve(static_cast<bool>(gtk_window_is_maximized(window)));
}

void is_minimized(ShellRuntime& /*unused*/, ShellWindow& /*unused*/, GtkWindow* window, ServiceCall& call) {
  // The state is a set of flags, several of which may be set at once, so the one bit is masked out
  // rather than compared.
  call.reply->resolve((state_of(window) & GDK_WINDOW_STATE_ICONIFIED) != 0);
}

void is_fullscreen(ShellRuntime& /*unused*/, ShellWindow& /*unused*/, GtkWindow* window, ServiceCall& call) {
  call.reply->resolve((state_of(window) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
}

// This reads the widget's visible flag: a minimised or covered window still counts as visible.
void is_visible(ShellRuntime& /*unused*/, ShellWindow& /*unused*/, GtkWindow* window, ServiceCall& call) {
  call.reply->resolve(static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(window))));
}

void is_focused(ShellRuntime& /*unused*/, ShellWindow& /*unused*/, GtkWindow* window, ServiceCall& call) {
  call.reply->resolve(static_cast<bool>(gtk_window_is_active(window)));
}

}  // namespace

// Every name goes through `with_window`, so the functions above share one signature, including
// parameters some of them ignore, and need no null check of their own for the window.
void install_window_services(services::ServiceRegistry& registry, ShellRuntime& shell) {
  registry.register_service("window.center", with_window(shell, center));
  registry.register_service("window.setFocus", with_window(shell, set_focus));
  registry.register_service("window.close", with_window(shell, close));
  registry.register_service("window.print", with_window(shell, print));
  registry.register_service("window.innerSize", with_window(shell, inner_size));
  registry.register_service("window.outerSize", with_window(shell, outer_size));
  registry.register_service("window.innerPosition", with_window(shell, inner_position));
  registry.register_service("window.outerPosition", with_window(shell, outer_position));
  registry.register_service("window.scaleFactor", with_window(shell, scale_factor));
  registry.register_service("window.isMaximized", with_window(shell, is_maximized));
  registry.register_service("window.isMinimized", with_window(shell, is_minimized));
  registry.register_service("window.isFullscreen", with_window(shell, is_fullscreen));
  registry.register_service("window.isVisible", with_window(shell, is_visible));
  registry.register_service("window.isFocused", with_window(shell, is_focused));
}

}  // namespace tillora::shell
