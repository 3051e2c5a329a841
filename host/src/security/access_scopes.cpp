/*
 * Decides which paths, web addresses, program calls and open targets are allowed.
 * AccessScopes::build prepares the state once: path patterns expanded against the normalised
 * app-data folder, origins parsed into prefixes, one PowerShell rule and the expression for open
 * targets. The checks are const and read that state. Path checks normalise their input and match
 * it name by name, while web checks compare the parts that parse_url finds on both sides. A path
 * that cannot be normalised or a URL that cannot be parsed is refused.
 */
#include "security/access_scopes.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <system_error>

namespace tillora {

namespace fs = std::filesystem;

// build installs this text as a fixed argument, so resolve_program_call passes on exactly this
// string. It prints DisplayVersion for the uninstall entries whose DisplayName is Tillora.
const std::string_view kInstalledVersionQuery =
    "Get-ChildItem -Path 'HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall' | ForEach-Object {\n"
    "        $displayName = Get-ItemPropertyValue -Path $_.PSPath -Name DisplayName -ErrorAction SilentlyContinue\n"
    "        if ($displayName -eq 'Tillora') {\n"
    "          $displayVersion = Get-ItemPropertyValue -Path $_.PSPath -Name DisplayVersion -ErrorAction SilentlyContinue\n"
    "          Write-Output $displayVersion\n"
    "        }\n"
    "      }";

// The first entry must stay the app-data one, because allows_fs_write takes front() as the whole
// write scope. A pattern without $APPDATA is matched from the root of the file system.
const std::array<std::string_view, 8> kPathScopePatterns = {
    "$APPDATA/**",
    "$APPDATA/com.tillora.dev/**",
    "$APPDATA/com.tillora.dev/cached-images/**",
    "$APPDATA/com.tillora.app/**",
    "$APPDATA/com.tillora.app/cached-images/**",
    "**/*.png",
    "**/*.jpg",
    "**/*.jpeg",
};

namespace {

constexpr std::string_view kAppDataVariable = "$APPDATA";
// Both \w+ and the final .+ need a character, so at least two must follow the prefix: "tel:1" is
// refused and "tel:12" passes. Prefixes are case-sensitive.
constexpr std::string_view kOpenValidator = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// "*" matches any run of characters within one name.
bool glob_match(std::string_view glob, std::string_view name) {
  size_t g = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = g++;
      resume = n;
    } else if (g < glob.size() && glob[g] == name[n]) {
      ++g;
      ++n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and matching restarts just after
      // it. For "*.png" and "a.b.png" the first dot fits but "b" is not "p", so the star grows
      // until it covers "a.b". Going back to an earlier star is never needed.
      g = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

std::vector<std::string> components(const fs::path& absolute) {
  std::vector<std::string> parts;
  // Dropping the root and empty names makes "/a/b/" and "/a/b" yield the same parts, so whether a
  // path names a folder has to be tested separately, by names_folder.
  for (const auto& part : absolute.relative_path()) {
    if (!part.empty()) parts.push_back(part.string());
  }
  return parts;
}

std::string lower(std::string text) {
  // The unsigned char parameter matters: tolower is undefined for negative values other than EOF,
  // which bytes above 127 can become as plain char.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct UrlParts {
  std::string scheme, host, port, path;
};

// Parsed by libcurl, the same parser that would make the request, so that what is compared is
// exactly where a request would go (user-info, odd ports and dot segments included).
std::optional<UrlParts> parse_url(std::string_view text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return std::nullopt;
  std::string owned(text);
  // c_str() ends at the first NUL for libcurl, so without this test only the front part of the
  // text would be judged.
  if (owned.find('\0') != std::string::npos) return std::nullopt;
  // With no flags set, libcurl does not guess a missing scheme, so "localhost/x" fails here.
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(url.get(), which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  UrlParts parts;
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  // Fills in the scheme's usual port when none is written, so an https URL with :443 and one
  // without compare equal.
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  auto path = part(CURLUPART_PATH, 0);
  if (!scheme || !host || !port) return std::nullopt;
  parts.scheme = lower(*scheme);
  parts.host = lower(*host);
  parts.port = *port;
  parts.path = path ? *path : "/";
  if (parts.path.empty()) parts.path = "/";
  return parts;
}

}  // namespace

ShellArgRule ShellArgRule::fixed(std::string text) { return ShellArgRule{Kind::Fixed, std::move(text), std::nullopt}; }

ShellArgRule ShellArgRule::validated(std::string expression) {
  // Compiled before expression is moved into the rule below. A malformed expression throws
  // std::regex_error instead of producing a rule.
  std::regex validator(expression);
  return ShellArgRule{Kind::Validated, std::move(expression), std::move(validator)};
}

PathPattern::PathPattern(std::string_view pattern, const fs::path& app_data_dir) : text_(pattern) {
  std::string_view rest = pattern;
  if (rest.starts_with(kAppDataVariable)) {
    // The folder's own names are literal, whatever characters they hold.
    for (auto& name : components(app_data_dir)) segments_.push_back({Segment::Kind::Literal, std::move(name)});
    rest.remove_prefix(kAppDataVariable.size());
  }
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    // Leading, doubled and trailing slashes produce empty names, which are dropped just as
    // components() drops them from paths.
    if (name.empty()) continue;
    if (name == "**") {
      // Only a name that is exactly "**" spans folders; a longer name containing it is an ordinary
      // glob within one name.
      segments_.push_back({Segment::Kind::AnyDepth, {}});
    } else if (name.find('*') != std::string_view::npos) {
      segments_.push_back({Segment::Kind::Glob, std::string(name)});
    } else {
      segments_.push_back({Segment::Kind::Literal, std::string(name)});
    }
  }
}

bool PathPattern::matches(const fs::path& normalised_absolute) const {
  const auto names = components(normalised_absolute);
  // Walks the segments once, keeping every count of names the pattern so far can have matched
  // (a "**" widens it to all counts from the smallest on).
  std::vector<bool> reached(names.size() + 1, false);
  reached[0] = true;
  for (size_t s = 0; s < segments_.size(); ++s) {
    const auto& seg = segments_[s];
    std::vector<bool> next(names.size() + 1, false);
    switch (seg.kind) {
      case Segment::Kind::AnyDepth:
        // A final "**" names what lies inside the folder, so at least one name; elsewhere none or more.
        if (s + 1 == segments_.size()) {
          for (size_t n = 0; n < names.size(); ++n) {
            if (reached[n]) return true;
          }
          return false;
        }
        for (size_t n = 0; n <= names.size(); ++n) next[n] = reached[n] || (n > 0 && next[n - 1]);
        break;
      case Segment::Kind::Literal:
      case Segment::Kind::Glob:
        for (size_t n = 0; n < names.size(); ++n) {
          // A name segment uses up exactly one name, moving a match from n to n + 1; next[0] stays
          // false.
          next[n + 1] = reached[n] && (seg.kind == Segment::Kind::Literal ? names[n] == seg.text
                                                                           : glob_match(seg.text, names[n]));
        }
        break;
    }
    reached = std::move(next);
  }
  return reached[names.size()];
}

std::optional<fs::path> AccessScopes::normalise(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  const std::string text = path.string();
  if (text.find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  // Links are resolved in the part of the path that exists, so a link is judged by its target. The
  // remainder need not exist, which lets a new file be checked before it is created.
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  if (ec) return std::nullopt;
  // A path that ends in a separator, "." or ".." names a folder and keeps its final separator,
  // so that "x.png/." never reads as the file x.png (the system, too, refuses a file there).
  return resolved.lexically_normal();
}

bool AccessScopes::names_folder(const fs::path& normalised) {
  std::error_code ignored;
  // A path without a file name ends in a separator and counts as a folder even if nothing exists
  // there. If the file system query fails, the path counts as no folder.
  return !normalised.has_filename() || fs::is_directory(normalised, ignored);
}

AccessScopes AccessScopes::build(const fs::path& app_data_dir, const std::vector<std::string>& http_origins) {
  AccessScopes scopes;
  // The folder goes through the same normalising as the paths checked later; otherwise a link in
  // its own path would keep its literal names from matching. If that fails, the purely lexical
  // form is used.
  scopes.app_data_dir_ = normalise(app_data_dir).value_or(app_data_dir.lexically_normal());
  for (auto pattern : kPathScopePatterns) scopes.path_patterns_.emplace_back(pattern, scopes.app_data_dir_);

  scopes.http_patterns_.emplace_back("http://localhost:9000/*");
  for (auto origin : http_origins) {
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    if (origin.empty()) continue;
    scopes.http_patterns_.push_back(origin + "/*");
  }
  for (const auto& pattern : scopes.http_patterns_) {
    std::string without_star = pattern.substr(0, pattern.size() - 1);
    // A pattern that does not parse stays listed in http_patterns_ but grants nothing, since
    // allows_http consults http_parsed_.
    if (auto parts = parse_url(without_star)) {
      scopes.http_parsed_.push_back({parts->scheme, parts->host, parts->port, parts->path});
    }
  }

  scopes.shell_rules_.push_back(ShellCommandRule{
      .name = "powershell",
      .program = "powershell",
      .any_args = false,
      .args = {ShellArgRule::fixed("-Command"), ShellArgRule::fixed(std::string(kInstalledVersionQuery))},
      .sidecar = false,
  });
  scopes.open_validator_ = std::regex(std::string(kOpenValidator));
  return scopes;
}

bool AccessScopes::matches_paths(const fs::path& path) const {
  auto normalised = normalise(path);
  if (!normalised) return false;
  // The picture patterns name files: a folder is no picture, whatever its name.
  const bool folder = names_folder(*normalised);
  return std::ranges::any_of(path_patterns_, [&](const PathPattern& p) {
    return (!folder || !p.names_files()) && p.matches(*normalised);
  });
}

bool AccessScopes::allows_fs(const fs::path& path) const { return matches_paths(path); }

bool AccessScopes::allows_fs_listing(const fs::path& path) const {
  auto normalised = normalise(path);
  if (!normalised) return false;
  // Folders are not filtered out here, unlike in matches_paths; instead, patterns that name files
  // are skipped, so a picture pattern cannot grant a listing.
  return std::ranges::any_of(path_patterns_,
                             [&](const PathPattern& p) { return !p.names_files() && p.matches(*normalised); });
}

bool AccessScopes::allows_asset(const fs::path& path) const { return matches_paths(path); }

bool AccessScopes::allows_fs_write(const fs::path& path) const {
  auto normalised = normalise(path);
  if (!normalised) return false;
  // The final "**" needs a name inside the folder, so the app-data folder itself is not writable
  // through this check.
  return path_patterns_.front().matches(*normalised);  // "$APPDATA/**"
}

bool AccessScopes::allows_http(std::string_view url) const {
  auto parts = parse_url(url);
  if (!parts) return false;
  // Scheme, host and port must be equal, so port 9001 on localhost does not fit the pattern for
  // 9000, nor does a subdomain fit its parent. Only the path is compared as a prefix, and it is
  // case-sensitive.
  return std::ranges::any_of(http_parsed_, [&](const HttpPattern& p) {
    return p.scheme == parts->scheme && p.host == parts->host && p.port == parts->port &&
           parts->path.starts_with(p.path_prefix);
  });
}

Result<ProgramInvocation> AccessScopes::resolve_program_call(std::string_view name, const nlohmann::json& args) const {
  auto rule = std::ranges::find(shell_rules_, name, &ShellCommandRule::name);
  if (rule == shell_rules_.end()) return fail("Scoped command " + std::string(name) + " not found");
  const auto unexpected = [&] { return fail("Scoped command " + std::string(name) + " received arguments in an unexpected format"); };

  ProgramInvocation call{rule->program, {}, rule->sidecar};
  if (rule->any_args) {
    // A null value means a call without arguments here, whereas the list rule below refuses it
    // because it is not an array.
    if (args.is_null()) return call;
    if (!args.is_array()) return unexpected();
    for (const auto& arg : args) {
      if (!arg.is_string()) return unexpected();
      call.args.push_back(arg.get<std::string>());
    }
    return call;
  }
  // A list rule takes exactly its own positions: nothing the page adds is passed on.
  if (!args.is_array() || args.size() != rule->args.size()) return unexpected();
  for (size_t i = 0; i < rule->args.size(); ++i) {
    const auto& position = rule->args[i];
    if (position.kind == ShellArgRule::Kind::Fixed) {
      // The caller's value in this position is neither read nor compared; the rule's own text is
      // passed on in its place.
      call.args.push_back(position.text);
      continue;
    }
    if (!args[i].is_string()) return unexpected();
    auto value = args[i].get<std::string>();
    // The validator is set by ShellArgRule::validated, so a Validated rule built by hand must set
    // it too before it is dereferenced here. The whole value has to match, not just part of it.
    if (!std::regex_match(value, *position.validator)) {
      return fail("Scoped command " + std::string(name) + " argument " + std::to_string(i + 1) + " does not match " + position.text);
    }
    call.args.push_back(std::move(value));
  }
  return call;
}

bool AccessScopes::open_allowed(std::string_view target) const {
  // The whole text must fit, so nothing after a line break slips past the check.
  return std::regex_match(target.begin(), target.end(), open_validator_);
}

}  // namespace tillora
