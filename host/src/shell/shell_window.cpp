#include "shell/shell_window.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "shell/main_loop.h"
#include "shell/page_scripts.h"

namespace tillora::shell {
namespace {

class WindowAnswerSink : public AnswerSink {
 public:
  explicit WindowAnswerSink(std::weak_ptr<ShellWindow> window) : window_(std::move(window)) {}

  void answer(std::uint32_t callback, std::uint32_t error, bool success, const nlohmann::json& value) override {
    AnswerText text = answer_text(success, value);
    std::uint32_t id = text.success ? callback : error;
    run_on_main([window = window_, id, json = std::move(text.json)]() mutable {
      auto alive = window.lock();
      if (!alive) return;
      // The answer's text goes as soon as its script holds it: a large answer is then held
      // once by this side while the web view takes its own copies.
      const std::string script = page_function_script(id, json);
      std::string().swap(json);
      alive->run_script(script);
    });
  }

 private:
  std::weak_ptr<ShellWindow> window_;
};

// The work area (the screen less panels and docks) of the display's primary screen; the
// first screen's when none is primary, nullopt without one.
std::optional<GdkRectangle> work_area(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return area;
}

}  // namespace

void open_fitted(GtkWindow* window, int width, int height) {
  const auto area = work_area(window);
  if (!area || (width <= area->width && height <= area->height)) {
    gtk_window_set_default_size(window, width, height);
    return;
  }
  gtk_window_set_default_size(window, std::min(width, area->width), std::min(height, area->height));
  gtk_window_move(window, area->x, area->y);
  gtk_window_maximize(window);
}

AnswerText answer_text(bool success, const nlohmann::json& value) {
  try {
    return {success, value.dump()};
  } catch (const std::exception& e) {
    return {false, nlohmann::json(std::string(e.what())).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
}

ShellWindow::ShellWindow(std::string label, std::string app_origin)
    : label_(std::move(label)), app_origin_(std::move(app_origin)) {}

void ShellWindow::attach(GtkWindow* window, WebKitWebView* view) {
  window_ = window;
  view_ = view;
}

void ShellWindow::detach() {
  window_ = nullptr;
  view_ = nullptr;
}

bool ShellWindow::shows_app_origin() const {
  if (!view_) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && std::string_view(uri).starts_with(app_origin_);
}

void ShellWindow::run_page_function(std::uint32_t id, std::string_view json_text) {
  run_script(page_function_script(id, json_text));
}

void ShellWindow::run_script(const std::string& script) {
  if (!shows_app_origin()) return;
  // No result is asked for: the page's handlers answer nothing back.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

std::shared_ptr<AnswerSink> ShellWindow::answer_sink() {
  return std::make_shared<WindowAnswerSink>(weak_from_this());
}

}  // namespace tillora::shell
