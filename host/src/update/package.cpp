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
#include <utility>

#include "util/os_error.h"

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

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;

Result<Archive> open_archive(std::string_view zip_bytes) {
  zip_error_t error;
  zip_error_init(&error);
  std::string text;
  zip_t* raw = nullptr;
  if (zip_source_t* source = zip_source_buffer_create(zip_bytes.data(), zip_bytes.size(), 0, &error)) {
    raw = zip_open_from_source(source, ZIP_RDONLY, &error);
    // The archive owns its source once open; before that it is ours to free.
    if (!raw) zip_source_free(source);
  }
  if (!raw) text = zip_error_text(&error);
  zip_error_fini(&error);
  if (!raw) return fail("Unable to open the update package: " + text);
  return Archive(raw, &zip_discard);
}

struct ChosenEntry {
  zip_uint64_t index = 0;
  std::string name;  // the base name alone
  bool is_msi = false;
};

// The first file entry whose name ends in ".msi" or ".exe" and has a plain base name.
std::optional<ChosenEntry> choose_entry(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name == nullptr) continue;
    std::string_view entry(name);
    if (entry.ends_with('/')) continue;  // a folder
    const bool msi = entry.ends_with(".msi");
    if (!msi && !entry.ends_with(".exe")) continue;
    if (auto base = base_name(entry)) return ChosenEntry{static_cast<zip_uint64_t>(i), std::move(*base), msi};
  }
  return std::nullopt;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes it now, so that a failed close can be reported: true when it closed cleanly.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

// Writes the whole buffer, retrying after signals; the failure's errno otherwise.
std::optional<int> write_all(int fd, const char* at, std::size_t left) {
  while (left > 0) {
    const ssize_t written = ::write(fd, at, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    at += written;
    left -= static_cast<std::size_t>(written);
  }
  return std::nullopt;
}

std::string too_large(const ChosenEntry& chosen, std::uint64_t max_bytes) {
  return "Unable to extract " + chosen.name + ": it unpacks to more than " + std::to_string(max_bytes) + " bytes";
}

// Refused before anything is written when the archive itself declares the entry too large.
bool declared_too_large(zip_t* archive, const ChosenEntry& chosen, std::uint64_t max_bytes) {
  zip_stat_t declared;
  zip_stat_init(&declared);
  return zip_stat_index(archive, chosen.index, 0, &declared) == 0 && (declared.valid & ZIP_STAT_SIZE) &&
         declared.size > max_bytes;
}

// Unpacks the entry into `target` (a new file), refusing once more than `max_bytes` arrive: the
// declared size may lie, what is really written counts.
Result<void> extract_capped(zip_t* archive, const ChosenEntry& chosen, const fs::path& target,
                            std::uint64_t max_bytes) {
  const std::string failed = "Unable to extract " + chosen.name + ": ";
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(archive, chosen.index, 0), &zip_fclose);
  if (!entry) return fail(failed + zip_error_strerror(zip_get_error(archive)));
  FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            chosen.is_msi ? 0600 : 0700));
  if (out.get() < 0) return fail(failed + os_error_text(errno));
  char buffer[64 * 1024];
  std::uint64_t unpacked = 0;
  while (true) {
    const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
    if (got < 0) return fail(failed + zip_file_strerror(entry.get()));
    if (got == 0) break;
    unpacked += static_cast<std::uint64_t>(got);
    if (unpacked > max_bytes) return fail(too_large(chosen, max_bytes));
    if (auto error = write_all(out.get(), buffer, static_cast<std::size_t>(got))) return fail(failed + os_error_text(*error));
  }
  if (!out.close()) return fail(failed + os_error_text(errno));
  return {};
}

}  // namespace

Result<UnpackedInstaller> unpack_installer(std::string_view zip_bytes, const fs::path& temp_root,
                                           std::uint64_t max_bytes) {
  auto archive = open_archive(zip_bytes);
  if (!archive) return fail(archive.error());
  auto chosen = choose_entry(archive->get());
  if (!chosen) return fail("The update package holds no .msi or .exe file");
  if (declared_too_large(archive->get(), *chosen, max_bytes)) return fail(too_large(*chosen, max_bytes));

  std::error_code ec;
  fs::create_directories(temp_root, ec);
  std::string pattern = (temp_root / "tillora-update-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    return fail("Unable to create a temporary folder: " + os_error_text(errno));
  }
  FolderGuard guard{fs::path(pattern)};
  const fs::path target = guard.folder / chosen->name;
  if (auto extracted = extract_capped(archive->get(), *chosen, target, max_bytes); !extracted)
    return fail(extracted.error());
  guard.keep = true;
  return UnpackedInstaller{guard.folder, target, chosen->is_msi};
}

}  // namespace tillora::update
