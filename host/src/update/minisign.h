#pragma once
// Verification of minisign signatures (Ed25519), both forms: the legacy one that signs the
// bytes themselves ("Ed") and the prehashed one that signs their BLAKE2b-512 digest ("ED").
// The trusted comment is always checked against its global signature.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tillora {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Accepts the key file's text (comment line and key line), the Base64 form of that text, or the
// bare key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// `signature` is the signature file's text or its Base64 form. Answers the trusted comment.
Result<std::string> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature,
                                    const MinisignPublicKey& key);

// The key id as minisign prints it: 16 upper-case hex digits.
std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace tillora
