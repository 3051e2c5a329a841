#pragma once
// Kiosk printing: print() in the page or in one of its frames prints that document on the
// system's default printer at once, with no dialog. Each job ends with one line on standard
// output: printed, or the printer's error.
#include <webkit2/webkit2.h>

#include <atomic>
#include <string>

namespace tillora::shell {

class SilentPrinter {
 public:
  // `context` serves the documents' resources (the application scheme); `base_uri` is the
  // address relative references in a printed document resolve against.
  SilentPrinter(WebKitWebContext* context, std::string base_uri);

  // A frame's document (its HTML): loaded into a web view that is never shown, then printed
  // on paper of its "@page" size (A4 when it names none) with no margins. Main thread.
  void print_document(std::string html);

  // The page's own print(): the web view's print request, printed as it stands instead of
  // opening the print dialog. Main thread; `operation` comes from the "print" signal.
  void print_page(WebKitPrintOperation* operation);

 private:
  WebKitWebContext* context_;
  std::string base_uri_;
  std::atomic<unsigned> next_job_{1};
};

}  // namespace tillora::shell
