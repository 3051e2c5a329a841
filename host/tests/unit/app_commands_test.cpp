// The application and path commands, called directly.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "commands/app_state.h"
#include "commands/commands.h"
#include "fake_app_handle.h"

namespace tillora {
namespace {

using testing::FakeAppHandle;

TEST(AppCommands, ReadyAndDependencies) {
  EXPECT_TRUE(commands::app_ready());
  commands::check_dependencies();  // answers null through the dispatcher; nothing to observe
}

// A missing folder and a folder whose name is not UTF-8 give different errors. Trailing slashes
// are removed however many there are, but "/" itself must not shrink to nothing.
TEST(AppCommands, AssetPathIsTheResourceFolderAsStrictText) {
  struct Case {
    std::optional<std::filesystem::path> folder;
    Result<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"/opt/tillora", "/opt/tillora"},
      {"/opt/tillora/", "/opt/tillora"},
      {"/opt/tillora//", "/opt/tillora"},
      {"/", "/"},
      {"/opt/caf\xC3\xA9", "/opt/caf\xC3\xA9"},
      {"/opt/caf\xE9", fail("Invalid path")},          // Latin-1 byte: not UTF-8
      {"/opt/\xED\xA0\x80", fail("Invalid path")},      // encoded surrogate
      {std::nullopt, fail("Could not get asset path")},
  };
  for (const auto& c : cases) {
    // Only the resource folder is set, so an answer taken from the app-data folder would fail in
    // the cases with a path.
    FakeAppHandle app(std::nullopt, c.folder);
    EXPECT_EQ(commands::app_get_asset_path(app), c.expected) << (c.folder ? c.folder->native() : "(none)");
  }
}

TEST(AppCommands, ExecutablePathIsTheAppDataFolderLossily) {
  struct Case {
    std::optional<std::filesystem::path> folder;
    Result<std::string> expected;
  };
  // Here a bad byte is replaced instead of refused: the lone \xE9 comes out as \xEF\xBF\xBD, the
  // UTF-8 form of U+FFFD, and the rest of the path is kept.
  const std::vector<Case> cases = {
      {"/home/cashier/.local/share/com.tillora.app", "/home/cashier/.local/share/com.tillora.app"},
      {"/home/cashier/.local/share/com.tillora.app/", "/home/cashier/.local/share/com.tillora.app"},
      {"/home/caf\xE9/app", "/home/caf\xEF\xBF\xBD/app"},
      {"/x/\xF0\x9F\x98", "/x/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut-off sequence: one mark per byte
      {std::nullopt, fail("Could not get executable path")},
  };
  for (const auto& c : cases) {
    // The resource folder is set to a different path, so mixing up the two folders shows.
    FakeAppHandle app(c.folder, "/opt/tillora");
    EXPECT_EQ(commands::app_get_executable_path(app), c.expected) << (c.folder ? c.folder->native() : "(none)");
  }
}

TEST(AppCommands, QuitExitsWithCodeZero) {
  FakeAppHandle app;
  try {
    // The fake's quit throws, so the exit code arrives in the exception.
    commands::app_quit(app);
  } catch (const FakeAppHandle::QuitCalled& quit) {
    EXPECT_EQ(quit.exit_code, 0);
    return;
  }
}

TEST(AppCommands, CounterWrapsAndLosesNoIncrement) {
  CounterState counter;
  // 4294967295 is the largest 32-bit unsigned value, so one increment wraps to 0, and the command
  // returns the value after adding. That also leaves the counter at 0 for the threads below.
  counter.count = 4294967295U;
  EXPECT_EQ(commands::increment_counter(counter), 0U);

  std::vector<std::jthread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) commands::increment_counter(counter);
    });
  // Destroying a jthread joins it, so after clear() no thread is still counting and the plain read
  // below is in no race. Eight threads with 1000 increments each give 8000; an update that was not
  // atomic could lose some.
  threads.clear();
  EXPECT_EQ(counter.count, 8000U);
}

// The flag starts as false and is looked up on each call, so a later change shows in the next
// answer.
TEST(AppCommands, SingleInstanceAnswersTheFlag) {
  InstanceFlagState state;
  EXPECT_FALSE(commands::app_single_instance(state));
  state.flag = true;
  EXPECT_TRUE(commands::app_single_instance(state));
}

}  // namespace
}  // namespace tillora
