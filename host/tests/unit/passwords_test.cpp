#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "commands/commands.h"

namespace tillora::commands {
namespace {

struct Vector {
  const char* hash;
  std::string password;
  bool matches;
};

// Published hashes of other systems' bcrypt implementations. Every version mark is computed
// as "2b" here, so the old "2x" sign bug and the "2a" countermeasure hashes of 8-bit
// passwords no longer match, while the same hash under "2y" does.
const Vector kVectors[] = {
    {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", "U*U", true},
    {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK", "U*U*", true},
    {"$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a", "U*U*U", true},
    {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy", "", true},
    {"$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui",
     "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789chars after 72 are ignored", true},
    {"$2y$05$/OK.fbVrR/bpIqNJ5ianF.Sa7shbm4.OzKpvFnX1pQLmQW96oUlCq", "\xa3", true},
    {"$2a$05$/OK.fbVrR/bpIqNJ5ianF.Sa7shbm4.OzKpvFnX1pQLmQW96oUlCq", "\xa3", true},
    {"$2x$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e", "\xa3", false},
    {"$2x$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e", "\xff\xff\xa3", true},
    {"$2y$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e", "\xff\xff\xa3", true},
    {"$2b$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e", "\xff\xff\xa3", true},
    {"$2a$05$/OK.fbVrR/bpIqNJ5ianF.nqd1wy.pTMdcvrRWxyiGL2eMz.2a85.", "\xff\xff\xa3", false},
    {"$2x$05$/OK.fbVrR/bpIqNJ5ianF.o./n25XVfn6oAPaUvHe.Csk4zRfsYPi", "1\xa3" "345", false},
    {"$2y$05$/OK.fbVrR/bpIqNJ5ianF.nRht2l/HRhr6zmCp9vYUvvsqynflf9e", "\xff\xa3" "345", true},
    {"$2x$05$6bNw2HLQYeqHYyBfLMsv/OiwqTymGIGzFsA4hOTWebfehXHNprcAS", "\xd1\x91", false},
    {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", "U*V", false},
    // The pieces between "$" signs count, so a missing leading "$", doubled ones and a "+" cost
    // read the same hash.
    {"2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", "U*U", true},
    {"$$2a$$05$$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW$", "U*U", true},
    {"$2a$+5$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", "U*U", true},
};

TEST(BcryptCompare, PublishedVectorsOfEveryVersionMark) {
  for (const auto& v : kVectors) {
    const auto result = bcrypt_compare(v.password, v.hash);
    ASSERT_TRUE(result.has_value()) << v.hash << ": " << result.error();
    EXPECT_EQ(*result, v.matches) << v.hash;
  }
}

constexpr const char* kSalt = "CCCCCCCCCCCCCCCCCCCCC.";
constexpr const char* kDigest = "E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";

TEST(BcryptCompare, MalformedHashesAreRejectedWithTheirText) {
  const std::string good_tail = std::string(kSalt) + kDigest;
  struct Case {
    std::string hash;
    std::string error;
  };
  const Case cases[] = {
      {"", "Invalid hash: "},
      {"$2a$05$", "Invalid hash: $2a$05$"},
      {"$2a$05$x$" + good_tail, "Invalid hash: $2a$05$x$" + good_tail},
      {"$2c$05$" + good_tail, "Invalid Prefix: 2c"},
      {"$2B$05$" + good_tail, "Invalid Prefix: 2B"},
      {"$2a$ab$" + good_tail, "Invalid Cost: ab"},
      {"$2a$-5$" + good_tail, "Invalid Cost: -5"},
      {"$2a$+$" + good_tail, "Invalid Cost: +"},
      {"$2a$4294967296$" + good_tail, "Invalid Cost: 4294967296"},
      {"$2a$05$" + good_tail.substr(1), "Invalid hash: $2a$05$" + good_tail.substr(1)},
      {"$2a$05$" + good_tail + "x", "Invalid hash: $2a$05$" + good_tail + "x"},
      // 53 bytes whose 22nd and 23rd form one character: the salt would end inside it.
      {"$2a$05$CCCCCCCCCCCCCCCCCCCCC\xc3\xa9" "5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
       "Invalid hash: $2a$05$CCCCCCCCCCCCCCCCCCCCC\xc3\xa9" "5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
      {"$2a$05$CCCCC+CCCCCCCCCCCCCCC." + std::string(kDigest), "Base64 error: Invalid symbol 43, offset 5."},
      {"$2a$05$\xc3\xa9" "CCCCCCCCCCCCCCCCCCC." + std::string(kDigest), "Base64 error: Invalid symbol 195, offset 0."},
      {"$2a$05$CCCCCCCCCCCCCCCCCCCCC=" + std::string(kDigest), "Base64 error: Invalid symbol 61, offset 21."},
      // The last salt symbol carries 4 unused bits; only ".", "O", "e" and "u" leave them zero.
      {"$2a$05$CCCCCCCCCCCCCCCCCCCCC/" + std::string(kDigest), "Base64 error: Invalid last symbol 47, offset 21."},
      {"$2a$03$" + good_tail, "Cost needs to be between 4 and 31, got 3"},
      {"$2a$32$" + good_tail, "Cost needs to be between 4 and 31, got 32"},
      {"$2a$05$" + std::string(kSalt) + "E5YPO9kmyuRGyh0XouQYb4YMJKvyOe=", "Base64 error: Invalid padding"},
      {"$2a$05$" + std::string(kSalt) + "E5YPO9km!uRGyh0XouQYb4YMJKvyOeW", "Base64 error: Invalid symbol 33, offset 8."},
      {"$2a$05$" + std::string(kSalt) + "E5YPO9kmyuRGyh0XouQYb4YMJKvyOeX", "Base64 error: Invalid last symbol 88, offset 30."},
  };
  for (const auto& c : cases) {
    const auto result = bcrypt_compare("U*U", c.hash);
    ASSERT_FALSE(result.has_value()) << c.hash << " answered " << *result;
    EXPECT_EQ(result.error(), c.error) << c.hash;
  }
}

TEST(BcryptCompare, AHashWrongOnlyInItsLastDigestSymbolsIsRefused) {
  // The digest's last byte lies in its last two symbols (the very last one carries 4 bits of
  // it, and 2 unused bits), so a compare that stops short of the end passes these.
  const std::string head = std::string("$2a$05$") + kSalt;
  const std::string right(kDigest);
  ASSERT_EQ(bcrypt_compare("U*U", head + right), true);
  struct Case {
    const char* what;
    std::string digest;
  };
  const Case cases[] = {
      // 'W' -> 'a' flips one bit of the last byte and leaves the unused bits zero.
      {"the last symbol", right.substr(0, 30) + "a"},
      {"the second to last symbol", right.substr(0, 29) + "f" + right.substr(30)},
      {"the last two symbols", right.substr(0, 29) + "fS"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.digest.size(), 31U) << c.what;
    const auto result = bcrypt_compare("U*U", head + c.digest);
    ASSERT_TRUE(result.has_value()) << c.what << ": " << c.digest << " was not read as a hash: " << result.error();
    EXPECT_FALSE(*result) << c.what << ": " << c.digest << " matched " << right;
  }
}

TEST(BcryptHash, WritesVersion2bCost12WithAFreshSaltEachTime) {
  const auto first = bcrypt_hash("s3cret pässword");
  const auto second = bcrypt_hash("s3cret pässword");
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  const std::regex form(R"(\$2b\$12\$[./A-Za-z0-9]{21}[.Oeu][./A-Za-z0-9]{30}[.CGKOSWaeimquy26])");
  EXPECT_TRUE(std::regex_match(*first, form)) << *first;
  EXPECT_NE(*first, *second);
  EXPECT_EQ(bcrypt_compare("s3cret pässword", *first), true);
  EXPECT_EQ(bcrypt_compare("s3cret pässword", *second), true);
  EXPECT_EQ(bcrypt_compare("s3cret password", *first), false);
}

TEST(BcryptHash, EmptyAndOverlongPasswords) {
  const auto empty = bcrypt_hash("");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(bcrypt_compare("", *empty), true);
  EXPECT_EQ(bcrypt_compare("x", *empty), false);

  // Only the first 72 bytes count; the library's own length limit must not show through.
  const std::string first72(72, 'k');
  const auto hashed = bcrypt_hash(first72 + std::string(600, 'z'));
  ASSERT_TRUE(hashed.has_value()) << hashed.error();
  EXPECT_EQ(bcrypt_compare(first72, *hashed), true);
  EXPECT_EQ(bcrypt_compare(first72 + "anything else", *hashed), true);
  EXPECT_EQ(bcrypt_compare(first72.substr(0, 71), *hashed), false);
}

TEST(BcryptHash, PasswordWithANulIsRefusedRatherThanCutShort) {
  // The C interface would stop at the NUL, so "a\0b" would share the hash of "a".
  const std::string with_nul("a\0b", 3);
  EXPECT_FALSE(bcrypt_hash(with_nul).has_value());
  const auto compared = bcrypt_compare(with_nul, "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW");
  ASSERT_FALSE(compared.has_value());
  EXPECT_EQ(compared.error(), bcrypt_hash(with_nul).error());
}

TEST(Login, HoldsNoUsersAndAnswersFalse) {
  EXPECT_EQ(login("admin", "admin"), false);
  EXPECT_EQ(login("", ""), false);
}

}  // namespace
}  // namespace tillora::commands
