// The five receipt documents through the real executable, the real page and the private PDF
// queue of scripts/setup-print-queue.sh: the page builds each document, hands it to
// print_receipt_silent, its print service prints the copies through hidden frames, kiosk
// printing sends them to the default printer, and the PDFs are read back (pdftotext, pdfinfo,
// pdfimages, and zbarimg for the QR code).
//
// The page is driven through the web view's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER,
// set for this run only): a small Node script evaluates code in the page. The builders are
// the page's own sources bundled once for the run and evaluated there, on the page's own
// stores; "Print Test" is pressed in the real dialog. The product carries no hook.
#include "window_harness.h"

#include "inspector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace tillora::window_test {
namespace {

using nlohmann::json;

// The page's sources, which the builders are bundled from.
fs::path web_root() { return repo_root() / "web"; }

// The port of the back-end origin this build compiled in: the page talks to it.
int backend_port() {
  const std::string origin = build_host_config().deployment.backend_origin;
  std::smatch m;
  if (std::regex_search(origin, m, std::regex(R"(:(\d+)/?$)"))) return std::stoi(m[1]);
  return 80;
}

// The sample back end with the demo world on the build's port, in memory only.
class SampleBackend {
 public:
  explicit SampleBackend(const fs::path& dir) : port_(backend_port()) {
    fs::create_directories(dir);
    if (something_listens_on(port_)) {
      problem_ = "port " + std::to_string(port_) + " is taken; the build's back end must run there";
      return;
    }
    const std::string node = find_on_path("node");
    if (node.empty()) {
      problem_ = "node is not on PATH";
      return;
    }
    process_.emplace(std::vector<std::string>{node, (repo_root() / "sample-backend/server.mjs").string(), "--port",
                                              std::to_string(port_), "--seed", "demo"},
                     std::map<std::string, std::optional<std::string>>{}, dir);
    if (!wait_until([&] { return something_listens_on(port_); }, 30s))
      problem_ = "the sample back end did not start:\n" + process_->err();
  }
  const std::string& problem() const { return problem_; }

 private:
  int port_;
  std::optional<ShellProcess> process_;
  std::string problem_;
};

// Bundles the page's receipt builders as one script that defines TilloraReceipts; argv =
// output file; runs in web/. What the builders read of the page (its store, user and money
// form) is handed to them as `pageSource`, read from the page's probe for tests
// (window.__tilloraProbe, web/src/testing/pageProbe.ts), which keeps the script small enough
// for one inspector message.
constexpr std::string_view kBundleScript = R"JS(
import { build } from 'vite'
import { resolve, dirname, basename } from 'node:path'
const out = process.argv[process.argv.length - 1]
const web = process.cwd()
const virtual = {
  '\0receipts-entry': `export * from ${JSON.stringify(resolve(web, 'src/receipts/index.ts'))}
export const pageSource = {
  get store() { return window.__tilloraProbe.auth.getStoreD },
  get user() { return window.__tilloraProbe.auth.getUser },
  formatMoney: (value) => window.__tilloraProbe.currency.formatCurrency(value),
}`,
}
await build({
  configFile: false,
  root: web,
  logLevel: 'error',
  resolve: { alias: { '@': resolve(web, 'src') } },
  define: { 'process.env.NODE_ENV': '"production"' },
  plugins: [{
    name: 'page-modules',
    enforce: 'pre',
    resolveId: (id) => (id.endsWith('receipts-entry') ? '\0receipts-entry' : null),
    load: (id) => virtual[id] ?? null,
  }],
  build: {
    write: true, outDir: dirname(out), emptyOutDir: false, minify: true, copyPublicDir: false,
    lib: { entry: 'receipts-entry', name: 'TilloraReceipts', formats: ['iife'], fileName: () => basename(out) },
  },
})
)JS";

struct PrintRun {
  fs::path home;
  int inspector_port = free_port();
  std::optional<ShellProcess> app;
  std::string bundle;  // the builders' script

  std::string describe() const {
    return app ? "host stdout (tail):\n" + tail(app->out()) + "\nstderr (tail):\n" + tail(app->err()) : "";
  }
  static std::string tail(const std::string& text) { return text.size() > 4000 ? text.substr(text.size() - 4000) : text; }

