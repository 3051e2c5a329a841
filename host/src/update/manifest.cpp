/*
 * Turns a parsed JSON manifest into an UpdateRelease for one target, stopping at the first problem
 * with an error text. The version, notes and date come from the top level; the URL, signature and
 * elevation flag come from the target's entry under `platforms`, or from the top level when there
 * is no such object. The small readers at the top share one rule through member: a field set to
 * null counts as absent. The date is only checked for form and kept as text.
 */
#include "update/manifest.h"

#include <string>

#include "util/json_text.h"

namespace tillora {

namespace {

// The pointer refers into the document passed in, so it is valid only while that document lives
// unchanged. The object must be a JSON object, which the callers check first.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<std::string> required_text(const nlohmann::json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (value == nullptr || !value->is_string()) {
    return fail("the `" + std::string(key) + "` field was not set on the updater response");
  }
  return value->get<std::string>();
}

// Absent or null means false, but a value of another type, such as the string "true", is an error
// rather than a guess.
Result<bool> optional_flag(const nlohmann::json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (value == nullptr) return false;
  if (!value->is_boolean()) return fail("invalid value for `" + std::string(key) + "`: " + util::json_excerpt(*value));
  return value->get<bool>();
}

// Reads exactly `count` digits starting at `at`. On false, `out` may be untouched or hold a
// partial number, so callers use it only after true.
bool digits(std::string_view s, size_t at, size_t count, int& out) {
  if (at + count > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

bool is_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The length test comes before the first direct index: the 19 characters of
  // "2024-05-01T12:00:00" are the least needed, and the fixed positions up to s[16] rely on it.
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day)) {
    return false;
  }
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
  if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second)) {
    return false;
  }
  static constexpr int days_in[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last_day = days_in[month - 1] + (month == 2 && leap ? 1 : 0);
  // last_day is 29 for February 2024 and 2000 but 28 for 1900. Second 60 is allowed for leap
  // seconds.
  if (day < 1 || day > last_day || hour > 23 || minute > 59 || second > 60) return false;
  size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    // A dot must be followed by at least one digit; the number of digits is not limited.
    if (at == start) return false;
  }
  // A time without a zone is refused.
  if (at >= s.size()) return false;
  if (s[at] == 'Z' || s[at] == 'z') return at + 1 == s.size();
  if (s[at] != '+' && s[at] != '-') return false;
  int off_h, off_m;
  if (!digits(s, at + 1, 2, off_h) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, off_m)) {
    return false;
  }
  // The offset must end the text: in "2024-05-01T12:00:00+02:00" the sign is at 19, and 19 + 6
  // equals the length of 25.
  return at + 6 == s.size() && off_h <= 23 && off_m <= 59;
}

Result<UpdateRelease> read_update_manifest(const nlohmann::json& manifest, std::string_view target) {
  if (!manifest.is_object()) return fail("Could not fetch a valid release JSON from the remote");
  UpdateRelease release;

  const auto* version = member(manifest, "version");
  // `name` stands in only when `version` is absent or null; a `version` of the wrong type fails
  // below instead of falling back.
  if (version == nullptr) version = member(manifest, "name");
  if (version == nullptr) return fail("the `version` field was not set on the updater response");
  if (!version->is_string()) return fail("Unable to extract the new version: " + util::json_excerpt(*version));
  release.version = version->get<std::string>();
  auto semver = parse_semver(release.version);
  if (!semver) return fail("Unable to extract the new version: " + util::text_excerpt(semver.error(), 2 * util::kExcerptChars));
  release.semver = std::move(*semver);

  // Notes of another type are ignored and leave the text empty, unlike `pub_date`, where a wrong
  // type or form rejects the whole manifest.
  if (const auto* notes = member(manifest, "notes"); notes != nullptr && notes->is_string()) {
    release.notes = notes->get<std::string>();
  }

  if (const auto* pub_date = member(manifest, "pub_date")) {
    if (!pub_date->is_string()) return fail("invalid value for `pub_date`: " + util::json_excerpt(*pub_date));
    std::string text = pub_date->get<std::string>();
    if (!is_rfc3339(text)) return fail("invalid value for `pub_date`: " + util::text_excerpt(text));
    release.pub_date = std::move(text);
  }

  // Without `platforms` the manifest itself supplies the package fields. Once `platforms` is
  // present, they are read from the target's entry alone, with no fallback to the top level.
  const nlohmann::json* source = &manifest;
  if (const auto* platforms = member(manifest, "platforms")) {
    if (!platforms->is_object()) return fail("invalid value for `platforms`: " + util::json_excerpt(*platforms));
    const auto* entry = member(*platforms, target);
    if (entry == nullptr) {
      return fail("the platform `" + std::string(target) + "` was not found on the response `platforms` object");
    }
    if (!entry->is_object()) return fail("invalid value for `platforms." + std::string(target) + "`: " + util::json_excerpt(*entry));
    source = entry;
  }
  auto url = required_text(*source, "url");
  if (!url) return fail(url.error());
  auto signature = required_text(*source, "signature");
  if (!signature) return fail(signature.error());
  auto elevated = optional_flag(*source, "with_elevated_task");
  if (!elevated) return fail(elevated.error());
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  release.with_elevated_task = *elevated;
  return release;
}

}  // namespace tillora
