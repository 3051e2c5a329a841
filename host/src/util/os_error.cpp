#include "util/os_error.h"

#include <cstring>

namespace tillora {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r may return a static text instead of filling the buffer.
  const char* description = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(description) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return os_error_text(error.value());
  }
  return error.message();
}

}  // namespace tillora
