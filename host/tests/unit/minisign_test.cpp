// Package signatures made by Debian's minisign (keys made here, at test time) verify with
// the built-in key, in both signature forms; anything else is refused with the verifier's text.
#include "update/minisign.h"

#include <gtest/gtest.h>

#include <sodium.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "minisign_fixture.h"

using namespace tillora;

namespace {

// Shares one set of freshly made minisign keys among the tests, which pick a key by index: 0 is
// the one verified against, 1 stands for another signer.
class MinisignTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, while GoogleTest builds a new fixture object per test. The keys
  // therefore live in a static pointer, which the matching teardown deletes.
  static void SetUpTestSuite() { keys_ = new testing_support::MinisignKeys(); }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }
  static testing_support::MinisignKeys* keys_;

  std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

  // The two algorithm bytes at the start of the decoded signature line.
  static std::string algorithm_of(const std::string& signature_file) {
    // The first line is a comment and the second holds the Base64 signature, so one line is read
    // and dropped before the one that counts.
    std::istringstream lines(signature_file);
    std::string comment, line;
    std::getline(lines, comment);
    std::getline(lines, line);
    // A decoded signature line has 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the
    // signature.
    unsigned char out[80];
    size_t length = 0;
    // With no end pointer given, libsodium also fails on trailing characters that are not Base64.
    // Any failure gives an empty string, which matches neither algorithm name.
    if (sodium_base642bin(out, sizeof out, line.data(), line.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 || length < 2) {
      return "";
    }
    return {reinterpret_cast<char*>(out), 2};
  }
};

testing_support::MinisignKeys* MinisignTest::keys_ = nullptr;

TEST_F(MinisignTest, BothSignatureFormsVerify) {
  const std::string data = "the package bytes\n";
  auto key = parse_minisign_public_key(keys_->public_key_file_text(0));
  ASSERT_TRUE(key.has_value()) << key.error();
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string signature = keys_->sign(0, data, legacy, "timestamp:1\tfile:package.zip");
    // In minisign's format "Ed" marks a signature over the data itself and "ED" one over its
    // BLAKE2b hash. Checking the mark proves that each pass really tests the form it names.
    EXPECT_EQ(algorithm_of(signature), legacy ? "Ed" : "ED");
    // On success the result is the trusted comment from the signature file, which has to come back
    // unchanged, tab included.
    auto trusted = verify_minisign(bytes(data), signature, *key);
    ASSERT_TRUE(trusted.has_value()) << trusted.error();
    EXPECT_EQ(*trusted, "timestamp:1\tfile:package.zip");
    // The manifest carries the signature file in Base64; both forms are read.
    auto from_base64 = verify_minisign(bytes(data), testing_support::base64(signature), *key);
    ASSERT_TRUE(from_base64.has_value()) << from_base64.error();
  }
}

TEST_F(MinisignTest, TheKeyIsReadFromItsFileItsBase64FormOrItsKeyLine) {
  const std::string file = keys_->public_key_file_text(0);
  auto from_file = parse_minisign_public_key(file);
  ASSERT_TRUE(from_file.has_value()) << from_file.error();
  auto from_base64 = parse_minisign_public_key(testing_support::base64(file));
  ASSERT_TRUE(from_base64.has_value()) << from_base64.error();
  EXPECT_EQ(from_base64->key, from_file->key);
  // Everything after the first newline is the key line, without the comment above it.
  const std::string key_line = file.substr(file.find('\n') + 1);
  auto from_line = parse_minisign_public_key(key_line);
  ASSERT_TRUE(from_line.has_value()) << from_line.error();
  EXPECT_EQ(from_line->key_id, from_file->key_id);
  // minisign names the key by the same id in its comment line, without leading zeros.
  std::string id = minisign_key_id_text(from_file->key_id);
  // For example, 00AB12 becomes AB12. If all digits were zero, find_first_not_of would return
  // npos, and the minimum with size - 1 keeps one zero.
  id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
  // The newline in the searched text makes the id match up to its last digit, not just as a
  // prefix.
  EXPECT_NE(file.find("public key " + id + "\n"), std::string::npos) << file;

  // In turn: nothing at all, a comment with no key line, Base64 too short for a key, and a key
  // line that is not Base64.
  for (const char* bad : {"", "untrusted comment: x\n", "RWQ", "untrusted comment: x\nnot base64!\n"}) {
    EXPECT_FALSE(parse_minisign_public_key(bad).has_value()) << bad;
  }
}

TEST_F(MinisignTest, AnotherKeysSignatureIsRefusedByItsKeyId) {
  const std::string data = "package";
  auto ours = parse_minisign_public_key(keys_->public_key_file_text(0));
  auto theirs = parse_minisign_public_key(keys_->public_key_file_text(1));
  // Both results are dereferenced below, so the test has to stop here if either key failed to
  // parse.
  ASSERT_TRUE(ours && theirs);
  auto result = verify_minisign(bytes(data), keys_->sign(1, data, false), *ours);
  ASSERT_FALSE(result.has_value());
  // The signer's id is named first and the expected one second; the mismatch is reported as such,
  // not as a failed signature.
  EXPECT_EQ(result.error(), "The package was signed with another key: key ID " + minisign_key_id_text(theirs->key_id) +
                                " instead of " + minisign_key_id_text(ours->key_id));
}

TEST_F(MinisignTest, AlteredBytesCommentsOrSignaturesAreRefused) {
  const std::string data = "package bytes";
  auto key = parse_minisign_public_key(keys_->public_key_file_text(0));
  ASSERT_TRUE(key.has_value());
  for (bool legacy : {false, true}) {
    const std::string signature = keys_->sign(0, data, legacy, "original comment");
    // The altered data has the same length and differs in one letter, so only the signature check
    // can tell.
    auto tampered = verify_minisign(bytes("package bytez"), signature, *key);
    ASSERT_FALSE(tampered.has_value());
    EXPECT_EQ(tampered.error(), "Signature verification failed: the package does not match its signature");

    std::string comment_changed = signature;
    // Both texts are 16 characters long, so nothing else in the file moves. The package and its
    // own signature still match, and only the second signature, which covers the trusted comment,
    // can reveal the change.
    comment_changed.replace(comment_changed.find("original comment"), 16, "altered comment!");
    auto comment = verify_minisign(bytes(data), comment_changed, *key);
    ASSERT_FALSE(comment.has_value());
    EXPECT_EQ(comment.error(), "Signature verification failed: the trusted comment does not match its signature");
  }
  // The last entry is valid Base64 but decodes to a comment line with no signature after it. Only
  // the start of the message is compared, as the detail may differ by input.
  for (const char* bad : {"", "not a signature", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK" /* "untrusted comment: x\n" */}) {
    auto result = verify_minisign(bytes(data), bad, *key);
    ASSERT_FALSE(result.has_value()) << bad;
    EXPECT_TRUE(result.error().starts_with("Invalid signature: ")) << result.error();
  }
}

}  // namespace
