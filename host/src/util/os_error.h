#pragma once
// Operating-system failures travel to the page as the system's own description followed by
// " (os error N)", e.g. "No such file or directory (os error 2)".
#include <string>
#include <system_error>

namespace tillora {

std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

// A short write that stored nothing at all.
inline constexpr const char* kWriteZeroText = "failed to write whole buffer";
// A path handed over with a NUL inside it cannot name any file.
inline constexpr const char* kNulInPathText = "file name contained an unexpected NUL byte";
// Nor can one with U+FFFD: the page's lone surrogates and bytes that are not UTF-8 arrive as it,
// so the name is not the one the page meant.
inline constexpr const char* kLoneSurrogateInPathText = "file name contained a lone surrogate or U+FFFD";

}  // namespace tillora
