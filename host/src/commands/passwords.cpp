// Password hashing and checking with bcrypt. Hashes come from the back end and other systems,
// so the check reads the hash text itself and accepts every common version mark alike.
// Nothing here ever logs a password or a hash.
#include <crypt.h>
#include <sodium.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "commands/commands.h"
#include "commands/password_hash.h"
#include "util/os_error.h"

namespace tillora::commands {
namespace {

constexpr unsigned long kCost = 12;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kMaxPasswordBytes = 72;
constexpr const char* kNulPassword = "Invalid password: contains a NUL character";

// crypt_data is large; keep it off small worker stacks and wipe it after use.
struct CryptScratch {
  crypt_data data{};
  ~CryptScratch() { sodium_memzero(&data, sizeof data); }
};

// bcrypt keys on the password's bytes and a closing zero byte, of which the first 72 count.
// The C interface reads up to the first NUL itself, so only the cut to 72 bytes is ours; it also
// keeps long passwords within what the library accepts.
std::string key_bytes(const std::string& password) { return password.substr(0, kMaxPasswordBytes); }

std::string format_decode_error(const bcrypt_base64::DecodeError& e) {
  using K = bcrypt_base64::DecodeError::Kind;
  switch (e.kind) {
    case K::InvalidByte:
      return "Invalid symbol " + std::to_string(e.byte) + ", offset " + std::to_string(e.offset) + ".";
    case K::InvalidLength:
      return "Invalid input length: " + std::to_string(e.offset);
    case K::InvalidLastSymbol:
      return "Invalid last symbol " + std::to_string(e.byte) + ", offset " + std::to_string(e.offset) + ".";
    case K::InvalidPadding:
      return "Invalid padding";
  }
  return "Invalid padding";
}

}  // namespace

namespace bcrypt_base64 {

namespace {
constexpr std::string_view kAlphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr char kPad = '=';

int value_of(unsigned char c) {
  const auto pos = kAlphabet.find(static_cast<char>(c));
  return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}
}  // namespace

// Unpadded decoding that refuses what is not the canonical encoding: padding, a length that
// leaves a single symbol, and a last symbol whose unused low bits are not zero.
std::expected<std::vector<std::uint8_t>, DecodeError> decode(std::string_view input) {
  using K = DecodeError::Kind;
  const std::size_t rem = input.size() % 4;
  if (rem == 1) {
    const auto last = static_cast<unsigned char>(input.back());
    if (last != kPad && value_of(last) < 0) return std::unexpected(DecodeError{K::InvalidByte, input.size() - 1, last});
  }
  // The last group is read apart, since only it may be short or hold padding.
  std::size_t body = input.size() - rem;
  if (rem == 0 && body >= 4) body -= 4;

  std::vector<std::uint8_t> out;
  out.reserve(input.size() * 3 / 4);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto c = static_cast<unsigned char>(input[i + k]);
      const int v = value_of(c);
      if (v < 0) return std::unexpected(DecodeError{K::InvalidByte, i + k, c});
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    out.push_back(static_cast<std::uint8_t>(group >> 8));
    out.push_back(static_cast<std::uint8_t>(group));
  }

  std::array<std::uint8_t, 4> morsels{};
  std::size_t morsel_count = 0, padding = 0, first_padding = 0;
  unsigned char last_symbol = 0;
  for (std::size_t i = body; i < input.size(); ++i) {
    const auto c = static_cast<unsigned char>(input[i]);
    const std::size_t at = i - body;
    if (c == kPad) {
      if (at < 2) return std::unexpected(DecodeError{K::InvalidByte, i, c});
      if (padding == 0) first_padding = i;
      ++padding;
      continue;
    }
    if (padding > 0) return std::unexpected(DecodeError{K::InvalidByte, first_padding, static_cast<unsigned char>(kPad)});
    last_symbol = c;
    const int v = value_of(c);
    if (v < 0) return std::unexpected(DecodeError{K::InvalidByte, i, c});
    morsels[morsel_count++] = static_cast<std::uint8_t>(v);
  }
  if (!input.empty() && morsel_count < 2) return std::unexpected(DecodeError{K::InvalidLength, body + morsel_count, 0});
  if (padding > 0) return std::unexpected(DecodeError{K::InvalidPadding, 0, 0});

