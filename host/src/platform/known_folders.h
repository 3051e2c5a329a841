#pragma once
// The per-user folders the host keeps its data in. On the desktop the host was made for these
// are the roaming and the local application-data folders; here they are the XDG data and
// state folders, each joined with the bundle identifier.
#include <filesystem>
#include <optional>
#include <string_view>

namespace tillora::platform {

// The host's own files (the image cache): $XDG_DATA_HOME/<identifier>, by default
// ~/.local/share/<identifier>. Absent when neither the variable nor a home folder is known.
std::optional<std::filesystem::path> roaming_app_data_dir(std::string_view identifier);

// The web view's persistent data (IndexedDB, local storage, cache):
// $XDG_STATE_HOME/<identifier>, by default ~/.local/state/<identifier>.
std::optional<std::filesystem::path> local_app_data_dir(std::string_view identifier);

// The user's home folder: $HOME, else the password database's entry.
std::optional<std::filesystem::path> home_dir();

}  // namespace tillora::platform
