#pragma once
// Kiosk printing: print() in the page or in one of its frames prints that document on the
// system's default printer at once, with no dialog. Each job ends with one line on standard
// output (printed, or the printer's error) and one outcome for the page.
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tillora::shell {

// The event that tells the page how each job ended: {"job", "frame", "printed", "error"}.
inline constexpr const char* kPrintFinishedEvent = "silent-print-finished";

// The outcome of a job whose document shows nothing (no element, no text in its body).
inline constexpr std::string_view kEmptyDocumentText = "the document to print is empty";

// How one job ended: `job` is the number the host gave it when the frame asked, `error` is
// empty when the job reached the printer. `frame` is the name of the frame whose document it
// was (empty for the page's own print), kept for the page's log.
struct PrintOutcome {
  unsigned job = 0;
  std::string frame;
  std::string error;
};
using PrintOutcomeSink = std::function<void(const PrintOutcome&)>;

// The event's payload as JSON text: {"job": number, "frame": name, "printed": true|false, "error": text|null}.
std::string print_outcome_json(const PrintOutcome& outcome);

// One job, from the request to its outcome; defined beside the printing.
struct PrintJob;

class SilentPrinter {
 public:
  // `context` serves the documents' resources (the application scheme); `base_uri` is the
  // address relative references in a printed document resolve against; `rules` are the
  // content rules that keep every other load of a printed document from being sent, compiled
  // once into `rules_dir`; `on_outcome` hears every job's outcome once, on the main thread.
  SilentPrinter(WebKitWebContext* context, std::string base_uri, const std::string& rules,
                std::filesystem::path rules_dir, PrintOutcomeSink on_outcome = {});

  // A frame's document (its HTML): loaded into a web view that is never shown, then printed
  // on paper of its "@page" size (A4 when it names none) with no margins. Returns the job's
  // number, which its outcome carries; `frame` goes with it. Main thread.
  unsigned print_document(const std::string& html, std::string frame = {});

  // The page's own print(): the web view's print request, printed as it stands instead of
  // opening the print dialog. Main thread; `operation` comes from the "print" signal.
  void print_page(WebKitPrintOperation* operation);

 private:
  static void on_rules_compiled(GObject* store, GAsyncResult* result, gpointer data);
  void report_rules_error() const;  // the one line on standard error
  void load(PrintJob* job, const std::string& html);

  WebKitWebContext* context_;
  std::string base_uri_;
  PrintOutcomeSink on_outcome_;
  std::filesystem::path rules_dir_;
  std::atomic<unsigned> next_job_{1};
  // Null until the rules are compiled; no document loads before (or without) them.
  WebKitUserContentFilter* rules_ = nullptr;
  std::string rules_error_;  // why they could not be stored, saying what failed
  std::vector<std::pair<PrintJob*, std::string>> waiting_;  // jobs and their documents
};

}  // namespace tillora::shell
