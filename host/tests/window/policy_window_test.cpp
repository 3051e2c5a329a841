// The page policy and the asset scheme in the real web view: cached pictures load through their
// asset URLs, files outside the asset scope do not (however the path is written), and remote
// pictures and requests to a host the policy does not list never leave the machine.
#include <sodium.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>

#include "../unit/loopback.h"
#include "window_harness.h"

namespace tillora::window_test {
namespace {

// 1 by 1 pictures.
constexpr const char* kPng = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
constexpr const char* kGif = "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
constexpr const char* kJpeg =
    "/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////////////"
    "////////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgBAQABPxA=";

void write_picture(const fs::path& file, const char* base64) {
  std::string bytes(std::strlen(base64), '\0');
  std::size_t length = 0;
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), base64, std::strlen(base64),
                              nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  bytes.resize(length);
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(Policy, AssetUrlsServeTheAssetScopeOnlyAndRemotePicturesStayOut) {
  TempDir home;
  const fs::path cache = home.path() / "data/com.tillora.app/cached-images";
  const fs::path outside = home.path() / "outside";
  write_picture(cache / "store-logo.png", kPng);
  write_picture(cache / "anim.gif", kGif);
  write_picture(outside / "pic.png", kPng);
  write_picture(outside / "pic.jpeg", kJpeg);
  write_picture(outside / "pic.gif", kGif);
  fs::create_symlink(outside / "pic.gif", cache / "link.png");
  // Named like a picture, but a FIFO: opening it for reading would wait for a writer for good.
  ASSERT_EQ(mkfifo((cache / "fifo.png").c_str(), 0644), 0);

  testing::HttpServer other;  // another loopback port: not one of the policy's hosts
  std::atomic<int> requests{0};
  other.server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content("x", "text/plain");
  });
  other.start();

  ShellProcess app(probe_command("policy.html?other=" + std::to_string(other.port())), private_folders(home.path()),
                   home.path());
  ASSERT_TRUE(app.wait_for_line("asset probe done")) << app.out() << app.err();
  EXPECT_EQ(app.wait_exit(10s), 0);
  for (const char* expected : {
           "cached png -> loaded 1x1",
           "gif inside -> loaded 1x1",
           "png outside -> loaded 1x1",
           "jpeg outside -> loaded 1x1",
           "gif outside -> failed",
           "gif through dot-dot -> failed",
           "gif behind a png link -> failed",
           "missing png -> failed",
           "fifo png -> failed",
           "fifo read -> rejected \"No such file or directory (os error 2)\"",
           "asset url form -> asset://localhost/%2Fa%20b%2Fc.png",
           "remote picture -> failed",
           "fetch fourth host -> blocked",
       })
    EXPECT_TRUE(app.has_line(expected)) << "missing: " << expected << "\n" << app.out();
  EXPECT_EQ(requests.load(), 0) << "the blocked picture and request never left the web view";
}

// The main web view stays on the application: remote pages, links and new windows are refused
// (the other host sees no request and the page goes on), while the print service's blank and
// inline frames still load.
TEST(Policy, TheWindowStaysOnTheApplication) {
  TempDir home;
  testing::HttpServer other;
  std::atomic<int> requests{0};
  other.server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content("<p>away</p>", "text/html");
  });
  other.start();

  ShellProcess app(probe_command("navigation.html?other=" + std::to_string(other.port())), private_folders(home.path()),
                   home.path());
  ASSERT_TRUE(app.wait_for_line("navigation probe done")) << app.out() << app.err();
  EXPECT_EQ(app.wait_exit(10s), 0);
  for (const char* expected : {
           "srcdoc frame -> loaded inline receipt",
           "blank frame -> loaded ",
           "written frame -> written receipt",
           "window.open -> null",
           "after location.href -> true",
           "after about:blank -> true",
           "listener kept -> 1",
       })
    EXPECT_TRUE(app.has_line(expected)) << "missing: " << expected << "\n" << app.out();
  EXPECT_EQ(requests.load(), 0) << "a navigation reached the other host";
}


// A loopback port that counts the TCP connections made to it (a preconnect sends no request)
// and hangs up on each.
class ConnectionCounter {
 public:
  ConnectionCounter() : fd_(testing::listening_socket(port_)), stop_(::eventfd(0, EFD_CLOEXEC)) {
    thread_ = std::thread([this] {
      pollfd waits[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      while (::poll(waits, 2, -1) > 0 && !(waits[1].revents & POLLIN)) {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) continue;
        ++count_;
        ::close(client);
      }
    });
  }
  ~ConnectionCounter() {
    const std::uint64_t one = 1;
    static_cast<void>(::write(stop_, &one, sizeof one));
    thread_.join();
    ::close(fd_);
    ::close(stop_);
  }
  ConnectionCounter(const ConnectionCounter&) = delete;
  ConnectionCounter& operator=(const ConnectionCounter&) = delete;
  int port() const { return port_; }
  int count() const { return count_; }

 private:
  int port_ = 0;
  int fd_;
  int stop_;
  std::atomic<int> count_{0};
  std::thread thread_;
};

// No connection leaves for a host the policy does not list, whatever a document asks of the
// engine ahead of a load, in the page, in a printed receipt's frame or in the print view.
TEST(Policy, NoConnectionReachesAHostThePolicyDoesNotList) {
  const std::vector<std::string> kinds = {"preconnect", "dns-prefetch", "prefetch", "blank", "navigation", "receipt"};
  std::map<std::string, std::unique_ptr<ConnectionCounter>> refused;
  std::string page = "connections.html?";
  for (const auto& kind : kinds) {
    refused[kind] = std::make_unique<ConnectionCounter>();
    page += kind + "=" + std::to_string(refused[kind]->port()) + "&";
  }
  ConnectionCounter allowed;
  page += "allowed=" + std::to_string(allowed.port());

  TempDir home;
  auto environment = private_folders(home.path());
  environment["PRINTER"] = "TilloraPDF";
  ShellProcess app(probe_command(page, {"backend=http://127.0.0.1:" + std::to_string(allowed.port())}), environment,
                   home.path());
  ASSERT_TRUE(app.wait_for_line("connections probe done", 120s)) << app.out() << app.err();
  EXPECT_EQ(app.wait_exit(10s), 0);
  EXPECT_EQ(app.out().find("probe failed"), std::string::npos) << app.out();
  EXPECT_EQ(app.count_lines_starting("receipt printed -> "), 1U) << app.out();
  ASSERT_TRUE(wait_until([&] { return allowed.count() >= 1; }, 10s)) << "the allowed request never connected";
  for (const auto& kind : kinds) {
    std::printf("[ connections ] %-12s %d\n", kind.c_str(), refused[kind]->count());
    EXPECT_EQ(refused[kind]->count(), 0) << kind;
  }
}

}  // namespace
}  // namespace tillora::window_test