  // The value the code returns in the page (an async function body), or the error.
  json evaluate(const std::string& code) const { return evaluate_in_page(home, inspector_port, code); }

  // Evaluates code that needs the builders (`R.pageSource` reads the page's stores through its probe).
  json with_builders(const std::string& code) const {
    return evaluate(bundle + "\nconst R = TilloraReceipts;\n" + code);
  }
};

std::string pdf_text(const fs::path& pdf) { return command_output("pdftotext -raw " + shell_quote(pdf.string()) + " - 2>/dev/null"); }

// Page width and height in points.
std::pair<double, double> pdf_page_points(const fs::path& pdf) {
  std::string info = command_output("pdfinfo " + shell_quote(pdf.string()) + " 2>/dev/null");
  std::smatch m;
  if (!std::regex_search(info, m, std::regex(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)"))) return {0, 0};
  return {std::stod(m[1]), std::stod(m[2])};
}
constexpr double kPointsPerMm = 72.0 / 25.4;

std::size_t pdf_image_count(const fs::path& pdf) {
  auto lines = lines_of(command_output("pdfimages -list " + shell_quote(pdf.string()) + " 2>/dev/null"));
  return lines.size() > 2 ? lines.size() - 2 : 0;  // two heading lines
}

// The QR codes on the PDF's first page, decoded.
std::vector<std::string> pdf_qr_codes(const fs::path& pdf, const fs::path& work) {
  fs::path prefix = work / ("page-" + pdf.stem().string());
  command_output("pdftoppm -r 400 -png -f 1 -l 1 " + shell_quote(pdf.string()) + " " + shell_quote(prefix.string()));
  std::vector<std::string> codes;
  for (const auto& entry : fs::directory_iterator(work)) {
    if (!entry.path().filename().string().starts_with(prefix.filename().string())) continue;
    for (const auto& line : lines_of(command_output("zbarimg --quiet " + shell_quote(entry.path().string()) + " 2>/dev/null")))
      if (line.starts_with("QR-Code:")) codes.push_back(line.substr(8));
  }
  return codes;
}

std::set<fs::path> pdfs_in(const fs::path& dir) {
  std::set<fs::path> out;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored))
    if (entry.path().extension() == ".pdf") out.insert(entry.path());
  return out;
}

// Printed text compared without its layout: no white space, ligatures as their letters
// (the PDF's fonts set "ff" as one glyph).
std::string squeeze(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    if (std::isspace(c)) continue;
    if (text.compare(i, 3, "\xEF\xAC\x80") == 0) { out += "ff"; i += 2; continue; }
    if (text.compare(i, 3, "\xEF\xAC\x81") == 0) { out += "fi"; i += 2; continue; }
    if (text.compare(i, 3, "\xEF\xAC\x82") == 0) { out += "fl"; i += 2; continue; }
    out += text[i];
  }
  return out;
}
bool contains(const std::string& text, const std::string& part) { return squeeze(text).find(squeeze(part)) != std::string::npos; }

// The store administrator logs in and registers the device as TM-001, the way the screens
// take it: fields filled, buttons pressed.
void seat_store_administrator(const PrintRun& run) {
  json seated = run.evaluate(R"JS(
    const wait = async (test, what) => { for (let i = 0; i < 600; i++) { const v = test(); if (v) return v; await new Promise((r) => setTimeout(r, 100)) } throw new Error('timed out waiting for ' + what) }
    const fill = (sel, value) => { const el = document.querySelector(sel); el.value = value; el.dispatchEvent(new Event('input', { bubbles: true })) }
    await wait(() => document.querySelector('#username'), 'the login card')
    fill('#username', 'manager'); fill('#password', 'manager123')
    document.querySelector('button.login-submit').click()
    const till = await wait(() => [...document.querySelectorAll('.till-item')].find((t) => t.textContent.includes('TM-001')), 'the till list')
    await wait(() => !document.querySelector('.swal2-popup .swal2-loader:not([style*="none"])'), 'the login dialog')
    document.querySelector('.swal2-confirm')?.click()
    ;[...till.querySelectorAll('button')].find((b) => b.textContent.includes('Register')).click()
    await wait(() => document.querySelector('#topnav .till-code')?.textContent === 'TM-001', 'the registered till')
    return document.querySelector('#topnav .store-name')?.textContent ?? ''
  )JS");
  ASSERT_TRUE(seated.value("ok", false)) << seated.dump() << run.describe();
  ASSERT_EQ(seated["value"], "Tillora Market");
}

