#pragma once
// One application window with its web view, and the way answers and events reach its page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/command_call.h"

namespace tillora::shell {

class ShellWindow : public std::enable_shared_from_this<ShellWindow> {
 public:
  // `app_origin` is the prefix every page of the application has, e.g. "tillora://localhost/".
  ShellWindow(std::string label, std::string app_origin);

  const std::string& label() const { return label_; }
  // Null once the window is gone. Main thread only.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  void attach(GtkWindow* window, WebKitWebView* view);
  void detach();

  // Whether the web view shows a page of the application (not another site, not a blank view).
  bool shows_app_origin() const;

  // Runs window["_" + id](JSON.parse(json_text)) in the page's top frame. Main thread only.
  // A page that has moved on (reloaded, another address) has no such function: nothing runs.
  void run_page_function(std::uint32_t id, std::string_view json_text);
  // Runs a script of the host's own (page_function_script) in the page's top frame, if the
  // view still shows a page of the application. Main thread only.
  void run_script(const std::string& script);

  // Answers calls of this window's page; safe from any thread.
  std::shared_ptr<AnswerSink> answer_sink();

 private:
  std::string label_;
  std::string app_origin_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// Gives a new window its opening size: `width` by `height` where the work area of the
// display's primary screen holds that, otherwise the work area's own size, placed at its corner
// and maximised, so that a window manager fits the frame into it too. Before the window is shown.
void open_fitted(GtkWindow* window, int width, int height);

// The JSON text of an answer value; a value the writer cannot write (text that is not UTF-8)
// becomes a failure carrying the writer's error text, so every call still gets its answer.
struct AnswerText {
  bool success;
  std::string json;
};
AnswerText answer_text(bool success, const nlohmann::json& value);

}  // namespace tillora::shell
