// The image cache: pictures stored under the application-data folder for the page to show
// through the asset protocol. Every step prints a line; failures print and answer their text.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "commands/commands.h"
#include "util/http_client.h"
#include "util/file_io.h"
#include "util/os_error.h"
#include "util/text.h"

namespace tillora::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kImagesFolder = "cached-images";
constexpr const char* kNoAppDataDir = "Failed to get app data dir";

std::string quoted_path(const fs::path& path) { return util::quoted(path.native()); }

// One plain name inside the images folder: nothing that could climb out of it or name a drive,
// a stream, or end early at a NUL.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::string invalid_name_text(const std::string& name) { return "Invalid file name: " + util::quoted(name); }


// Writes into a fresh file beside the target and renames it over the target, so readers see
// either the old picture or the whole new one, never a part.
Result<std::monostate> replace_file(const fs::path& folder, const fs::path& target, std::string_view bytes) {
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    unsigned char random[8] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      // Fall back on a name from the process and the attempt; O_EXCL still keeps it unique.
      const auto mix = static_cast<unsigned long long>(::getpid()) * 1000003ULL + static_cast<unsigned>(attempt);
      for (std::size_t k = 0; k < sizeof random; ++k) random[k] = static_cast<unsigned char>(mix >> (8 * k));
    }
    std::string name = ".tillora-";
    static constexpr char digits[] = "0123456789abcdef";
    for (const unsigned char b : random) {
      name.push_back(digits[b >> 4]);
      name.push_back(digits[b & 0xF]);
    }
    name += ".part";
    temp = folder / name;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 16)) return fail(os_error_text(errno));
  }

  const auto discard = [&](std::string text) {
    ::unlink(temp.c_str());
    return fail(std::move(text));
  };
  if (auto written = util::write_all(fd, bytes); !written) {
    ::close(fd);
    return discard(written.error());
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return discard(os_error_text(error));
  }
  if (::close(fd) != 0 && errno != EINTR) return discard(os_error_text(errno));
  if (::rename(temp.c_str(), target.c_str()) != 0) return discard(os_error_text(errno));
  return std::monostate{};
}

Result<std::monostate> create_images_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    const std::string text = os_error_text(ec);
    util::print_line("Error creating directory: " + text);
    return fail(text);
  }
  return std::monostate{};
}

bool has_known_image_signature(const std::vector<std::uint8_t>& data) {
  const bool png = data[0] == 0x89 && data[1] == 0x50 && data[2] == 0x4E && data[3] == 0x47;
  const bool jpeg = data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
  return png || jpeg;
}

}  // namespace

Result<std::string> download_and_save_image(AppHandle& app, const std::string& image_url,
                                            const std::string& file_name) {
  util::print_line("Downloading image from URL: " + image_url);
  util::print_line("Target file name: " + file_name);

  const auto app_data = app.app_data_dir();
  if (!app_data) return fail(kNoAppDataDir);
  util::print_line("App data directory: " + quoted_path(*app_data));
  const fs::path images = *app_data / kImagesFolder;
  util::print_line("Images directory: " + quoted_path(images));

  if (!is_plain_file_name(file_name)) return fail(invalid_name_text(file_name));
  const fs::path file_path = images / file_name;
  util::print_line("Full file path: " + quoted_path(file_path));

  if (auto made = create_images_folder(images); !made) return fail(made.error());

  auto response = http::get(image_url);
  if (!response) {
    const std::string text = response.error().text();
    if (response.error().kind == http::ErrorKind::Decode) {
      util::print_line("Error getting image bytes: " + text);
    } else {
      util::print_line("Error downloading image: " + text);
    }
    return fail(text);
  }
  // A status page is not the picture: caching it would show a broken image for good.
  if (const auto refused = response->status_error()) {
    const std::string text = refused->text();
    util::print_line("Error downloading image: " + text);
    return fail(text);
  }

  if (auto written = replace_file(images, file_path, response->bytes()); !written) {
    util::print_line("Error writing file: " + written.error());
    return fail(written.error());
  }
  util::print_line("Image saved successfully at: " + quoted_path(file_path));
  return file_name;
}

Result<std::string> save_image_locally(AppHandle& app, const std::string& image_url, const std::string& file_name,
                                       const std::vector<std::uint8_t>& image_data) {
  util::print_line("Saving image: " + image_url + " as " + file_name);
  util::print_line("Image data length: " + std::to_string(image_data.size()));
  if (image_data.size() < 4) return fail("Invalid image data: too small");

  if (!has_known_image_signature(image_data)) {
    util::print_line("Warning: Unknown image format. First bytes: [" + std::to_string(image_data[0]) + ", " +
                     std::to_string(image_data[1]) + ", " + std::to_string(image_data[2]) + ", " +
                     std::to_string(image_data[3]) + "]");
  }

  const auto app_data = app.app_data_dir();
  if (!app_data) return fail(kNoAppDataDir);
  if (!is_plain_file_name(file_name)) return fail(invalid_name_text(file_name));

  const fs::path images = *app_data / kImagesFolder;
  if (auto made = create_images_folder(images); !made) return fail(made.error());
  const fs::path file_path = images / file_name;
  util::print_line("Saving to path: " + quoted_path(file_path));

  const std::string_view bytes(reinterpret_cast<const char*>(image_data.data()), image_data.size());
  if (auto written = replace_file(images, file_path, bytes); !written) {
    util::print_line("Error writing file: " + written.error());
    return fail(written.error());
  }

  std::error_code ec;
  const auto size = fs::file_size(file_path, ec);
  if (!ec) {
    util::print_line("File size written: " + std::to_string(size) + " bytes");
    if (size != image_data.size()) {
      return fail("File size mismatch: expected " + std::to_string(image_data.size()) + ", got " +
                  std::to_string(size));
    }
  }
  return util::utf8_lossy(app_data->native()) + "/" + kImagesFolder + "/" + file_name;
}

}  // namespace tillora::commands