// "Print Test" in the real dialog, opened from the settings menu; answers once a toast with
// `toast` shows, and with the texts of every toast then showing.
json press_print_test(const PrintRun& run, const std::string& toast) {
  return run.evaluate(R"JS(
    const wait = async (test, what) => { for (let i = 0; i < 900; i++) { const v = test(); if (v) return v; await new Promise((r) => setTimeout(r, 100)) } throw new Error('timed out waiting for ' + what) }
    const toasts = () => [...document.querySelectorAll('.ajs-message')].map((m) => m.textContent.trim())
    document.querySelectorAll('.ajs-message').forEach((m) => m.remove())
    if (!document.querySelector('#printSettingsModal.show')) {
      document.querySelector('#topnav .dropdown-trigger').click()
      const entry = await wait(() => [...document.querySelectorAll('[data-testid="settings-menu"] .menu-item')].find((b) => b.textContent.includes('Printer Settings')), 'the menu')
      entry.click()
      await wait(() => document.querySelector('#printSettingsModal.show'), 'the dialog')
    }
    ;[...document.querySelectorAll('#printSettingsModal .modal-footer button')].find((b) => b.textContent.trim() === 'Print Test').click()
    await wait(() => toasts().includes()JS" + json(toast).dump() + R"JS(), 'the toast')
    return toasts())JS");
}

class Receipts : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("TILLORA_TEST_PDF_DIR");
    if (!dir) GTEST_SKIP() << "no PDF queue: run under scripts/setup-print-queue.sh";
    ASSERT_FALSE(std::string_view(dir).starts_with("unavailable")) << "the PDF queue could not be set up: " << dir;
    for (const char* tool : {"node", "pdftotext", "pdfinfo", "pdfimages", "pdftoppm", "zbarimg"})
      ASSERT_NE(find_on_path(tool), "") << tool << " is missing (scripts/install-deps.sh installs it)";
    pdf_dir_ = dir;
  }

  // The PDFs that the action brings, once `count` of them are complete and the print frames'
  // lives have ended: a job more than asked for would come from a frame, and every job the
  // host ran has then reported its outcome and its document has arrived.
  std::vector<fs::path> print_and_collect(const PrintRun& run, const std::function<void()>& action, std::size_t count) {
    auto before = pdfs_in(pdf_dir_);
    // Jobs the host reports as printed: each brings one document.
    auto printed_jobs = [&] {
      std::size_t n = 0;
      for (const auto& line : run.app->out_lines())
        n += line.starts_with("[Silent Print] Job ") && line.find(": printed on ") != std::string::npos;
      return n;
    };
    const std::size_t jobs_before = printed_jobs();
    action();
    std::vector<fs::path> fresh;
    auto collect = [&] {
      fresh.clear();
      for (const auto& pdf : pdfs_in(pdf_dir_))
        if (!before.contains(pdf)) fresh.push_back(pdf);
      return fresh.size();
    };
    wait_until([&] { return collect() >= count; }, 90s);
    wait_until(
        [&] {
          json frames = run.evaluate("return document.querySelectorAll('iframe[name^=\"tillora-print-\"]').length");
          return frames.value("ok", false) && frames["value"] == 0;
        },
        90s);
    wait_until([&] { return collect() >= printed_jobs() - jobs_before; }, 90s);
    collect();
    return fresh;
  }

  fs::path pdf_dir_;
};

