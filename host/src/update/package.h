#pragma once
// Unpacking an update package: a ZIP archive holding the installer.
#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace tillora::update {

struct UnpackedInstaller {
  std::filesystem::path folder;  // fresh, private to this user; holds only the installer
  std::filesystem::path file;
  bool is_msi = false;           // a Windows Installer package; otherwise a setup program
};

// Takes the first entry whose name ends in ".msi" or ".exe" and writes it, under its base name
// alone, into a new folder made under `temp_root`. Nothing else of the archive reaches the disk,
// and no name from the archive is joined to a path unchecked. On failure nothing is left behind.
Result<UnpackedInstaller> unpack_installer(std::string_view zip_bytes, const std::filesystem::path& temp_root);

}  // namespace tillora::update
