#pragma once
// Unpacking an update package: a ZIP archive holding the installer.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace tillora::update {

struct UnpackedInstaller {
  std::filesystem::path folder;  // fresh, private to this user; holds only the installer
  std::filesystem::path file;
  bool is_msi = false;           // a Windows Installer package; otherwise a setup program
};

// The most an installer may unpack to: a small signed package must not fill the disk.
inline constexpr std::uint64_t kMaxInstallerBytes = 1ULL << 30;  // 1 GiB

// Takes the first entry whose name ends in ".msi" or ".exe" and writes it, under its base name
// alone, into a new folder made under `temp_root`. Nothing else of the archive reaches the disk,
// and no name from the archive is joined to a path unchecked. An entry that unpacks to more than
// `max_bytes` (as the archive declares it, or as it turns out) is refused. On failure nothing is
// left behind.
Result<UnpackedInstaller> unpack_installer(std::string_view zip_bytes, const std::filesystem::path& temp_root,
                                           std::uint64_t max_bytes = kMaxInstallerBytes);

}  // namespace tillora::update
