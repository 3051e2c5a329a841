/*
 * Checks that the silent print command writes a fixed banner to stdout and relays the receipt as
 * one event holding the HTML and a copy count, and that a print log step becomes one line of
 * stdout. A fake app handle records the emitted events and can be set to fail. Output is captured
 * around the calls, and each capture has to be read back before the next one starts.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/commands.h"
#include "fake_app_handle.h"

namespace tillora::commands {
namespace {

// Compared byte for byte, so the leading newline and the blank line at the end count as well.
constexpr const char* kBanner = "\n=== Print Process Redirected to WebView2 ===\n\n";

TEST(PrintRelay, CopiesComeOnlyFromAWholeNumberOfTwoOrMore) {
  struct Case {
    const char* settings;  // raw JSON, so the number kinds are the parser's
    unsigned long long copies;
  };
  // A value counts only if the JSON parser reads it as an integer, so 2.0 and 2e0 give 1 although
  // they are whole. There is no cap at a sensible number: 150 passes, and so does
  // 9223372036854775807, the largest signed 64-bit value, while one more falls back to 1.
  const Case cases[] = {
      {R"({"copies":3})", 3},
      {R"({"copies":1})", 1},
      {R"({"copies":0})", 1},
      {R"({"copies":-5})", 1},
      {R"({"copies":99})", 99},
      {R"({"copies":150})", 150},
      {R"({"copies":2.0})", 1},
      {R"({"copies":2.5})", 1},
      {R"({"copies":2e0})", 1},
      {R"({"copies":"3"})", 1},
      {R"({"copies":true})", 1},
      {R"({"copies":null})", 1},
      {R"({"copies":[3]})", 1},
      {R"({"scale":2,"pageSize":"Thermal 80mm"})", 1},
      {R"(null)", 1},
      {R"(4)", 1},
      {R"([{"copies":4}])", 1},
      {R"({"copies":9223372036854775807})", 9223372036854775807ULL},
      {R"({"copies":9223372036854775808})", 1},
      {R"({"copies":18446744073709551615})", 1},
      {R"({"copies":-9223372036854775808})", 1},
  };
  for (const auto& c : cases) {
    // A fresh handle for each case makes the event count below cover this one call.
    tillora::testing::FakeAppHandle app;
    ::testing::internal::CaptureStdout();
    const auto answer = print_receipt_silent(app, "<p>Receipt</p>", nlohmann::json::parse(c.settings));
    // The capture is ended before the first ASSERT, which could otherwise leave the test with
    // stdout still captured.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), kBanner) << c.settings;
    ASSERT_EQ(answer, "Print job sent successfully") << c.settings;
    ASSERT_EQ(app.events.size(), 1U);
    EXPECT_EQ(app.events[0].first, "print-receipt-silent");
    // Comparing the dumped text also fixes the key order, htmlContent before copies, which a
    // comparison of JSON values might not.
    EXPECT_EQ(app.events[0].second.dump(),
              R"({"htmlContent":"<p>Receipt</p>","copies":)" + std::to_string(c.copies) + "}")
        << c.settings;
  }
}

// One newline, 44 visible characters and two newlines make 47, so an accidental edit of the
// constant above is noticed.
TEST(PrintRelay, BannerIsTheFixed47Bytes) { EXPECT_EQ(std::string(kBanner).size(), 47U); }

TEST(PrintRelay, EmptyHtmlIsRelayedAsIs) {
  tillora::testing::FakeAppHandle app;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(print_receipt_silent(app, "", nlohmann::json::parse(R"({"copies":2})")), "Print job sent successfully");
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(app.events.size(), 1U);
  EXPECT_EQ(app.events[0].second.dump(), R"({"htmlContent":"","copies":2})");
}

TEST(PrintRelay, AFailedEmissionIsReported) {
  tillora::testing::FakeAppHandle app;
  // The fake's failure text must come back after the command's own prefix, and the banner is still
  // expected.
  app.emit_error = "the window is gone";
  ::testing::internal::CaptureStdout();
  // The nullptr becomes a JSON null, which is accepted as settings.
  const auto answer = print_receipt_silent(app, "<p>x</p>", nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), kBanner);
  EXPECT_EQ(answer.error(), "Failed to emit print event: the window is gone");
}

TEST(PrintRelay, LogPrintStepWritesOneLine) {
  ::testing::internal::CaptureStdout();
  log_print_step("abc");
  log_print_step("[Print Service] copy 1 [12.50ms]");
  // An empty step still writes its newline, which gives the blank line at the end of the expected
  // text.
  log_print_step("");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "abc\n[Print Service] copy 1 [12.50ms]\n\n");
}

}  // namespace
}  // namespace tillora::commands
