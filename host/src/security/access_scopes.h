#pragma once
// What the page-side services of the shell may touch: folders and files (file services and the
// asset scheme), URLs (the shell's HTTP service), programs (the program runner) and the targets
// the system's default handler may open. Built once at start; read-only afterwards, so it is
// shared between threads without locks.
#include <array>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace tillora {

// The installed-version query that the page runs through the "powershell" rule; kept verbatim,
// the page sends the same text.
extern const std::string_view kInstalledVersionQuery;

// One position of a list rule: a fixed text (started as configured, whatever the page sent there)
// or a validated text (the page's own argument, which must match the expression whole).
struct ShellArgRule {
  enum class Kind { Fixed, Validated };
  Kind kind = Kind::Fixed;
  std::string text;  // the fixed text, or the validator's source
  std::optional<std::regex> validator;

  static ShellArgRule fixed(std::string text);
  static ShellArgRule validated(std::string expression);
};

struct ShellCommandRule {
  std::string name;     // what the page asks for
  std::string program;  // what is started
  bool any_args = false;              // a plain permission for any list of text arguments
  std::vector<ShellArgRule> args;     // otherwise exactly these positions
  bool sidecar = false;               // shipped beside the executable (none is configured)
};

// What the program runner starts for an allowed call.
struct ProgramInvocation {
  std::string program;
  std::vector<std::string> args;
  bool sidecar = false;
};

// One glob of the path scopes, "$APPDATA" already replaced: "**" any number of folder levels,
// "*" any part of one name, everything else literal.
class PathPattern {
 public:
  PathPattern(std::string_view pattern, const std::filesystem::path& app_data_dir);
  bool matches(const std::filesystem::path& normalised_absolute) const;
  const std::string& text() const { return text_; }
  // A pattern whose last name is a glob ("**/*.png") names files, never folders.
  bool names_files() const { return !segments_.empty() && segments_.back().kind == Segment::Kind::Glob; }

 private:
  struct Segment {
    enum class Kind { Literal, Glob, AnyDepth } kind;
    std::string text;
  };
  std::string text_;
  std::vector<Segment> segments_;
};

// The pattern texts as configured, before "$APPDATA" is resolved.
extern const std::array<std::string_view, 8> kPathScopePatterns;

class AccessScopes {
 public:
  // `app_data_dir`: the roaming application-data folder (bundle identifier included).
  // `http_origins`: the deployment's maker, back-end and picture-storage origins, scheme included.
  static AccessScopes build(const std::filesystem::path& app_data_dir, const std::vector<std::string>& http_origins);

  // Read access of the file services (read, list, exists): the eight path patterns.
  bool allows_fs(const std::filesystem::path& path) const;
  // Listing a folder (fs.readDir): the patterns that name folders; the picture patterns name files.
  bool allows_fs_listing(const std::filesystem::path& path) const;
  // Write access of the file services (write, create a folder): inside the application-data folder only;
  // the picture patterns grant reading, never writing.
  bool allows_fs_write(const std::filesystem::path& path) const;
  // What the asset scheme may serve: the eight path patterns.
  bool allows_asset(const std::filesystem::path& path) const;
  // URLs that the shell's HTTP service may request.
  bool allows_http(std::string_view url) const;
  // The program call the page asks for, turned into what is started, or the refusal text.
  // `args` is what the page sent (a list of texts for a list rule).
  Result<ProgramInvocation> resolve_program_call(std::string_view name, const nlohmann::json& args) const;
  // Whether the system's default handler may open `target` (mail, telephone, http(s) links).
  bool open_allowed(std::string_view target) const;

  // The application-data folder the scopes were built with, normalised.
  const std::filesystem::path& app_data_dir() const { return app_data_dir_; }
  const std::vector<std::string>& http_scope() const { return http_patterns_; }
  const std::vector<ShellCommandRule>& shell_scope() const { return shell_rules_; }

  // A path as the scopes compare it: absolute, "." and ".." folded, links resolved as far as the
  // path exists; one that names a folder by its form ("a/", "a/.", "a/b/..") ends in a separator.
  // Empty when the path cannot be normalised.
  static std::optional<std::filesystem::path> normalise(const std::filesystem::path& path);
  // Whether a normalised path names a folder: by its form, or because one is there.
  static bool names_folder(const std::filesystem::path& normalised);

 private:
  struct HttpPattern {
    std::string scheme, host, port, path_prefix;  // path_prefix: the pattern's path without its final "*"
  };

  bool matches_paths(const std::filesystem::path& path) const;

  std::filesystem::path app_data_dir_;
  std::vector<PathPattern> path_patterns_;
  std::vector<std::string> http_patterns_;
  std::vector<HttpPattern> http_parsed_;
  std::vector<ShellCommandRule> shell_rules_;
  std::regex open_validator_;
};

}  // namespace tillora