// A paid sale of the demo market: two lines, one brand holding markup.
constexpr std::string_view kSale = R"JS(
const breakdown = JSON.stringify({ Cash: { amount: 3000, change: 0 }, POS: { amount: 3450, bankID: 1, refID: '7781' },
  BankTransfer: { amount: 0, bankID: '', refID: '' }, Credit: { amount: 0, cID: '0', cDesc: '' } })
const sale = { storeID: 1, userID: 2, userD: 'Tunde Bello', invID: 0, invStatus: 'processed', uniqueID: '2612141579045',
  tillSessionID: '261214800001',
  cart: [
    { SID: 1, brand: 'Peak Milk 400g', sellingPrice: 1500, qty: 2, Sub: 3000, stockIn: 'Tin' },
    { SID: 2, brand: '<b>X</b> Semovita', sellingPrice: 3450, qty: 1, Sub: 3450, stockIn: 'Bag' },
  ],
  totalDue: 6450, VAT: 0, serviceCharge: 0, discount: 0, change: 0, totalRcv: 6450, paymentData: breakdown,
  invTimeStamp: '2026-12-14 15:07:09' }
const base = { selectedPrinter: 'default', copies: 1, scale: 100, layout: 'portrait', margins: { top: 0, bottom: 0, left: 0, right: 0 },
  allowBackgroundGraphics: false, fontSize: '12px', headerFontSize: '14px', pageSize: 'thermal80', pageWidth: '72mm',
  pageHeight: '297mm', autoPrint: true, showQRCode: true }
const print = (htmlContent, settings) => window.__TILLORA_HOST__.invoke('print_receipt_silent', { htmlContent, settings })
)JS";

