/*
 * Writes a whole buffer to a file descriptor, looping over partial writes.
 */
#include "util/file_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "util/os_error.h"

namespace tillora::util {

Result<std::monostate> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal arrived before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    // Without this a zero would repeat the loop forever.
    if (n == 0) return fail(kWriteZeroText);
    done += static_cast<std::size_t>(n);
  }
  return std::monostate{};
}

}  // namespace tillora::util
