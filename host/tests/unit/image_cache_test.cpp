/*
 * Runs the two image-cache commands against a scratch folder and local servers, then checks the
 * answer, the printed lines and the files left on disk. The download answers through a callback,
 * which download_now turns into a blocking call; the save command answers directly. The fixture
 * creates only the root folder, so the app-data and image folders stay absent until a command or a
 * test makes them, and a refused call can be shown to have touched nothing. Standard output is
 * captured around the calls, and each capture has to be collected before the next one starts,
 * because GoogleTest allows one at a time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/image_cache.h"
#include "fake_app_handle.h"
#include "loopback.h"
#include "util/text.h"

namespace tillora::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Splits at newlines; a final newline adds no empty last line, so the size of the result is the
// number of lines printed.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Expected paths go through the same quoting helper as the messages, so these comparisons do not
// pin the quoting itself; PathsAreShownInQuotedForm does that with literals.
std::string q(const fs::path& p) { return util::quoted(p.native()); }

// The download's answer, waited for.
Result<std::string> download_now(AppHandle& app, const std::string& url, const std::string& name,
                                 const DownloadLimits& limits = {}) {
  std::promise<Result<std::string>> answer;
  auto future = answer.get_future();
  // The callback holds a reference to the local promise. Waiting on the future below keeps that
  // promise in scope until the answer is set; a callback that never came would hang the test here.
  download_and_save_image_with(app, url, name, limits, [&](Result<std::string> r) { answer.set_value(std::move(r)); });
  return future.get();
}

// The 8 signature bytes and 18 bytes of filler make the 26 given as the length.
const std::string kPng("\x89PNG\r\n\x1a\n-rest-of-a-picture", 26);

class ImageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("tillora-images-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left, since several tests
    // expect an empty folder.
    fs::remove_all(root_);
    fs::create_directories(root_);
    app_data_ = root_ / "com.tillora.app";
    images_ = app_data_ / "cached-images";
    // The handler reads picture_ when a request comes, not when it is registered, so a test can
    // change the picture between two downloads from the same URL.
    http_.server.Get("/storesDP/logo.png", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(picture_, "image/png");
    });
    http_.server.Get("/missing.png", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<h1>Not Found</h1>", "text/html");
    });
    http_.start();
  }
  void TearDown() override { fs::remove_all(root_); }

  // A missing folder gives an empty list, just as an empty folder does. Tests that care about the
  // difference check is_directory or exists as well.
  std::vector<std::string> listing(const fs::path& dir) const {
    std::vector<std::string> names;
    if (fs::exists(dir)) {
      for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    }
    return names;
  }
  std::string contents(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path root_, app_data_, images_;
  // Declared before http_ and therefore destroyed after it: the server's destructor joins its
  // thread first, so no handler can read a picture that is already gone.
  std::string picture_ = kPng;
  tillora::testing::HttpServer http_;
};

TEST_F(ImageCacheTest, DownloadPrintsEachStepAndStoresTheBytes) {
  tillora::testing::FakeAppHandle app(app_data_);
  const std::string url = http_.url("/storesDP/logo.png");
  ::testing::internal::CaptureStdout();
  const auto answer = download_now(app, url, "store-logo.png");
  // download_now has returned by now, so everything printed before the answer is in the capture.
  const auto out = lines_of(::testing::internal::GetCapturedStdout());

  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The download answers with the bare file name, while save_image_locally answers with the full
  // path.
  EXPECT_EQ(*answer, "store-logo.png");
  const fs::path file = images_ / "store-logo.png";
  EXPECT_THAT(out, ElementsAre("Downloading image from URL: " + url, "Target file name: store-logo.png",
                               "App data directory: " + q(app_data_), "Images directory: " + q(images_),
                               "Full file path: " + q(file), "Image saved successfully at: " + q(file)));
  EXPECT_EQ(contents(file), kPng);
  // The exact listing also shows that no temporary file stays beside the finished picture.
  EXPECT_THAT(listing(images_), ElementsAre("store-logo.png"));

  // A second download under the same name replaces the picture.
  picture_ = "\xFF\xD8\xFF\xE0 a jpeg now";
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(download_now(app, url, "store-logo.png").has_value());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(contents(file), picture_);
  EXPECT_THAT(listing(images_), ElementsAre("store-logo.png"));
}

TEST_F(ImageCacheTest, AStatusPageIsNotCachedAsThePicture) {
  tillora::testing::FakeAppHandle app(app_data_);
  const std::string url = http_.url("/missing.png");
  ::testing::internal::CaptureStdout();
  const auto answer = download_now(app, url, "user-7.png");
  const auto out = lines_of(::testing::internal::GetCapturedStdout());

  const std::string refusal = "HTTP status client error (404 Not Found) for url (" + url + ")";
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), refusal);
  // Five step lines and one error line: the failure comes after the full path is printed, and no
  // success line follows it.
  ASSERT_EQ(out.size(), 6U);
  EXPECT_EQ(out[4], "Full file path: " + q(images_ / "user-7.png"));
  EXPECT_EQ(out[5], "Error downloading image: " + refusal);
  // The folder is made even though the download fails; only the file must be missing.
  EXPECT_TRUE(fs::is_directory(images_));
  EXPECT_THAT(listing(images_), ::testing::IsEmpty());
}

TEST_F(ImageCacheTest, AnUnreachableHostLeavesTheFolderAndNoFile) {
  tillora::testing::FakeAppHandle app(app_data_);
  // The port was bound for a moment and then closed, so the connection is refused at once instead
  // of running into a timeout.
  const std::string url = tillora::testing::loopback_url(tillora::testing::closed_port(), "/x.png");
  ::testing::internal::CaptureStdout();
  const auto answer = download_now(app, url, "user-1.png");
  const auto out = lines_of(::testing::internal::GetCapturedStdout());

  ASSERT_FALSE(answer.has_value());
  // The reason after the colon is left open here, but the printed error line must repeat the whole
  // answer word for word.
  EXPECT_THAT(answer.error(), StartsWith("error sending request for url (" + url + "): "));
  ASSERT_EQ(out.size(), 6U);
  EXPECT_EQ(out[5], "Error downloading image: " + answer.error());
  EXPECT_TRUE(fs::is_directory(images_));
  EXPECT_THAT(listing(images_), ::testing::IsEmpty());
}

// A host that never answers, one that stalls in the body, and a picture over the size limit
// (announced or not): each ends with the download's error text and leaves no file, not even the
// temporary one the body streams into.
TEST_F(ImageCacheTest, DownloadsEndWithinTheirLimits) {
  // set_content knows the size and announces 5000 bytes, above the 4096 allowed below, so the head
  // alone is enough to tell that the body is too large.
  http_.server.Get("/big-announced.png", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(5000, 'p'), "image/png");
  });
  // Chunked transfer announces no size, so the limit can only be noticed by counting. Four parts
  // make 4000 bytes, which still fit; the fifth brings the total to 5000, past 4096.
  http_.server.Get("/big-chunked.png", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("image/png", [](std::size_t, httplib::DataSink& sink) {
      const std::string part(1000, 'q');
      for (int i = 0; i < 5; ++i) sink.write(part.data(), part.size());
      sink.done();
      return true;
    });
  });
  tillora::testing::SilentServer silent;
  // Sends 4 of the 100 promised bytes and then nothing, so the head arrives and the wait is in the
  // body.
  tillora::testing::StallingServer stalling("\x89PNG", 100);
  tillora::testing::FakeAppHandle app(app_data_);
  // The silent host meets the 300 ms head limit and the stalling one the 300 ms stall limit, both
  // well before the 5 s total.
  const DownloadLimits quick{.head_timeout = 300ms, .stall_timeout = 300ms, .total_timeout = 5s, .max_bytes = 4096};
  // error is the answer the caller gets, and line is the prefix it is printed with. The prefix
  // tells the stage: "Error downloading image" before a usable head has come, "Error getting image
  // bytes" once the body is being read.
  struct Case {
    std::string url;
    std::string error;
    std::string line;
  };
  const std::string too_large = ": the body is larger than the limit of 4096 bytes";
  const Case cases[] = {
      {silent.url("/x.png"), "error sending request for url (" + silent.url("/x.png") + "): operation timed out",
       "Error downloading image: "},
      {stalling.url("/x.png"), "error decoding response body for url (" + stalling.url("/x.png") + "): operation timed out",
       "Error getting image bytes: "},
      {http_.url("/big-announced.png"), "error decoding response body for url (" + http_.url("/big-announced.png") + ")" + too_large,
       "Error getting image bytes: "},
      {http_.url("/big-chunked.png"), "error decoding response body for url (" + http_.url("/big-chunked.png") + ")" + too_large,
       "Error getting image bytes: "},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    const auto answer = download_now(app, c.url, "store-1.png", quick);
    const auto out = lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_FALSE(answer.has_value()) << c.url;
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(out.back(), c.line + c.error);
    // Checked after each download, because all rows use the same file name and a leftover could
    // otherwise be blamed on the wrong row.
    EXPECT_THAT(listing(images_), ::testing::IsEmpty()) << c.url;
  }
  // The limits the command runs with.
  const DownloadLimits standard;
  // 20 MiB, or 20971520 bytes. These defaults also apply to the tests that call download_now
  // without limits.
  EXPECT_EQ(standard.max_bytes, 20U * 1024 * 1024);
  EXPECT_EQ(standard.head_timeout, 30s);
  EXPECT_EQ(standard.stall_timeout, 30s);
  EXPECT_EQ(standard.total_timeout, 60s);
}

TEST_F(ImageCacheTest, PathsAreShownInQuotedForm) {
  // Both a double quote and a backslash are legal in a Linux file name, and both need escaping
  // inside the quoted form.
  const fs::path odd = root_ / "we\"ird\\dir";
  tillora::testing::FakeAppHandle app(odd);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(download_now(app, http_.url("/storesDP/logo.png"), "a.png").has_value());
  const auto out = lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_EQ(out.size(), 6U);
  // Written out by hand instead of through q(), so the escaping is really tested: the name
  // we"ird\dir must be shown as we\"ird\\dir.
  EXPECT_EQ(out[2], "App data directory: \"" + root_.string() + "/we\\\"ird\\\\dir\"");
  // The length of 13 includes the final NUL, which a string built from the bare literal would
  // lose.
  EXPECT_EQ(util::quoted(std::string("tab\there\nnul\0", 13)), "\"tab\\there\\nnul\\0\"");
  EXPECT_EQ(util::quoted("bad \xff byte"), "\"bad \\xff byte\"");
}

TEST_F(ImageCacheTest, NamesThatAreNotOnePlainFileNameWriteNothing) {
  // Covers the empty name, the two dot names, both kinds of slash, the colon and an embedded NUL.
  // The last needs its length of 7, or the name would end after "a" and be acceptable.
  const std::vector<std::string> refused = {"",          ".",          "..",         "../escape.png",
                                            "sub/a.png", "..\\up.png", "C:evil.png", "logo.png:stream",
                                            std::string("a\0b.png", 7)};
  tillora::testing::FakeAppHandle app(app_data_);
  const std::string url = http_.url("/storesDP/logo.png");
  for (const auto& name : refused) {
    ::testing::internal::CaptureStdout();
    const auto downloaded = download_now(app, url, name);
    const auto download_out = lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_FALSE(downloaded.has_value()) << name;
    EXPECT_EQ(downloaded.error(), "Invalid file name: " + util::quoted(name));
    // The URL, the target name, the app-data folder and the image folder are printed; the refusal
    // comes before the full path would be.
    EXPECT_EQ(download_out.size(), 4U) << name;

    ::testing::internal::CaptureStdout();
    // The bytes are long enough and start with the PNG signature, so the name is the only reason
    // left for a refusal.
    const auto saved = save_image_locally(app, url, name, {0x89, 0x50, 0x4E, 0x47, 1, 2});
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(saved.has_value()) << name;
    EXPECT_EQ(saved.error(), "Invalid file name: " + util::quoted(name));
  }
  // Nothing at all was created, inside or beside the app-data folder.
  EXPECT_FALSE(fs::exists(app_data_));
  EXPECT_THAT(listing(root_), ::testing::IsEmpty());
}

TEST_F(ImageCacheTest, WithoutAnAppDataFolderBothCommandsFail) {
  tillora::testing::FakeAppHandle app;
  ::testing::internal::CaptureStdout();
  // The lookup of the folder fails before any connection is tried: the answer is the folder error,
  // not a refused connection, and only the two argument lines are printed.
  EXPECT_EQ(download_now(app, "http://127.0.0.1:1/x.png", "x.png").error(), "Failed to get app data dir");
  EXPECT_THAT(lines_of(::testing::internal::GetCapturedStdout()),
              ElementsAre("Downloading image from URL: http://127.0.0.1:1/x.png", "Target file name: x.png"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(save_image_locally(app, "u", "x.png", {0x89, 0x50, 0x4E, 0x47}).error(), "Failed to get app data dir");
  EXPECT_THAT(lines_of(::testing::internal::GetCapturedStdout()),
              ElementsAre("Saving image: u as x.png", "Image data length: 4"));
}

TEST_F(ImageCacheTest, SaveRefusesTooFewBytesBeforeTouchingTheDisk) {
  tillora::testing::FakeAppHandle app(app_data_);
  ::testing::internal::CaptureStdout();
  // Three bytes are one short of the smallest data accepted, as the four-byte saves in the other
  // tests succeed.
  const auto answer = save_image_locally(app, "https://cdn/x.png", "x.png", {1, 2, 3});
  EXPECT_THAT(lines_of(::testing::internal::GetCapturedStdout()),
              ElementsAre("Saving image: https://cdn/x.png as x.png", "Image data length: 3"));
  EXPECT_EQ(answer.error(), "Invalid image data: too small");
  EXPECT_FALSE(fs::exists(app_data_));
}

TEST_F(ImageCacheTest, SaveStoresAnyFormatAndWarnsAboutUnknownOnes) {
  tillora::testing::FakeAppHandle app(app_data_);
  const fs::path file = images_ / "user-3.gif";
  ::testing::internal::CaptureStdout();
  // 71, 73, 70, 56 are the characters GIF8. The format is not recognized, which leads to a warning
  // with the bytes in decimal but does not stop the save.
  const auto gif = save_image_locally(app, "https://cdn/usersDP/3.gif", "user-3.gif", {71, 73, 70, 56});
  EXPECT_THAT(lines_of(::testing::internal::GetCapturedStdout()),
              ElementsAre("Saving image: https://cdn/usersDP/3.gif as user-3.gif", "Image data length: 4",
                          "Warning: Unknown image format. First bytes: [71, 73, 70, 56]", "Saving to path: " + q(file),
                          "File size written: 4 bytes"));
  ASSERT_TRUE(gif.has_value()) << gif.error();
  EXPECT_EQ(*gif, app_data_.string() + "/cached-images/user-3.gif");
  EXPECT_EQ(contents(file), "GIF8");

  // The PNG and JPEG starts must print no warning line. Both are saved as "pic", so the second
  // replaces the first and the listing below has two names, not three.
  for (const std::vector<std::uint8_t>& known : {std::vector<std::uint8_t>{0x89, 0x50, 0x4E, 0x47, 0x0D},
                                                 std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0}}) {
    ::testing::internal::CaptureStdout();
    const auto saved = save_image_locally(app, "u", "pic", known);
    const auto out = lines_of(::testing::internal::GetCapturedStdout());
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_THAT(out, ElementsAre("Saving image: u as pic", "Image data length: " + std::to_string(known.size()),
                                 "Saving to path: " + q(images_ / "pic"),
                                 "File size written: " + std::to_string(known.size()) + " bytes"));
  }
  // Directory iteration has no fixed order, so the names are compared without one.
  EXPECT_THAT(listing(images_), ::testing::UnorderedElementsAre("user-3.gif", "pic"));
}

TEST_F(ImageCacheTest, AFailedWriteLeavesNoPartOfAPicture) {
  // A name the file system refuses only when the file is put in place.
  const std::string too_long(300, 'n');
  tillora::testing::FakeAppHandle app(app_data_);
  ::testing::internal::CaptureStdout();
  const auto downloaded = download_now(app, http_.url("/storesDP/logo.png"), too_long);
  const auto saved = save_image_locally(app, "u", too_long, {0x89, 0x50, 0x4E, 0x47});
  const auto out = lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_FALSE(downloaded.has_value());
  EXPECT_EQ(downloaded.error(), "File name too long (os error 36)");
  EXPECT_EQ(saved.error(), "File name too long (os error 36)");
  // One capture spans both commands, so the two matches are one line from the download and one
  // from the save.
  EXPECT_EQ(std::count(out.begin(), out.end(), "Error writing file: File name too long (os error 36)"), 2);
  EXPECT_THAT(listing(images_), ::testing::IsEmpty());
}

TEST_F(ImageCacheTest, AFolderThatCannotBeCreatedIsReported) {
  fs::create_directories(app_data_);
  // The temporary stream closes at the end of this statement, so a regular file already holds the
  // folder's name when the command runs.
  std::ofstream(images_) << "a file where the folder should be";
  tillora::testing::FakeAppHandle app(app_data_);
  ::testing::internal::CaptureStdout();
  const auto answer = save_image_locally(app, "u", "pic.png", {0x89, 0x50, 0x4E, 0x47});
  const auto out = lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_FALSE(answer.has_value());
  // Error 20 is "not a directory" on Linux. Only the ending is pinned here, and the printed line
  // must carry the same text.
  EXPECT_THAT(answer.error(), ::testing::EndsWith(" (os error 20)"));
  EXPECT_EQ(out.back(), "Error creating directory: " + answer.error());
}

}  // namespace
}  // namespace tillora::commands
