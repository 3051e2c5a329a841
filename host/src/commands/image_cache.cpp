// The image cache: pictures stored under the application-data folder for the page to show
// through the asset protocol. Every step prints a line; failures print and answer their text.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "commands/commands.h"
#include "commands/image_cache.h"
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
  // The explicit length of 4 keeps the NUL in the set; a view built from the bare literal would
  // end before it.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

std::string invalid_name_text(const std::string& name) { return "Invalid file name: " + util::quoted(name); }


// A fresh file beside the target: pictures are written there and renamed over the target, so
// readers see either the old picture or the whole new one, never a part.
struct TempFile {
  // Set to -1 once closed, so that discard does not close a number the system may have handed out
  // again.
  int fd = -1;
  fs::path path;
};

// Tries names until an exclusive open succeeds. A taken name (EEXIST) leads to another draw, for
// 17 attempts at most (0 to 16); a different error ends the loop at once. The caller then owns the
// descriptor and the file, and must pass them to commit or discard.
Result<TempFile> create_temp_file(const fs::path& folder) {
  for (int attempt = 0;; ++attempt) {
    unsigned char random[8] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      // Fall back on a name from the process and the attempt; O_EXCL still keeps it unique.
      const auto mix = static_cast<unsigned long long>(::getpid()) * 1000003ULL + static_cast<unsigned>(attempt);
      // Lowest byte first: a mix of 0x0102 gives random[0] = 0x02 and random[1] = 0x01. Since the
      // attempt is added in, the next try has another name.
      for (std::size_t k = 0; k < sizeof random; ++k) random[k] = static_cast<unsigned char>(mix >> (8 * k));
    }
    std::string name = ".tillora-";
    static constexpr char digits[] = "0123456789abcdef";
    for (const unsigned char b : random) {
      name.push_back(digits[b >> 4]);
      name.push_back(digits[b & 0xF]);
    }
    name += ".part";
    const fs::path temp = folder / name;
    // The mode matters beyond this file: rename carries it over to the target, whatever mode the
    // old picture had.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return TempFile{fd, temp};
    if (errno != EEXIST || attempt >= 16) return fail(os_error_text(errno));
  }
}

void discard(TempFile& temp) {
  if (temp.fd >= 0) ::close(temp.fd);
  temp.fd = -1;
  ::unlink(temp.path.c_str());
}

// Flushes and closes the temporary file and renames it over the target.
Result<std::monostate> commit(TempFile& temp, const fs::path& target) {
  // Takes the error as an argument, so errno is read before discard's close and unlink can
  // overwrite it.
  const auto failed = [&](int error) {
    discard(temp);
    return fail(os_error_text(error));
  };
  // Must come before the rename, or a crash could leave the target's name on a file whose bytes
  // never reached the disk.
  if (::fsync(temp.fd) != 0) return failed(errno);
  const int closed = ::close(temp.fd);
  // Cleared before the result is looked at: Linux releases the descriptor even when close reports
  // an error, so discard must only unlink.
  temp.fd = -1;
  if (closed != 0 && errno != EINTR) return failed(errno);
  if (::rename(temp.path.c_str(), target.c_str()) != 0) return failed(errno);
  return std::monostate{};
}

Result<std::monostate> replace_file(const fs::path& folder, const fs::path& target, std::string_view bytes) {
  auto temp = create_temp_file(folder);
  if (!temp) return fail(temp.error());
  if (auto written = util::write_all(temp->fd, bytes); !written) {
    discard(*temp);
    return fail(written.error());
  }
  return commit(*temp, target);
}

// An existing folder is no error, so each save can call this. Failures are printed here, and
// callers only pass the text on.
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

// Reads data[0] to data[3] unchecked, so the caller must first make sure of four bytes.
bool has_known_image_signature(const std::vector<std::uint8_t>& data) {
  const bool png = data[0] == 0x89 && data[1] == 0x50 && data[2] == 0x4E && data[3] == 0x47;
  const bool jpeg = data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
  return png || jpeg;
}

}  // namespace

