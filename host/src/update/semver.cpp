/*
 * Parses semantic versions strictly, writes them back as text and orders them by precedence.
 * parse_semver cuts build metadata and the pre-release off the end before it reads the three
 * numbers, and reports the first error found. compare_precedence relies on what parsing
 * guarantees, above all that numeric pre-release identifiers have no leading zeros. Build metadata
 * is kept and printed but plays no part in the order.
 */
#include "update/semver.h"

#include <charconv>

namespace tillora {

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifier(std::string_view s) {
  return !s.empty() &&
         s.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") == std::string_view::npos;
}

Result<std::uint64_t> read_number(std::string_view part, std::string_view which) {
  if (part.empty()) return fail("empty " + std::string(which) + " version number");
  if (!is_digits(part)) return fail("invalid character in " + std::string(which) + " version number `" + std::string(part) + "`");
  // A single "0" is valid, while "01" is refused, so each number has one spelling.
  if (part.size() > 1 && part[0] == '0') return fail("leading zero in " + std::string(which) + " version number `" + std::string(part) + "`");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars reports an error for values above 18446744073709551615 instead of wrapping around.
  if (ec != std::errc{} || end != part.data() + part.size()) {
    return fail(std::string(which) + " version number `" + std::string(part) + "` is too large");
  }
  return value;
}

// Splits at dots and refuses empty pieces, so "", "a..b" and "a." all fail. With `numeric_rules`,
// "01" is refused but "0a1" is not, as it is not purely digits; build metadata is read without
// this rule.
Result<std::vector<std::string>> read_identifiers(std::string_view text, bool numeric_rules, std::string_view which) {
  std::vector<std::string> ids;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view id = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return fail("empty identifier in " + std::string(which));
    if (!is_identifier(id)) return fail("invalid character in " + std::string(which) + " identifier `" + std::string(id) + "`");
    if (numeric_rules && is_digits(id) && id.size() > 1 && id[0] == '0') {
      return fail("leading zero in numeric " + std::string(which) + " identifier `" + std::string(id) + "`");
    }
    ids.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return ids;
}

int compare_identifier(const std::string& a, const std::string& b) {
  const bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // Numeric identifiers have no leading zeros, so the longer is the greater.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // At equal length, comparing text gives the numeric order. Nothing is converted, so
    // identifiers with more digits than 64 bits can hold still compare correctly: "9" is below
    // "10" by length alone.
    return a == b ? 0 : (a < b ? -1 : 1);
  }
  if (an != bn) return an ? -1 : 1;  // numeric identifiers come first
  // Plain byte order: "RC" comes before "rc", and "rc10" before "rc9".
  return a == b ? 0 : (a < b ? -1 : 1);
}

}  // namespace

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
  for (size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
  return out;
}

Result<SemVer> parse_semver(std::string_view text) {
  if (text.empty()) return fail("empty string, expected a semver version");
  SemVer v;
  std::string_view core = text;
  // The plus is cut first because build metadata may contain a dash: in "1.2.3+a-b" a search for
  // the dash first would take "b" for a pre-release. A second plus ends up inside the metadata and
  // is refused there as an invalid character.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    auto build = read_identifiers(core.substr(plus + 1), false, "build metadata");
    if (!build) return fail(build.error());
    v.build = std::move(*build);
    core = core.substr(0, plus);
  }
  // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-a-b" has the
  // single identifier "a-b".
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    auto pre = read_identifiers(core.substr(dash + 1), true, "pre-release");
    if (!pre) return fail(pre.error());
    v.pre_release = std::move(*pre);
    core = core.substr(0, dash);
  }
  std::string_view parts[3];
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t dot = core.find('.', start);
    if (i < 2 && dot == std::string_view::npos) {
      return fail("`" + std::string(text) + "` is not a version of the form MAJOR.MINOR.PATCH");
    }
    parts[i] = i < 2 ? core.substr(start, dot - start) : core.substr(start);
    start = dot + 1;
  }
  static constexpr std::string_view names[3] = {"major", "minor", "patch"};
  std::uint64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    if (i == 2 && parts[2].find('.') != std::string_view::npos) {
      return fail("`" + std::string(text) + "` is not a version of the form MAJOR.MINOR.PATCH");
    }
    auto n = read_number(parts[i], names[i]);
    if (!n) return fail(n.error());
    *fields[i] = *n;
  }
  return v;
}

// Returns -1, 0 or 1. A result of 0 does not mean equal text, since versions that differ only in
// build metadata compare as equal.
int compare_precedence(const SemVer& a, const SemVer& b) {
  // The first differing number decides: 1.10.0 is above 1.9.9 because 10 is greater than 9.
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A version without a pre-release ranks above the same numbers with one: 1.0.0 is newer than
  // 1.0.0-rc.1.
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  for (size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    if (int c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // When all shared identifiers are equal, the longer list is the greater: 1.0.0-alpha is below
  // 1.0.0-alpha.1.
  if (a.pre_release.size() != b.pre_release.size()) return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
  return 0;
}

}  // namespace tillora
