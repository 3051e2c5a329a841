/*
 * Runs the file commands on real files and compares their results and exact error texts. Each test
 * gets an empty folder of its own, which is removed afterwards. The helpers write and read bytes
 * there directly, so a command is checked against the disk and not against another command. A
 * command returns either its value or an error text, and the numbers in those texts are Linux
 * error codes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "commands/commands.h"

namespace tillora::commands {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time apart.
    dir_ = fs::temp_directory_path() / ("tillora-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that was broken off may have left under the same name; create_directories
    // alone would keep the old files.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary and closes at the end of this statement, so the bytes are in the
    // file before a command opens it.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string contents(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so check that it exists where the
    // difference matters.
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
};

// A FIFO nobody writes to or reads from: the commands answer at once instead of waiting for the
// other end for good (read_file and save_file would hold the window). A folder keeps the
// system's own text.
TEST_F(FilesTest, FifosAreNotWaitedFor) {
  ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0644), 0);
  // The pipe does exist: for reading it is reported as if it were missing, while writing gives the
  // error the system has for a pipe without a reader.
  EXPECT_EQ(read_file(path("pipe.png")).error(), "No such file or directory (os error 2)");
  EXPECT_EQ(save_file("x", path("pipe.png")).error(), "No such device or address (os error 6)");
  EXPECT_EQ(fs_append(path("pipe.png"), "x").error(), "No such device or address (os error 6)");
  EXPECT_EQ(read_file(dir_.string()).error(), "Is a directory (os error 21)");
}

TEST_F(FilesTest, ReadFileAnswersTheTextUnchanged) {
  // Byte order mark and \r\n have to come back as they are: nothing is stripped or converted.
  put("bom.txt", "\xEF\xBB\xBFhello\r\nworld");
  EXPECT_EQ(read_file(path("bom.txt")), "\xEF\xBB\xBFhello\r\nworld");
  put("empty.txt", "");
  EXPECT_EQ(read_file(path("empty.txt")), "");
}

TEST_F(FilesTest, ReadFileFailures) {
  EXPECT_EQ(read_file(path("missing.txt")).error(), "No such file or directory (os error 2)");
  // 0xE9 opens a three-byte sequence in UTF-8, but a space follows it, so the text is not valid.
  put("latin1.txt", "caf\xe9 cr\xe8me");
  EXPECT_EQ(read_file(path("latin1.txt")).error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_file(dir_.string()).error(), "Is a directory (os error 21)");
  // A NUL would otherwise cut the path short and open another file.
  put("a", "not me");
  // The length of 2 keeps the NUL, which a plain literal would end at. The path is "a", NUL, "b";
  // cut at the NUL, it would open the file `a` written above.
  EXPECT_EQ(read_file(path("a") + std::string("\0b", 2)).error(), "file name contained an unexpected NUL byte");
}

TEST_F(FilesTest, SaveFileCreatesOrCutsTheFile) {
  // Empty content is not skipped: the file is created with 0 bytes.
  const auto saved = save_file("", path("new.txt"));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(saved->message, "File saved successfully");
  EXPECT_TRUE(saved->success);
  EXPECT_TRUE(fs::exists(dir_ / "new.txt"));
  EXPECT_EQ(fs::file_size(dir_ / "new.txt"), 0U);

  put("old.txt", "a much longer earlier content");
  // Shorter than the old content, so any of it that was not cut off would show at the end.
  ASSERT_TRUE(save_file("short ✓", path("old.txt")).has_value());
  EXPECT_EQ(contents("old.txt"), "short ✓");
}

TEST_F(FilesTest, SaveFileIntoAMissingFolderCreatesNothing) {
  EXPECT_EQ(save_file("x", path("no/such/folder/f.txt")).error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(FilesTest, AppendJoinsTextsWithNothingBetween) {
  ASSERT_TRUE(fs_append(path("log.txt"), "first").has_value());
  ASSERT_TRUE(fs_append(path("log.txt"), "second\n").has_value());
  // Appending nothing succeeds and leaves the file as it was.
  ASSERT_TRUE(fs_append(path("log.txt"), "").has_value());
  EXPECT_EQ(contents("log.txt"), "firstsecond\n");
  EXPECT_EQ(fs_append(path("missing/log.txt"), "x").error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tillora::commands
