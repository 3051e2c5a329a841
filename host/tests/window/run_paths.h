#pragma once
// What a window test program or benchmark reads from its environment at run time, so that
// no path of the build or the checkout is compiled in (a compiler cache can then share the
// objects between checkouts): ctest sets these for every test (tests/CMakeLists.txt), and
// the scripts that run a program directly (scripts/soak.sh, bench/window.sh) set them too.
#include <filesystem>
#include <string>

namespace tillora::window_test {

// TILLORA_TEST_EXE: the till executable the tests drive (host/build/tillora).
const std::filesystem::path& tillora_executable();
// TILLORA_TEST_PAGES: the folder of the fixture pages the probe shell serves.
const std::filesystem::path& pages_dir();
// TILLORA_TEST_REPO: the checkout (its sample back end, web application, test-results).
const std::filesystem::path& repo_root();

// The till executable as the first element of a command line.
inline std::string tillora_exe() { return tillora_executable().string(); }

// For each of those settings that is not set or names nothing, one line saying which and
// what it should name; "" when all are there. `pages_only`: the probe shell's needs alone.
std::string missing_run_paths(bool pages_only = false);

}  // namespace tillora::window_test
