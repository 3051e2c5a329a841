// main() of every window test program and of the window benchmark: the probe shell when asked
// (`--probe-shell <page> [setting...]`), else the tests, once the paths they need are given.
#include "window_harness.h"

namespace {

// Whether the run paths are all there; says which are not, and where they come from.
bool run_paths_given(const char* program, bool pages_only) {
  const std::string missing = tillora::window_test::missing_run_paths(pages_only);
  if (missing.empty()) return true;
  (void)std::fprintf(stderr,
               "%s%s reads these paths from its environment: ctest sets them (ctest --test-dir host/build -L window); "
               "to run it by hand, set them as host/tests/CMakeLists.txt does.\n",
               missing.c_str(), program);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--probe-shell") {
    if (!run_paths_given(argv[0], /*pages_only=*/true)) return 2;
    return tillora::window_test::run_probe_shell(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (ctest's discovery after each build) needs no path.
  if (!GTEST_FLAG_GET(list_tests) && !run_paths_given(argv[0], /*pages_only=*/false)) return 2;
  return RUN_ALL_TESTS();
}
