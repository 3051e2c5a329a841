// The paths of a run, read from the environment once (see run_paths.h).
#include "run_paths.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace tillora::window_test {
namespace {

namespace fs = std::filesystem;

struct RunPath {
  const char* variable;
  const char* names;  // what it names, for the message
};

constexpr RunPath kExecutable{"TILLORA_TEST_EXE", "the till executable to drive (host/build/tillora)"};
constexpr RunPath kPages{"TILLORA_TEST_PAGES", "the fixture pages folder (host/tests/window/pages)"};
constexpr RunPath kRepo{"TILLORA_TEST_REPO", "the checkout's root folder"};

// Why the setting cannot be used, or "".
std::string problem_of(const RunPath& p) {
  const char* value = std::getenv(p.variable);
  if (!value || !*value) return std::string(p.variable) + " is not set: it names " + p.names;
  std::error_code ignored;
  if (!fs::exists(value, ignored))
    return std::string(p.variable) + "=" + value + " names nothing: it should name " + p.names + " (is it built?)";
  return "";
}

// The setting's path; a run without it stops here with the reason (main() checks them all
// first, so this happens only to code that runs before or without main's check).
fs::path read(const RunPath& p) {
  if (std::string problem = problem_of(p); !problem.empty()) {
    (void)std::fprintf(stderr, "%s\n", problem.c_str());
    std::exit(2);
  }
  return {std::getenv(p.variable)};
}

}  // namespace

const fs::path& tillora_executable() {
  static const fs::path path = read(kExecutable);
  return path;
}

const fs::path& pages_dir() {
  static const fs::path path = read(kPages);
  return path;
}

const fs::path& repo_root() {
  static const fs::path path = read(kRepo);
  return path;
}

std::string missing_run_paths(bool pages_only) {
  std::string out;
  for (const RunPath* p : {&kPages, &kExecutable, &kRepo}) {
    if (pages_only && p != &kPages) break;
    if (std::string problem = problem_of(*p); !problem.empty()) out += problem + "\n";
  }
  return out;
}

}  // namespace tillora::window_test
