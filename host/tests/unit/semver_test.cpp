// Version precedence decides whether an offered release is newer than the installed one.
#include "update/semver.h"

#include <gtest/gtest.h>

using tillora::compare_precedence;
using tillora::parse_semver;

namespace {

// Gives -1 if a has the lower precedence, 0 if both rank equal and 1 if a ranks higher; the tests
// compare with these exact values. A version that does not parse is reported under its own text.
int compare(const char* a, const char* b) {
  auto x = parse_semver(a);
  auto y = parse_semver(b);
  EXPECT_TRUE(x.has_value()) << a;
  EXPECT_TRUE(y.has_value()) << b;
  return compare_precedence(*x, *y);
}

TEST(SemVer, PrecedenceFollowsTheStandardOrder) {
  // Each is lower than the next.
  const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0-0", "2.0.0",
                           "2.0.1-rc.1", "2.0.1", "2.0.2", "2.0.10", "2.1.0", "3.0.0", "18446744073709551615.0.0"};
  // Comparing each neighbouring pair in both directions catches an order that is right one way
  // only. The list has pairs that plain text order gets wrong, such as beta.2 before beta.11 and
  // 2.0.2 before 2.0.10, and it ends with the largest unsigned 64-bit number.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_EQ(compare(ordered[i], ordered[i + 1]), -1) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_EQ(compare(ordered[i + 1], ordered[i]), 1) << ordered[i + 1] << " > " << ordered[i];
  }
}

TEST(SemVer, BuildMetadataDoesNotCount) {
  EXPECT_EQ(compare("2.0.1+build.7", "2.0.1"), 0);
  EXPECT_EQ(compare("2.0.1-rc.1+a", "2.0.1-rc.1+b"), 0);
  auto v = parse_semver("2.0.1-rc.1+exp.sha.5114f85");
  ASSERT_TRUE(v.has_value());
  // The build part is ignored in comparisons but must survive parsing, so the version prints back
  // as it was written.
  EXPECT_EQ(v->to_string(), "2.0.1-rc.1+exp.sha.5114f85");
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
}

TEST(SemVer, MalformedVersionsAreRefusedWithAReason) {
  // The last entry is one more than an unsigned 64-bit number can hold, so it must be refused and
  // not wrap to 0.
  for (const char* text : {"", "2", "2.0", "2.0.1.4", "v2.0.1", "02.0.1", "2.00.1", "2.0.1-", "2.0.1-rc..1",
                           "2.0.1-01", "2.0.1+", "2.0.1-rc$", " 2.0.1", "2.0.x", "-1.0.0",
                           "18446744073709551616.0.0"}) {
    auto v = parse_semver(text);
    ASSERT_FALSE(v.has_value()) << '"' << text << '"';
    EXPECT_FALSE(v.error().empty());
  }
  // Alphanumeric identifiers may have leading zeros; numeric ones may not.
  EXPECT_TRUE(parse_semver("2.0.1-0a").has_value());
  // Build identifiers are exempt from the rule on leading zeros: 001 passes here, while the
  // pre-release 01 above is refused.
  EXPECT_TRUE(parse_semver("2.0.1+001").has_value());
}

}  // namespace