// Checks the name and opens the temporary file on the calling thread, then leaves the rest to two
// callbacks: the sink appends each chunk, and the completion handler commits or discards. Neither
// captures app, so they do not need it to outlive this call.
void download_and_save_image_with(AppHandle& app, const std::string& image_url, const std::string& file_name,
                                  const DownloadLimits& limits, std::function<void(Result<std::string>)> done) {
  util::print_line("Downloading image from URL: " + image_url);
  util::print_line("Target file name: " + file_name);

  const auto app_data = app.app_data_dir();
  if (!app_data) return done(fail(kNoAppDataDir));
  util::print_line("App data directory: " + quoted_path(*app_data));
  const fs::path images = *app_data / kImagesFolder;
  util::print_line("Images directory: " + quoted_path(images));

  // Has to precede the join: with an absolute name, operator/ would drop the images folder
  // altogether.
  if (!is_plain_file_name(file_name)) return done(fail(invalid_name_text(file_name)));
  const fs::path file_path = images / file_name;
  util::print_line("Full file path: " + quoted_path(file_path));

  if (auto made = create_images_folder(images); !made) return done(fail(made.error()));

  // The picture streams to disk as it arrives: nothing of it is held in memory whole.
  auto temp = create_temp_file(images);
  if (!temp) {
    util::print_line("Error writing file: " + temp.error());
    return done(fail(temp.error()));
  }
  // Shared by both callbacks, which can outlive this function; write_error carries a disk failure
  // from the sink to the handler.
  struct Download {
    TempFile temp;
    fs::path target;
    std::optional<std::string> write_error;
  };
  auto download = std::make_shared<Download>(Download{std::move(*temp), file_path, std::nullopt});

  http::Options options;
  options.head_timeout = limits.head_timeout;
  options.stall_timeout = limits.stall_timeout;
  // Ends a download that trickles in: with the default limits, one byte every 20 seconds stays
  // within the 30-second stall limit, but not within 60 seconds in total.
  options.total_timeout = limits.total_timeout;
  options.max_body_bytes = limits.max_bytes;
  options.body_sink = [download](std::string_view chunk) {
    auto written = util::write_all(download->temp.fd, chunk);
    if (!written) download->write_error = written.error();
    return written.has_value();
  };
  http::get_async(image_url, options, [download, file_name, done = std::move(done)](auto response) {
    const auto failed = [&](const std::string& line, const std::string& text) {
      discard(download->temp);
      util::print_line(line + text);
      done(fail(text));
    };
    // Looked at first, so that a full disk is reported as a write error and not under the wording
    // for a failed transfer.
    if (download->write_error) return failed("Error writing file: ", *download->write_error);
    if (!response) {
      const bool body = response.error().kind == http::ErrorKind::Decode;
      return failed(body ? "Error getting image bytes: " : "Error downloading image: ", response.error().text());
    }
    // A status page is not the picture: caching it would show a broken image for good.
    if (const auto refused = response->status_error()) return failed("Error downloading image: ", refused->text());
    // No call to failed here, since commit has already discarded the temporary file.
    if (auto committed = commit(download->temp, download->target); !committed) {
      util::print_line("Error writing file: " + committed.error());
      return done(fail(committed.error()));
    }
    util::print_line("Image saved successfully at: " + quoted_path(download->target));
    // Answers the bare name, where save_image_locally answers a whole path.
    done(file_name);
  });
}

void download_and_save_image(AppHandle& app, const std::string& image_url, const std::string& file_name,
                             std::function<void(Result<std::string>)> done) {
  download_and_save_image_with(app, image_url, file_name, DownloadLimits{}, std::move(done));
}

Result<std::string> save_image_locally(AppHandle& app, const std::string& image_url, const std::string& file_name,
                                       const std::vector<std::uint8_t>& image_data) {
  util::print_line("Saving image: " + image_url + " as " + file_name);
  util::print_line("Image data length: " + std::to_string(image_data.size()));
  if (image_data.size() < 4) return fail("Invalid image data: too small");

  if (!has_known_image_signature(image_data)) {
    // Only a warning: a GIF, whose first bytes print as [71, 73, 70, 56], is still saved.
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
  // If the size cannot be read, the picture still counts as saved.
  if (!ec) {
    util::print_line("File size written: " + std::to_string(size) + " bytes");
    if (size != image_data.size()) {
      return fail("File size mismatch: expected " + std::to_string(image_data.size()) + ", got " +
                  std::to_string(size));
    }
  }
  // checked_success refuses text that is not UTF-8, so the folder's part goes through utf8_lossy
  // first.
  return util::utf8_lossy(app_data->native()) + "/" + kImagesFolder + "/" + file_name;
}

}  // namespace tillora::commands
