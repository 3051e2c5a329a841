#pragma once
// bcrypt's own Base64 (alphabet "./A-Za-z0-9", no padding), shared by the password commands and
// their tests.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

namespace tillora::commands::bcrypt_base64 {

struct DecodeError {
  enum class Kind { InvalidByte, InvalidLength, InvalidLastSymbol, InvalidPadding };
  Kind kind;
  std::size_t offset;  // position of the symbol; the length for InvalidLength
  unsigned char byte;  // the symbol's byte value
};

std::expected<std::vector<std::uint8_t>, DecodeError> decode(std::string_view input);

}  // namespace tillora::commands::bcrypt_base64