TEST_F(Receipts, TheFiveDocumentsPrintFromTheRealPage) {
  TempDir home;
  SampleBackend backend(home.path() / "backend");
  ASSERT_EQ(backend.problem(), "");

  PrintRun run;
  run.home = home.path();
  {
    fs::path bundle = home.path() / "bundle" / "receipts.js";
    fs::create_directories(bundle.parent_path());
    const auto& deployment = build_host_config().deployment;
    std::string log = command_output("cd " + shell_quote(web_root().string()) + " && VITE_MAKER_ORIGIN=" +
                                     shell_quote(deployment.maker_origin) + " VITE_BACKEND_ORIGIN=" +
                                     shell_quote(deployment.backend_origin) + " node --input-type=module -e " +
                                     shell_quote(std::string(kBundleScript)) + " " + shell_quote(bundle.string()) + " 2>&1");
    ASSERT_TRUE(fs::exists(bundle)) << "the builders could not be bundled:\n" << log;
    run.bundle = read_text(bundle);
  }

  auto environment = private_folders(home.path());
  environment["PRINTER"] = "TilloraPDF";
  environment["WEBKIT_INSPECTOR_HTTP_SERVER"] = "127.0.0.1:" + std::to_string(run.inspector_port);
  run.app.emplace(std::vector<std::string>{tillora_exe()}, environment, home.path());
  ASSERT_TRUE(wait_for_window(run.app->pid(), "Tillora", 60s)) << run.describe();
  ASSERT_TRUE(wait_until([&] { return something_listens_on(run.inspector_port); }, 30s)) << run.describe();

  ASSERT_NO_FATAL_FAILURE(seat_store_administrator(run));

  // 1. The paid receipt on 80 mm paper: five columns, the sale's totals, the QR code of its id.
  {
    auto pdfs = print_and_collect(
        run,
        [&] {
          json r = run.with_builders(std::string(kSale) + "await print(await R.buildPaidInvoiceHtml(sale, base, [], R.pageSource), base); return 1");
          ASSERT_TRUE(r.value("ok", false)) << r.dump();
        },
        1);
    ASSERT_EQ(pdfs.size(), 1U) << run.describe();
    std::string text = pdf_text(pdfs[0]);
    auto [w, h] = pdf_page_points(pdfs[0]);
    EXPECT_NEAR(w, 72 * kPointsPerMm, 1.0) << text;
    EXPECT_NEAR(h, 297 * kPointsPerMm, 1.0);
    // Five columns: the heading, then serial number, item, quantity, price and total.
    EXPECT_TRUE(contains(text, "SN Item Qty Price Total")) << text;
    EXPECT_TRUE(contains(text, "1 Peak Milk 400g 2 ₦1,500 /Tin ₦3,000")) << text;
    EXPECT_TRUE(contains(text, "Cash,POS")) << text;
    EXPECT_TRUE(contains(text, "P A I D | INV-2612141579045")) << text;
    EXPECT_TRUE(contains(text, "Total: ₦6,450")) << text;
    EXPECT_TRUE(contains(text, "₦3,000")) << text;
    EXPECT_TRUE(contains(text, "Tillora Market")) << text;
    // A brand holding markup prints as those characters.
    EXPECT_TRUE(contains(text, "<b>X</b> Semovita")) << text;
    // Nothing of the till screen.
    EXPECT_FALSE(contains(text, "Online")) << text;
    EXPECT_FALSE(contains(text, "TM-001")) << text;
    EXPECT_EQ(pdf_qr_codes(pdfs[0], home.path()), std::vector<std::string>{"2612141579045"});
  }

  // 2. The paid receipt on 58 mm paper with three copies: three PDFs of 50 x 297 mm, the
  //    two-column items.
  {
    auto pdfs = print_and_collect(
        run,
        [&] {
          json r = run.with_builders(std::string(kSale) +
                                     "const s = { ...base, pageSize: 'thermal58', pageWidth: '50mm', fontSize: '10px', headerFontSize: '12px', copies: 3 };"
                                     "await print(await R.buildPaidInvoiceHtml(sale, s, [], R.pageSource), s); return 1");
          ASSERT_TRUE(r.value("ok", false)) << r.dump();
        },
        3);
    ASSERT_EQ(pdfs.size(), 3U) << run.describe();
    for (const auto& pdf : pdfs) {
      std::string text = pdf_text(pdf);
      auto [w, h] = pdf_page_points(pdf);
      EXPECT_NEAR(w, 50 * kPointsPerMm, 1.0) << text;
      EXPECT_NEAR(h, 297 * kPointsPerMm, 1.0);
      EXPECT_TRUE(contains(text, "@ ₦1,500 X 2")) << text;
      EXPECT_FALSE(contains(text, "Qty")) << text;
      EXPECT_TRUE(contains(text, "Total: ₦6,450")) << text;
    }
  }

  // 3. The order slip: its QR code is "INV-" and the order's id.
  {
    auto pdfs = print_and_collect(
        run,
        [&] {
          json r = run.with_builders(std::string(kSale) +
                                     "const order = { ...sale, invStatus: 'pending', paymentData: null, uniqueID: '2612141600123' };"
                                     "await print(await R.buildOrderSlipHtml(order, base, R.pageSource), base); return 1");
          ASSERT_TRUE(r.value("ok", false)) << r.dump();
        },
        1);
    ASSERT_EQ(pdfs.size(), 1U) << run.describe();
    std::string text = pdf_text(pdfs[0]);
    EXPECT_TRUE(contains(text, "Order Invoice #NOT PAID")) << text;
    EXPECT_TRUE(contains(text, "U N P A I D | INV-2612141600123")) << text;
    EXPECT_EQ(pdf_qr_codes(pdfs[0], home.path()), std::vector<std::string>{"INV-2612141600123"});
  }

  // 4. The deposit receipt with showQRCode false: no image at all.
  {
    auto pdfs = print_and_collect(
        run,
        [&] {
          json r = run.with_builders(std::string(kSale) + R"JS(
            const s = { ...base, showQRCode: false }
            const deposit = { storeID: 1, userID: 2, cusID: 1, userD: 'Tunde Bello', invID: 2, name: 'CHIOMA okafor', uniqueID: '2612141700001',
              tillSessionID: '261214800001', cart: [], totalDue: 20000, discount: 0, change: 0, totalRcv: 20000, balance: 25000,
              paymentData: JSON.stringify({ Cash: { amount: 15000, change: 0 }, POS: { amount: 5000, bankID: 1, refID: '' },
                BankTransfer: { amount: 0, bankID: '', refID: '' }, Credit: { amount: 0, cID: 1, cDesc: 'Repayment' } }),
              invTimeStamp: '2026-12-14 17:00:01' }
            await print(await R.buildDepositReceiptHtml(deposit, 25000, s, R.pageSource), s); return 1)JS");
          ASSERT_TRUE(r.value("ok", false)) << r.dump();
        },
        1);
    ASSERT_EQ(pdfs.size(), 1U) << run.describe();
    std::string text = pdf_text(pdfs[0]);
    EXPECT_TRUE(contains(text, "Cash,POS")) << text;
    EXPECT_TRUE(contains(text, "Chioma Okafor")) << text;
    EXPECT_TRUE(contains(text, "₦20,000 ₦25,000")) << text;
    EXPECT_TRUE(contains(text, "Mr. Tunde Bello @ 2026-12-14 17:00:01")) << text;
    EXPECT_EQ(pdf_image_count(pdfs[0]), 0U);
    EXPECT_TRUE(pdf_qr_codes(pdfs[0], home.path()).empty());
  }

  // 5. The shift report.
  {
    auto pdfs = print_and_collect(
        run,
        [&] {
          json r = run.with_builders(std::string(kSale) + R"JS(
            const shift = { uniqueID: '261214800001', storeID: 1, userID: 2, openBy: 2, closeBy: 2,
              tendered: { Open: 5000, Cash: 120000, POS: 45000, Transfer: 30500, PettyExp: 2000, ExpDesc: 'Diesel <generator>' },
              openTimeStamp: '2026-12-14 08:00:00', closeTimeStamp: '2026-12-14 20:00:00', userAgent: 'TM-001', isActive: 1 }
            await print(await R.buildShiftReportHtml(shift, base, R.pageSource), base); return 1)JS");
          ASSERT_TRUE(r.value("ok", false)) << r.dump();
        },
        1);
    ASSERT_EQ(pdfs.size(), 1U) << run.describe();
    std::string text = pdf_text(pdfs[0]);
    EXPECT_TRUE(contains(text, "2026-12-14 08:00:00")) << text;
    EXPECT_TRUE(contains(text, "Cash POS ₦120,000 ₦45,000 Transfer Cash Spent ₦30,500 ₦2,000")) << text;
    EXPECT_TRUE(contains(text, "Diesel <generator>")) << text;
    EXPECT_TRUE(contains(text, "Generated By: Mr. Tunde Bello")) << text;
    EXPECT_EQ(pdf_image_count(pdfs[0]), 0U);
  }

  // 6. "Print Test" in the real dialog, opened from the settings menu: one PDF.
  {
    auto pdfs = print_and_collect(
        run,
        [&] {
          json r = press_print_test(run, "Receipt printed successfully");
          ASSERT_TRUE(r.value("ok", false)) << r.dump();
        },
        1);
    ASSERT_EQ(pdfs.size(), 1U) << run.describe();
    std::string text = pdf_text(pdfs[0]);
    EXPECT_TRUE(contains(text, "stash ( decaf english breakfast)")) << text;
    EXPECT_TRUE(contains(text, "lush mosaic 8")) << text;
    EXPECT_TRUE(contains(text, "Cash, POS")) << text;
    EXPECT_TRUE(contains(text, "Total: ₦3,950")) << text;
    EXPECT_TRUE(contains(text, "Staff: Test User")) << text;
    std::smatch id;
    const std::string flat = squeeze(text);
    ASSERT_TRUE(std::regex_search(flat, id, std::regex(R"(PAID\|INV-(\d{13}))"))) << text;
    EXPECT_EQ(pdf_qr_codes(pdfs[0], home.path()), std::vector<std::string>{id[1]});
  }

  // 7. Amounts wider than their column's share stay whole on 80 and 58 mm paper: each one
  //    on a single line of the printed text.
  for (const std::string paper : {"base", "{ ...base, pageSize: 'thermal58', pageWidth: '50mm', fontSize: '10px', headerFontSize: '12px' }"}) {
    auto pdfs = print_and_collect(
        run,
        [&] {
          json r = run.with_builders(std::string(kSale) + "const s = " + paper + R"JS(
            const big = { ...sale, cart: [{ SID: 1, brand: 'Golden Penny Semovita 10kg family bag', sellingPrice: 16180, qty: 113, Sub: 1828340, stockIn: 'Bag' },
              { SID: 2, brand: 'Generator', sellingPrice: 1829797, qty: 1, Sub: 1829797, stockIn: 'Piece' }], totalDue: 3658137 }
            const shift = { uniqueID: '261214800001', storeID: 1, userID: 2, openBy: 2, closeBy: 2,
              tendered: { Open: 5000, Cash: 1200000, POS: 1829797, Transfer: 330500, PettyExp: 12000, ExpDesc: 'Diesel' },
              openTimeStamp: '2026-12-14 08:00:00', closeTimeStamp: '2026-12-14 20:00:00', userAgent: 'TM-001', isActive: 1 }
            await print(await R.buildPaidInvoiceHtml(big, s, [], R.pageSource), s)
            await print(await R.buildShiftReportHtml(shift, s, R.pageSource), s); return 1)JS");
          ASSERT_TRUE(r.value("ok", false)) << r.dump();
        },
        2);
    ASSERT_EQ(pdfs.size(), 2U) << run.describe();
    std::string lines;
    for (const auto& pdf : pdfs) lines += pdf_text(pdf);
    for (const char* amount : {"₦16,180", "₦1,828,340", "₦1,829,797", "₦3,658,137", "₦1,200,000", "₦330,500", "₦12,000"}) {
      bool whole = false;
      for (const auto& line : lines_of(lines)) whole = whole || line.find(amount) != std::string::npos;
      EXPECT_TRUE(whole) << amount << " is broken on " << paper << ":\n" << lines;
    }
  }

  // The print service traced every job to the host's standard output.
  EXPECT_EQ(run.app->count_lines_starting("[Print Service] Job Complete. "), 10U) << run.describe();
  EXPECT_TRUE(run.app->has_line("[Print Service] Job Complete. 3 copy/copies printed.")) << run.describe();
}

