// Plain file access for the page: paths are used as given, texts are UTF-8 bytes unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "commands/commands.h"
#include "util/file_io.h"
#include "util/os_error.h"
#include "util/text.h"

namespace tillora::commands {
namespace {

// Opened without waiting: a FIFO with nobody at its other end would otherwise hold the thread
// (the window, for the synchronous commands) until someone opens it. The descriptor then blocks
// as usual.
Result<int> open_path(const std::string& path, int flags) {
  // A NUL would silently cut the path short and name another file.
  if (path.find('\0') != std::string::npos) return fail(kNulInPathText);
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(os_error_text(errno));
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Writes, then closes; a failed close can mean the data never reached the disk.
Result<std::monostate> write_and_close(int fd, const std::string& bytes) {
  auto written = util::write_all(fd, bytes);
  const int closed = ::close(fd);
  if (!written) return written;
  if (closed != 0 && errno != EINTR) return fail(os_error_text(errno));
  return std::monostate{};
}

}  // namespace

Result<std::string> read_file(const std::string& file_path) {
  auto fd = open_path(file_path, O_RDONLY);
  if (!fd) return fail(fd.error());
  // A FIFO, a device or a socket could be read for ever: only files and folders (whose read
  // fails with the system's own text) are read.
  struct stat info{};
  if (::fstat(*fd, &info) != 0 || (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))) {
    ::close(*fd);
    return fail(os_error_text(ENOENT));
  }
  std::string content;
  char buffer[64 * 1024];
  while (true) {
    const ssize_t n = ::read(*fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(*fd);
      return fail(os_error_text(error));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(*fd);
  if (!util::is_valid_utf8(content)) return fail("stream did not contain valid UTF-8");
  return content;
}

Result<CustomResponse> save_file(const std::string& content, const std::string& file_path) {
  auto fd = open_path(file_path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!fd) return fail(fd.error());
  if (auto written = write_and_close(*fd, content); !written) return fail(written.error());
  return CustomResponse{"File saved successfully", true};
}

Result<std::monostate> fs_append(const std::string& path, const std::string& contents) {
  auto fd = open_path(path, O_WRONLY | O_APPEND | O_CREAT);
  if (!fd) return fail(fd.error());
  return write_and_close(*fd, contents);
}

}  // namespace tillora::commands
