#pragma once
// Kiosk printing: print() in the page or in one of its frames prints that document on the
// system's default printer at once, with no dialog. Each job ends with one line on standard
// output (printed, or the printer's error) and one outcome for the page.
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <string>

namespace tillora::shell {

// The event that tells the page how each job ended: {"frame", "printed", "error"}.
inline constexpr const char* kPrintFinishedEvent = "silent-print-finished";

// How one job ended: `error` is empty when the job reached the printer. `frame` is the name of
// the frame whose document it was (empty for the page's own print).
struct PrintOutcome {
  std::string frame;
  std::string error;
};
using PrintOutcomeSink = std::function<void(const PrintOutcome&)>;

// The event's payload as JSON text: {"frame": name, "printed": true|false, "error": text|null}.
std::string print_outcome_json(const PrintOutcome& outcome);

class SilentPrinter {
 public:
  // `context` serves the documents' resources (the application scheme); `base_uri` is the
  // address relative references in a printed document resolve against; `on_outcome` hears
  // every job's outcome once, on the main thread.
  SilentPrinter(WebKitWebContext* context, std::string base_uri, PrintOutcomeSink on_outcome = {});

  // A frame's document (its HTML): loaded into a web view that is never shown, then printed
  // on paper of its "@page" size (A4 when it names none) with no margins. `frame` names the
  // job in its outcome. Main thread.
  void print_document(const std::string& html, std::string frame = {});

  // The page's own print(): the web view's print request, printed as it stands instead of
  // opening the print dialog. Main thread; `operation` comes from the "print" signal.
  void print_page(WebKitPrintOperation* operation);

 private:
  WebKitWebContext* context_;
  std::string base_uri_;
  PrintOutcomeSink on_outcome_;
  std::atomic<unsigned> next_job_{1};
};

}  // namespace tillora::shell
