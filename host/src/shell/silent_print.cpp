#include "shell/silent_print.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "shell/page_size.h"
#include "shell/shell_runtime.h"
#include "shell/view_settings.h"
#include "util/os_error.h"

namespace tillora::shell {

struct PrintJob {
  unsigned number = 0;
  std::string frame;
  const PrintOutcomeSink* on_outcome = nullptr;  // the printer's, which lives as long as the process
  PaperSize paper;
  WebKitWebView* hidden_view = nullptr;  // owned; null for the page's own print
  WebKitPrintOperation* operation = nullptr;
  std::string error;
  bool reported = false;
  bool finished = false;
  guint timeout = 0;
};

namespace {

// A job that has not finished after this long is reported and given up on, so the page never
// waits on a printer that does not answer.
constexpr unsigned kJobTimeoutSeconds = 60;

constexpr const char* kRulesName = "print-view";

// Once per job: the line on standard output, and the outcome for the page. `error` is empty
// when the job reached the printer, which `printed` then describes.
void report(PrintJob& job, const std::string& printed, const std::string& error = {}) {
  if (job.reported) return;
  job.reported = true;
  std::string line = "[Silent Print] Job " + std::to_string(job.number) + ": " +
                     (error.empty() ? printed : "print failed: " + error) + "\n";
  static_cast<void>(std::fwrite(line.data(), 1, line.size(), stdout));
  static_cast<void>(std::fflush(stdout));
  if (job.on_outcome && *job.on_outcome) (*job.on_outcome)(PrintOutcome{job.number, job.frame, error});
}

std::string millimetres(double value) {
  char text[32];
  static_cast<void>(std::snprintf(text, sizeof text, "%g", value));
  return text;
}

void release(PrintJob* job) {
  if (job->timeout) g_source_remove(job->timeout);
  if (job->operation) g_object_unref(job->operation);
  if (job->hidden_view) {
    gtk_widget_destroy(GTK_WIDGET(job->hidden_view));
    g_object_unref(job->hidden_view);
  }
  delete job;
}

void release_later(PrintJob* job) {
  g_idle_add(
      [](gpointer data) -> gboolean {
        release(static_cast<PrintJob*>(data));
        return G_SOURCE_REMOVE;
      },
      job);
}

void on_failed(WebKitPrintOperation* /*unused*/, GError* error, gpointer data) {
  static_cast<PrintJob*>(data)->error = error && error->message ? error->message : "unknown printing error";
}

void on_finished(WebKitPrintOperation* /*unused*/, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  job->finished = true;
  report(*job,
         "printed on the default printer (" + job->paper.name + ", " + millimetres(job->paper.width_mm) + " x " +
             millimetres(job->paper.height_mm) + " mm)",
         job->error);
  // Not from inside the operation's own signal.
  g_idle_add(
      [](gpointer data) -> gboolean {
        release(static_cast<PrintJob*>(data));
        return G_SOURCE_REMOVE;
      },
      job);
}

void start(PrintJob* job) {
  g_autoptr(GtkPageSetup) setup = gtk_page_setup_new();
  g_autoptr(GtkPaperSize) paper =
      gtk_paper_size_new_custom("tillora-page", job->paper.name.c_str(), job->paper.width_mm, job->paper.height_mm, GTK_UNIT_MM);
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_MM);
  webkit_print_operation_set_page_setup(job->operation, setup);

  g_signal_connect(job->operation, "failed", G_CALLBACK(on_failed), job);
  g_signal_connect(job->operation, "finished", G_CALLBACK(on_finished), job);
  job->timeout = g_timeout_add_seconds(
      kJobTimeoutSeconds,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<PrintJob*>(data);
        job->timeout = 0;
        report(*job, {}, "the printer did not answer within " + std::to_string(kJobTimeoutSeconds) + " seconds");
        return G_SOURCE_REMOVE;
      },
      job);
  // No printer named in the print settings: the system's default printer takes the job.
  webkit_print_operation_print(job->operation);
}

// Whether the loaded document shows nothing: a body with no element and no text but blanks.
constexpr std::string_view kShowsNothing =
    "(() => { const b = document.body; return !b || (b.children.length === 0 && b.textContent.trim() === ''); })()";

// An empty document would come out as a blank page reported as printed: it is refused instead.
// Should the check itself fail, the document prints.
void on_checked(GObject* view, GAsyncResult* result, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  GError* error = nullptr;
  JSCValue* empty = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool refused = empty && jsc_value_is_boolean(empty) && jsc_value_to_boolean(empty);
  if (empty) g_object_unref(empty);
  if (error) g_error_free(error);
  if (refused) {
    report(*job, {}, std::string(kEmptyDocumentText));
    release_later(job);
    return;
  }
  job->operation = webkit_print_operation_new(WEBKIT_WEB_VIEW(view));
  start(job);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* job = static_cast<PrintJob*>(data);
  g_signal_handlers_disconnect_by_data(view, job);
  webkit_web_view_evaluate_javascript(view, kShowsNothing.data(), static_cast<gssize>(kShowsNothing.size()), nullptr,
                                      nullptr, nullptr, on_checked, job);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent /*unused*/, gchar* /*unused*/, GError* error, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  g_signal_handlers_disconnect_by_data(view, job);
  report(*job, {}, std::string("the document could not be loaded: ") + (error ? error->message : ""));
  release_later(job);
  return TRUE;
}