// With the print queue stopped (no print server, so no default printer) nothing prints, and
// the page says so: "Print Test" ends in "Failed to print receipt", never in its success.
TEST_F(Receipts, APrintWithoutAPrinterIsReportedAsFailed) {
  TempDir home;
  SampleBackend backend(home.path() / "backend");
  ASSERT_EQ(backend.problem(), "");
  const auto before = pdfs_in(pdf_dir_);

  PrintRun run;
  run.home = home.path();
  auto environment = private_folders(home.path());
  environment["CUPS_SERVER"] = (home.path() / "stopped-cups.sock").string();
  environment["PRINTER"] = std::nullopt;
  environment["WEBKIT_INSPECTOR_HTTP_SERVER"] = "127.0.0.1:" + std::to_string(run.inspector_port);
  run.app.emplace(std::vector<std::string>{tillora_exe()}, environment, home.path());
  ASSERT_TRUE(wait_for_window(run.app->pid(), "Tillora", 60s)) << run.describe();
  ASSERT_TRUE(wait_until([&] { return something_listens_on(run.inspector_port); }, 30s)) << run.describe();
  ASSERT_NO_FATAL_FAILURE(seat_store_administrator(run));

  json toasts = press_print_test(run, "Failed to print receipt");
  ASSERT_TRUE(toasts.value("ok", false)) << toasts.dump() << run.describe();
  for (const auto& toast : toasts["value"]) EXPECT_NE(toast, "Receipt printed successfully") << toasts.dump();
  EXPECT_EQ(run.app->count_lines_starting("[Silent Print] Job "), 1U) << run.describe();
  bool failed = false;
  for (const auto& line : run.app->out_lines())
    failed = failed || (line.starts_with("[Silent Print] Job ") && line.find(": print failed: ") != std::string::npos);
  EXPECT_TRUE(failed) << run.describe();
  EXPECT_TRUE(run.app->has_line("[Print Service] ERROR: Copy 1 was not printed: Printer not found")) << run.describe();
  EXPECT_EQ(pdfs_in(pdf_dir_), before);
}

}  // namespace
}  // namespace tillora::window_test
