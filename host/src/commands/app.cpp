// Questions about the running application and process exit.
#include <string>
#include <utility>
#include <string_view>

#include "commands/app_state.h"
#include "commands/commands.h"

namespace tillora::commands {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when the bytes there are not one.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  auto continuation = [&](std::size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return continuation(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!continuation(i + 1) || !continuation(i + 2)) return 0;
    unsigned char c1 = byte(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return 0;
    unsigned char c1 = byte(i + 1);
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 >= 0x90) return 0; // beyond U+10FFFF
    return 4;
  }
  return 0;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_sequence(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Invalid bytes become U+FFFD, one replacement per byte.
std::string utf8_lossy(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_sequence(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Folder paths are answered without a trailing separator (the root keeps its only one).
std::string without_trailing_separator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool app_ready() { return true; }

void check_dependencies() {}

void app_quit(AppHandle& app) {
  app.quit(0);
  std::unreachable();  // quit never returns; the compiler cannot see that through the virtual call
}

Result<std::string> app_get_asset_path(AppHandle& app) {
  auto folder = app.resource_dir();
  if (!folder) return fail("Could not get asset path");
  std::string text = folder->native();
  if (!valid_utf8(text)) return fail("Invalid path");
  return without_trailing_separator(std::move(text));
}

Result<std::string> app_get_executable_path(AppHandle& app) {
  auto folder = app.app_data_dir();
  if (!folder) return fail("Could not get executable path");
  return without_trailing_separator(utf8_lossy(folder->native()));
}

std::uint32_t increment_counter(CounterState& state) {
  std::lock_guard lock(state.mutex);
  state.count += 1;  // unsigned: 4294967295 + 1 wraps to 0
  return state.count;
}

bool app_single_instance(InstanceFlagState& state) {
  std::lock_guard lock(state.mutex);
  return state.flag;
}

}  // namespace tillora::commands