// A printed document shows what it holds and goes nowhere: its frames may show the
// application's pages and blank or inline documents only, as the page's own frames do, and
// it opens no window.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto* base_uri = static_cast<const std::string*>(data);
  static_cast<void>(view);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (navigation_allowed(uri ? uri : "", *base_uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

std::string print_outcome_json(const PrintOutcome& outcome) {
  nlohmann::ordered_json payload;
  payload["job"] = outcome.job;
  payload["frame"] = outcome.frame;
  payload["printed"] = outcome.error.empty();
  payload["error"] = outcome.error.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(outcome.error);
  // Frame names and printer texts come from outside: never let an odd byte cost the answer.
  return payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

SilentPrinter::SilentPrinter(WebKitWebContext* context, std::string base_uri, const std::string& rules,
                             std::filesystem::path rules_dir, PrintOutcomeSink on_outcome)
    : context_(context), base_uri_(std::move(base_uri)), on_outcome_(std::move(on_outcome)), rules_dir_(std::move(rules_dir)) {
  // The engine names any failure to store the rules a failure to compile them: a folder that
  // cannot be made or written is found here, and said as what it is.
  std::error_code made;
  std::filesystem::create_directories(rules_dir_, made);
  if (made || ::access(rules_dir_.c_str(), W_OK | X_OK) != 0) {
    const std::string reason = made ? os_error_text(made) : os_error_text(errno);
    rules_error_ = "the print view's content rules could not be stored: the folder " + rules_dir_.string() +
                   (made ? " could not be made (" : " cannot be written (") + reason + ")";
    report_rules_error();
    return;
  }
  // Compiled once, in the background; the printer lives as long as the process.
  g_autoptr(WebKitUserContentFilterStore) store = webkit_user_content_filter_store_new(rules_dir_.c_str());
  g_autoptr(GBytes) source = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(store, kRulesName, source, nullptr, on_rules_compiled, this);
}

void SilentPrinter::on_rules_compiled(GObject* store, GAsyncResult* result, gpointer data) {
  auto* printer = static_cast<SilentPrinter*>(data);
  GError* error = nullptr;
  printer->rules_ = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (!printer->rules_) {
    printer->rules_error_ = "the print view's content rules could not be stored in " + printer->rules_dir_.string() +
                            ": " + (error && error->message ? error->message : "unknown error");
    printer->report_rules_error();
  }
  if (error) g_error_free(error);
  auto waiting = std::move(printer->waiting_);
  printer->waiting_.clear();
  for (auto& [job, html] : waiting) printer->load(job, html);
}

void SilentPrinter::report_rules_error() const {
  static_cast<void>(std::fprintf(stderr, "%s\n", rules_error_.c_str()));
}

unsigned SilentPrinter::print_document(const std::string& html, std::string frame) {
  auto* job = new PrintJob;
  job->number = next_job_++;
  job->frame = std::move(frame);
  job->on_outcome = &on_outcome_;
  job->paper = paper_size_of_document(html);
  if (rules_ || !rules_error_.empty()) load(job, html);
  else waiting_.emplace_back(job, html);
  return job->number;
}

void SilentPrinter::load(PrintJob* job, const std::string& html) {
  if (!rules_) {
    // Without its rules the view could reach the network: the document is not loaded at all.
    report(*job, {}, "the document could not be loaded: " + rules_error_);
    release_later(job);
    return;
  }
  // The document only needs to be laid out: its scripts already ran in the frame.
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  webkit_settings_set_auto_load_images(settings, TRUE);
  refuse_speculative_connections(settings);
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_filter(content, rules_);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                            "user-content-manager", content, nullptr));
  g_object_ref_sink(view);
  job->hidden_view = view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &base_uri_);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), job);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), job);
  webkit_web_view_load_html(view, html.c_str(), base_uri_.c_str());
}

void SilentPrinter::print_page(WebKitPrintOperation* operation) {
  auto* job = new PrintJob;
  job->number = next_job_++;
  job->on_outcome = &on_outcome_;
  job->operation = WEBKIT_PRINT_OPERATION(g_object_ref(operation));
  // The page's print request has to be answered before the page can be drawn for printing.
  g_idle_add(
      [](gpointer data) -> gboolean {
        start(static_cast<PrintJob*>(data));
        return G_SOURCE_REMOVE;
      },
      job);
}

}  // namespace tillora::shell
