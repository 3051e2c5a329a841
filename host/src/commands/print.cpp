// The receipt print relay: the host does not print, it hands the job back to the page as an
// event, which prints through a hidden frame.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string_view>

#include "commands/commands.h"
#include "util/text.h"

namespace tillora::commands {
namespace {

constexpr std::string_view kBanner = "\n=== Print Process Redirected to WebView2 ===\n\n";

// Only a whole number written as such counts; anything else, or less than 2, means one copy.
std::uint64_t copies_from(const nlohmann::json& settings) {
  std::int64_t v = 1;
  if (settings.is_object()) {
    const auto it = settings.find("copies");
    if (it != settings.end()) {
      if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        v = u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(u) : 1;
      } else if (it->is_number_integer()) {
        v = it->get<std::int64_t>();
      }
    }
  }
  return v >= 2 ? static_cast<std::uint64_t>(v) : 1;
}

}  // namespace

Result<std::string> print_receipt_silent(AppHandle& app, const std::string& html_content,
                                         const nlohmann::json& settings) {
  static_cast<void>(std::fwrite(kBanner.data(), 1, kBanner.size(), stdout));
  static_cast<void>(std::fflush(stdout));

  nlohmann::ordered_json payload;
  payload["htmlContent"] = html_content;
  payload["copies"] = copies_from(settings);
  if (const auto error = app.emit_all("print-receipt-silent", payload)) {
    return fail("Failed to emit print event: " + *error);
  }
  return std::string("Print job sent successfully");
}

void log_print_step(const std::string& message) { util::print_line(message); }

}  // namespace tillora::commands
