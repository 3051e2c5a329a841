#include "shell/shell_window.h"

#include <exception>
#include <utility>

#include "shell/main_loop.h"

namespace tillora::shell {
namespace {

// The function body runs with `id` and `json` as its named arguments; the value crosses as a
// string and is parsed in the page, so no answer text ever becomes script source.
constexpr const char kRunPageFunction[] =
    "const f = window['_' + id];\n"
    "if (typeof f === 'function') f(JSON.parse(json));";

class WindowAnswerSink : public AnswerSink {
 public:
  explicit WindowAnswerSink(std::weak_ptr<ShellWindow> window) : window_(std::move(window)) {}

  void answer(std::uint32_t callback, std::uint32_t error, bool success, const nlohmann::json& value) override {
    AnswerText text = answer_text(success, value);
    std::uint32_t id = text.success ? callback : error;
    run_on_main([window = window_, id, json = std::move(text.json)] {
      if (auto alive = window.lock()) alive->run_page_function(id, json);
    });
  }

 private:
  std::weak_ptr<ShellWindow> window_;
};

}  // namespace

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

void ShellWindow::run_page_function(std::uint32_t id, const std::string& json_text) {
  if (!shows_app_origin()) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "id", "s", std::to_string(id).c_str());
  g_variant_dict_insert(&arguments, "json", "s", json_text.c_str());
  webkit_web_view_call_async_javascript_function(
      view_, kRunPageFunction, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // A handler in the page that throws is the page's affair.
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
      },
      nullptr);
}

std::shared_ptr<AnswerSink> ShellWindow::answer_sink() {
  return std::make_shared<WindowAnswerSink>(weak_from_this());
}

}  // namespace tillora::shell