  const std::size_t tail_bytes = morsel_count * 6 / 8;
  const std::uint32_t packed = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                               (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  const std::uint32_t unused = tail_bytes == 0 ? ~0U : (~0U >> (tail_bytes * 8));
  if (morsel_count > 0 && (packed & unused) != 0) {
    return std::unexpected(DecodeError{K::InvalidLastSymbol, body + morsel_count - 1, last_symbol});
  }
  for (std::size_t k = 0; k < tail_bytes; ++k) out.push_back(static_cast<std::uint8_t>(packed >> (24 - 8 * k)));
  return out;
}

}  // namespace bcrypt_base64

Result<std::string> bcrypt_hash(const std::string& password) {
  if (password.find('\0') != std::string::npos) return fail(kNulPassword);

  std::array<std::uint8_t, kSaltBytes> salt{};
  std::size_t filled = 0;
  while (filled < salt.size()) {
    const ssize_t n = getrandom(salt.data() + filled, salt.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("Rand error: " + os_error_text(errno));
    }
    filled += static_cast<std::size_t>(n);
  }

  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$2b$", kCost, reinterpret_cast<const char*>(salt.data()), static_cast<int>(salt.size()),
                       setting, sizeof setting) == nullptr) {
    return fail("Rand error: " + os_error_text(errno));
  }
  sodium_memzero(salt.data(), salt.size());

  const auto scratch = std::make_unique<CryptScratch>();
  const std::string key = key_bytes(password);
  const char* hashed = crypt_rn(key.c_str(), setting, &scratch->data, sizeof scratch->data);
  if (hashed == nullptr || hashed[0] == '*') return fail("Rand error: " + os_error_text(errno ? errno : EINVAL));
  return std::string(hashed);
}

Result<bool> bcrypt_compare(const std::string& password, const std::string& hash) {
  // Pieces between "$" signs, empty ones dropped.
  std::vector<std::string_view> pieces;
  std::string_view rest(hash);
  while (true) {
    const auto dollar = rest.find('$');
    const std::string_view piece = rest.substr(0, dollar);
    if (!piece.empty()) pieces.push_back(piece);
    if (dollar == std::string_view::npos) break;
    rest.remove_prefix(dollar + 1);
  }
  if (pieces.size() != 3) return fail("Invalid hash: " + hash);

  const std::string_view version = pieces[0];
  if (version != "2a" && version != "2b" && version != "2x" && version != "2y") {
    return fail("Invalid Prefix: " + std::string(version));
  }

  std::string_view cost_text = pieces[1];
  std::uint32_t cost = 0;
  {
    std::string_view digits = cost_text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    const bool all_digits =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cost);
    if (!all_digits || ec != std::errc() || end != digits.data() + digits.size()) {
      return fail("Invalid Cost: " + std::string(cost_text));
    }
  }

  const std::string_view tail = pieces[2];
  // The salt's 22 bytes must not end inside a multi-byte character.
  if (tail.size() != 53 || (static_cast<unsigned char>(tail[22]) & 0xC0) == 0x80) {
    return fail("Invalid hash: " + hash);
  }
  const std::string_view salt_text = tail.substr(0, 22);
  const std::string_view digest_text = tail.substr(22);

  const auto salt = bcrypt_base64::decode(salt_text);
  if (!salt) return fail("Base64 error: " + format_decode_error(salt.error()));
  if (salt->size() != kSaltBytes) {
    return fail("Invalid salt len: expected 16, received " + std::to_string(salt->size()));
  }
  if (cost < 4 || cost > 31) {
    return fail("Cost needs to be between 4 and 31, got " + std::to_string(cost));
  }
  // Read before the costly work; the answer is the same as reading it afterwards.
  const auto stored = bcrypt_base64::decode(digest_text);
  if (!stored) return fail("Base64 error: " + format_decode_error(stored.error()));

  if (password.find('\0') != std::string::npos) return fail(kNulPassword);

  // Computed as "2b": the four marks are one algorithm here, while the library gives "2a" and
  // "2x" their historical variants.
  char setting[64];
  static_cast<void>(std::snprintf(setting, sizeof setting, "$2b$%02u$%.*s", static_cast<unsigned>(cost),
                                  static_cast<int>(salt_text.size()), salt_text.data()));
  const auto scratch = std::make_unique<CryptScratch>();
  const std::string key = key_bytes(password);
  const char* computed = crypt_rn(key.c_str(), setting, &scratch->data, sizeof scratch->data);
  if (computed == nullptr || computed[0] == '*') return fail("Invalid hash: " + hash);
  const std::string_view computed_text(computed);
  const auto fresh = bcrypt_base64::decode(computed_text.substr(computed_text.size() - 31));
  if (!fresh || fresh->size() != stored->size()) return fail("Invalid hash: " + hash);

  return sodium_memcmp(fresh->data(), stored->data(), stored->size()) == 0;
}

Result<bool> login(const std::string& username, const std::string& password) {
  // The host holds no users and no reference hashes, so no name can match.
  (void)username;
  (void)password;
  return false;
}

}  // namespace tillora::commands
