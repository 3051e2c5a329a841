// Kiosk printing: print() of a frame or of the page goes to the default printer as that
// document, with no dialog. Runs beside the PDF queue of scripts/setup-print-queue.sh.
#include "../unit/loopback.h"
#include "window_harness.h"

#include <algorithm>

namespace tillora::window_test {
namespace {

std::set<fs::path> pdfs_in(const fs::path& dir) {
  std::set<fs::path> out;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored))
    if (entry.path().extension() == ".pdf") out.insert(entry.path());
  return out;
}

class SilentPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("TILLORA_TEST_PDF_DIR");
    if (!dir) GTEST_SKIP() << "no PDF queue: run under scripts/setup-print-queue.sh";
    ASSERT_FALSE(std::string_view(dir).starts_with("unavailable")) << "the PDF queue could not be set up: " << dir;
    pdf_dir_ = dir;
    before_ = pdfs_in(pdf_dir_);
  }

  // The PDFs that arrived since the test began, once `count` are there and complete.
  std::vector<fs::path> wait_for_new_pdfs(std::size_t count) {
    std::vector<fs::path> fresh;
    wait_until(
        [&] {
          fresh.clear();
          for (const auto& pdf : pdfs_in(pdf_dir_))
            if (!before_.contains(pdf)) fresh.push_back(pdf);
          return fresh.size() >= count;
        },
        60s);
    return fresh;
  }

  std::map<std::string, std::optional<std::string>> environment(const fs::path& home) {
    auto env = private_folders(home);
    // The queue's server is the default one for this run; naming the queue keeps a real
    // printer of the machine out of it.
    env["PRINTER"] = "TilloraPDF";
    return env;
  }

  static bool no_dialog(const ShellProcess& app) {
    return std::ranges::none_of(toplevel_windows(app.pid()), [](const auto& w) { return w.viewable && w.title != "Tillora"; });
  }

  fs::path pdf_dir_;
  std::set<fs::path> before_;
};

