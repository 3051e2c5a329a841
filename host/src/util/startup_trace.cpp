#include "util/startup_trace.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tillora {
namespace {

// When the kernel created this process, on the boot clock (in clock ticks, so to 10 ms).
double process_began_ms() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close_paren + 2));
  std::string field;
  // Fields from the third (state) on; the 22nd is the start time.
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) return std::stod(field) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return 0;
}

double boot_clock_ms() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

void note_startup_step(std::string_view step) {
  static const bool wanted = [] {
    const char* setting = std::getenv("TILLORA_STARTUP_TRACE");
    return setting && *setting;
  }();
  if (!wanted) return;
  static const double began = process_began_ms();
  using namespace std::chrono;
  const double wall = duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
  static_cast<void>(std::fprintf(stderr, "startup: %.*s at %.1f ms after the process began (wall clock %.1f)\n",
                                 static_cast<int>(step.size()), step.data(), boot_clock_ms() - began, wall));
  static_cast<void>(std::fflush(stderr));
}

}  // namespace tillora
