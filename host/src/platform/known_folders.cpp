/*
 * Works out per-user folder paths from the environment, with the password database as the last
 * source for the home folder. xdg_base picks the base and asks home_dir only when the variable is
 * unusable; joined then appends the identifier. Nothing here creates a folder or checks that it
 * exists.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tillora::platform {
namespace {

// XDG rules: a variable counts only when it holds an absolute path; otherwise the default
// under the home folder applies.
std::optional<std::filesystem::path> xdg_base(const char* variable, const char* default_under_home) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return std::filesystem::path(value);
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / default_under_home;
}

std::optional<std::filesystem::path> joined(std::optional<std::filesystem::path> base, std::string_view identifier) {
  // Without an identifier the result would be the base folder itself, which other programs share.
  if (!base || identifier.empty()) return std::nullopt;
  return *base / std::string(identifier);
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::filesystem::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it has no fixed limit, hence the fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 with found still null means the user has no entry. pw_dir points into buffer, so
  // it is copied into a path before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> roaming_app_data_dir(std::string_view identifier) {
  return joined(xdg_base("XDG_DATA_HOME", ".local/share"), identifier);
}

std::optional<std::filesystem::path> local_app_data_dir(std::string_view identifier) {
  return joined(xdg_base("XDG_STATE_HOME", ".local/state"), identifier);
}

}  // namespace tillora::platform
