/*
 * Parses minisign public keys and checks package signatures with libsodium. Both inputs go through
 * file_text, which accepts the plain file or its Base64 form, and lines_of, which splits it for
 * the strict line counts that follow. verify_minisign then works in a fixed order: layout,
 * algorithm, key ID, signature over the data, and last the global signature over the trusted
 * comment. The comment is returned only when both signatures hold.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace tillora {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Large enough for any input: a key line of 56 characters gets 45 bytes and decodes to 42. The
  // vector is cut to the real length afterwards.
  std::vector<std::uint8_t> out(text.size() * 3 / 4 + 3);
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The views point into `text`, which must outlive them. Empty lines at the end are dropped, but
// those in between are kept and count towards the number of lines callers test.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The file text itself, or the Base64 form of it as manifests and settings carry it.
std::optional<std::string> file_text(std::string_view text) {
  text = trim(text);
  if (text.starts_with(kUntrustedPrefix)) return std::string(text);
  // A bare key line is valid Base64 too, but its decoded bytes lack the comment prefix, so it
  // yields nothing here and parse_minisign_public_key takes it as the key line itself.
  if (auto decoded = base64_decode(text)) {
    std::string inner(decoded->begin(), decoded->end());
    if (trim(inner).starts_with(kUntrustedPrefix)) return inner;
  }
  return std::nullopt;
}

// sodium_init returns 1 when the library is already initialised, so repeated calls count as
// success; only a negative value is a failure.
bool ensure_sodium() { return sodium_init() >= 0; }

}  // namespace

std::string minisign_key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  std::string out;
  // The ID is stored with its lowest byte first, so it is printed from the end: the bytes 01 02 03
  // 04 05 06 07 08 give "0807060504030201".
  for (size_t i = key_id.size(); i-- > 0;) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += hex[key_id[i] >> 4];
    out += hex[key_id[i] & 0xF];
  }
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  if (!ensure_sodium()) return fail("Invalid public key: the cryptography library could not start");
  std::string key_line;
  if (auto file = file_text(text)) {
    auto lines = lines_of(*file);
    if (lines.size() != 2) return fail("Invalid public key: expected a comment line and a key line");
    key_line = std::string(trim(lines[1]));
  } else {
    key_line = std::string(trim(text));
  }
  if (key_line.empty()) return fail("Invalid public key: no key is configured");
  auto bytes = base64_decode(key_line);
  if (!bytes) return fail("Invalid public key: the key line is not Base64");
  // 42 bytes are 2 for the algorithm, 8 for the key ID and 32 for the key; the offsets 2 and 10
  // below follow from this.
  if (bytes->size() != 42) return fail("Invalid public key: the key has the wrong length");
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("Invalid public key: unsupported signature algorithm");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Result<std::string> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature,
                                    const MinisignPublicKey& key) {
  if (!ensure_sodium()) return fail("Invalid signature: the cryptography library could not start");
  auto file = file_text(signature);
  if (!file) return fail("Invalid signature: the text is not a minisign signature or its Base64 form");
  auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[2].starts_with(kTrustedPrefix)) {
    return fail("Invalid signature: expected a comment, a signature, a trusted comment and a global signature");
  }
  auto sig = base64_decode(trim(lines[1]));
  // 74 bytes are 2 for the algorithm, 8 for the key ID and 64 for the Ed25519 signature.
  if (!sig || sig->size() != 74) return fail("Invalid signature: the signature line does not decode");
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return fail("Invalid signature: unsupported signature algorithm");

  std::array<std::uint8_t, 8> key_id;
  std::memcpy(key_id.data(), sig->data() + 2, 8);
  // Comparing IDs proves nothing about the data; it gives a clearer message for a wrong key than a
  // failed verification would.
  if (key_id != key.key_id) {
    return fail("The package was signed with another key: key ID " + minisign_key_id_text(key_id) + " instead of " +
                minisign_key_id_text(key.key_id));
  }
  const std::uint8_t* signature_bytes = sig->data() + 10;

  int verified;
  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
    // The digest must be the full 64 bytes and unkeyed, since that is what the signer signed;
    // another length would give a different hash and fail every prehashed package.
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature_bytes, digest.data(), digest.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature_bytes, data.data(), data.size(), key.key.data());
  }
  if (verified != 0) return fail("Signature verification failed: the package does not match its signature");

  std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != crypto_sign_BYTES) {
    return fail("Invalid signature: the global signature line does not decode");
  }
  // The global signature covers the 64 signature bytes followed by the comment, which ties the
  // comment to this signature: one taken from another signature file does not verify.
  std::vector<std::uint8_t> signed_comment(signature_bytes, signature_bytes + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0) {
    return fail("Signature verification failed: the trusted comment does not match its signature");
  }
  return std::string(trusted);
}

}  // namespace tillora
