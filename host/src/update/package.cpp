#include "update/package.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace tillora::update {

namespace fs = std::filesystem;

namespace {

std::string zip_error_text(zip_error_t* error) { return zip_error_strerror(error); }

// The last name of an archive path, or nothing when it is not a plain file name.
std::optional<std::string> base_name(std::string_view name) {
  if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

bool ends_with(std::string_view name, std::string_view suffix) { return name.ends_with(suffix); }

// The system's description and number, as other file failures reach the page.
std::string os_error_text(int error) {
  return std::error_code(error, std::system_category()).message() + " (os error " + std::to_string(error) + ")";
}

struct FolderGuard {
  fs::path folder;
  bool keep = false;
  ~FolderGuard() {
    if (!keep && !folder.empty()) {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  }
};

}  // namespace

Result<UnpackedInstaller> unpack_installer(std::string_view zip_bytes, const fs::path& temp_root,
                                           std::uint64_t max_bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zip_bytes.data(), zip_bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return fail("Unable to open the update package: " + text);
  }
  zip_t* raw = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (raw == nullptr) {
    std::string text = zip_error_text(&error);
    zip_source_free(source);
    zip_error_fini(&error);
    return fail("Unable to open the update package: " + text);
  }
  zip_error_fini(&error);
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(raw, &zip_discard);

  std::optional<zip_uint64_t> chosen;
  std::string chosen_name;
  bool is_msi = false;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count && !chosen; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name == nullptr) continue;
    std::string_view entry(name);
    if (entry.ends_with('/')) continue;  // a folder
    const bool msi = ends_with(entry, ".msi");
    if (!msi && !ends_with(entry, ".exe")) continue;
    auto base = base_name(entry);
    if (!base) continue;
    chosen = static_cast<zip_uint64_t>(i);
    chosen_name = std::move(*base);
    is_msi = msi;
  }
  if (!chosen) return fail("The update package holds no .msi or .exe file");
  const std::string too_large = "Unable to extract " + chosen_name + ": it unpacks to more than " +
                                std::to_string(max_bytes) + " bytes";
  zip_stat_t declared;
  zip_stat_init(&declared);
  if (zip_stat_index(archive.get(), *chosen, 0, &declared) == 0 && (declared.valid & ZIP_STAT_SIZE) &&
      declared.size > max_bytes) {
    return fail(too_large);
  }

  std::error_code ec;
  fs::create_directories(temp_root, ec);
  std::string pattern = (temp_root / "tillora-update-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return fail("Unable to create a temporary folder: " + os_error_text(errno));
  }
  FolderGuard guard{fs::path(pattern)};
  const fs::path target = guard.folder / chosen_name;

  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(archive.get(), *chosen, 0), &zip_fclose);
  if (!entry) {
    return fail("Unable to extract " + chosen_name + ": " + zip_error_strerror(zip_get_error(archive.get())));
  }
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        is_msi ? 0600 : 0700);
  if (fd < 0) return fail("Unable to extract " + chosen_name + ": " + os_error_text(errno));
  char buffer[64 * 1024];
  std::uint64_t unpacked = 0;
  while (true) {
    const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
    if (got < 0) {
      std::string text = zip_file_strerror(entry.get());
      ::close(fd);
      return fail("Unable to extract " + chosen_name + ": " + text);
    }
    if (got == 0) break;
    // The declared size may lie: what is really written counts.
    unpacked += static_cast<std::uint64_t>(got);
    if (unpacked > max_bytes) {
      ::close(fd);
      return fail(too_large);
    }
    const char* at = buffer;
    size_t left = static_cast<size_t>(got);
    while (left > 0) {
      const ssize_t written = ::write(fd, at, left);
      if (written < 0) {
        if (errno == EINTR) continue;
        const int saved = errno;
        ::close(fd);
        return fail("Unable to extract " + chosen_name + ": " + os_error_text(saved));
      }
      at += written;
      left -= static_cast<size_t>(written);
    }
  }
  if (::close(fd) != 0) return fail("Unable to extract " + chosen_name + ": " + os_error_text(errno));
  guard.keep = true;
  return UnpackedInstaller{guard.folder, target, is_msi};
}

}  // namespace tillora::update