TEST_F(SilentPrint, EachFramePrintGivesOnePdfOfTheFrameDocument) {
  TempDir home;
  ShellProcess app(probe_command("print-frames.html"), environment(home.path()), home.path());
  ASSERT_TRUE(wait_until([&] { return app.count_lines_starting("[Silent Print] Job ") == 3; }, 60s))
      << app.out() << app.err();
  EXPECT_TRUE(no_dialog(app));
  EXPECT_TRUE(app.wait_for_line("frames done", 20s)) << app.out();
  for (const auto& line : app.out_lines())
    if (line.starts_with("[Silent Print] Job ")) {
      EXPECT_NE(line.find(": printed on the default printer (custom, 72 x 297 mm)"), std::string::npos) << line;
    }

  auto pdfs = wait_for_new_pdfs(3);
  ASSERT_EQ(pdfs.size(), 3U);
  std::set<std::string> copies;
  for (const auto& pdf : pdfs) {
    std::string text = command_output("pdftotext '" + pdf.string() + "' - 2>/dev/null");
    EXPECT_NE(text.find("Total due 3,950.00"), std::string::npos) << text;
    EXPECT_EQ(text.find("MAIN TILL SCREEN"), std::string::npos) << text;
    std::smatch m;
    if (std::regex_search(text, m, std::regex("TILLORA RECEIPT COPY (\\d)"))) copies.insert(m[1]);
    std::string info = command_output("pdfinfo '" + pdf.string() + "' 2>/dev/null");
    // 72 mm x 297 mm in points.
    EXPECT_NE(info.find("Page size:       204 x 842 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  }
  EXPECT_EQ(copies, (std::set<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(no_dialog(app));
}

TEST_F(SilentPrint, ThePagesOwnPrintPrintsThePageWithoutADialog) {
  TempDir home;
  ShellProcess app(probe_command("print-page.html"), environment(home.path()), home.path());
  ASSERT_TRUE(wait_until([&] { return app.count_lines_starting("[Silent Print] Job ") == 1; }, 60s))
      << app.out() << app.err();
  EXPECT_TRUE(app.has_line("page print returned")) << app.out();
  EXPECT_TRUE(no_dialog(app));
  auto pdfs = wait_for_new_pdfs(1);
  ASSERT_EQ(pdfs.size(), 1U);
  std::string text = command_output("pdftotext '" + pdfs[0].string() + "' - 2>/dev/null");
  EXPECT_NE(text.find("WHOLE PAGE DOCUMENT"), std::string::npos) << text;
}

// A printed document loads nothing from another origin, however it asks, and only the host
// tells how a job ended: to the frame that asked, by the job's own number.
TEST_F(SilentPrint, APrintedDocumentReachesNoOtherOriginAndOnlyTheHostReportsItsJob) {
  testing::HttpServer other;  // a loopback origin the page may not reach
  std::atomic<int> requests{0};
  other.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    ++requests;
    if (req.path.ends_with(".css")) res.set_content("body::after { content: 'STUB STYLE TEXT'; }", "text/css");
    else res.set_content("<p>STUB FRAME TEXT</p>", "text/html");
  });
  other.start();

  TempDir home;
  ShellProcess app(probe_command("print-escape.html?other=" + std::to_string(other.port())), environment(home.path()),
                   home.path());
  ASSERT_TRUE(app.wait_for_line("escape probe done", 90s)) << app.out() << app.err();
  EXPECT_EQ(app.wait_exit(10s), 0);
  for (const char* expected : {
           "forged outcome -> refused: the event `silent-print-finished` is the host's own: the page may listen to "
           "it, not emit it",
           "print answered -> number",
           R"(outcome -> {"frame":"tillora-print-1","printed":true,"outcomes":1})",
       })
    EXPECT_TRUE(app.has_line(expected)) << "missing: " << expected << "\n" << app.out();
  // The print on the bridge's channel was never a job.
  EXPECT_EQ(app.count_lines_starting("[Silent Print] Job "), 1U) << app.out();

  auto pdfs = wait_for_new_pdfs(1);
  ASSERT_EQ(pdfs.size(), 1U);
  const std::string text = command_output("pdftotext '" + pdfs[0].string() + "' - 2>/dev/null");
  EXPECT_NE(text.find("ESCAPE RECEIPT BODY"), std::string::npos) << text;
  EXPECT_EQ(text.find("STUB"), std::string::npos) << text;
  EXPECT_EQ(text.find("FORGED"), std::string::npos) << text;
  EXPECT_EQ(requests.load(), 0) << "the printed document's loads never left the till";
}


// A document that shows nothing is not printed as a blank page: its job fails, saying so.
TEST_F(SilentPrint, AnEmptyDocumentIsRefusedAsAFailure) {
  TempDir home;
  ShellProcess app(probe_command("print-outcome.html?doc=empty"), environment(home.path()), home.path());
  ASSERT_TRUE(app.wait_for_line("print outcome probe done", 60s)) << app.out() << app.err();
  EXPECT_TRUE(app.has_line(R"(outcome -> {"printed":false,"error":"the document to print is empty"})")) << app.out();
  EXPECT_TRUE(app.has_line("[Silent Print] Job 1: print failed: the document to print is empty")) << app.out();
  EXPECT_EQ(pdfs_in(pdf_dir_), before_) << "nothing reached the printer";
}

// Without its content rules the print view loads nothing; the failure says what went wrong.
TEST_F(SilentPrint, RulesThatCannotBeStoredAreReportedAsSuch) {
  TempDir home;
  const fs::path rules = home.path() / "state/com.tillora.app/print-rules";
  fs::create_directories(rules.parent_path());
  std::ofstream(rules) << "a file where the rules' folder goes";
  ShellProcess app(probe_command("print-outcome.html?doc=receipt"), environment(home.path()), home.path());
  ASSERT_TRUE(app.wait_for_line("print outcome probe done", 60s)) << app.out() << app.err();
  const std::string stored = "the print view's content rules could not be stored: the folder " + rules.string() +
                             " could not be made (";
  EXPECT_TRUE(app.out().find("outcome -> {\"printed\":false,\"error\":\"the document could not be loaded: " + stored) !=
              std::string::npos)
      << app.out();
  EXPECT_TRUE(app.err().find(stored) != std::string::npos) << app.err();
  EXPECT_EQ(app.err().find("compile"), std::string::npos) << app.err();
}

}  // namespace
}  // namespace tillora::window_test
