// The pure pieces of the page-side services: which file a file-service call names, what an
// asset request may serve, and the HTTP client's requests of other methods.
#include "services/page_services.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "loopback.h"
#include "util/http_client.h"
#include "util/os_error.h"
#include "util/text.h"

namespace fs = std::filesystem;
using tillora::AccessScopes;
using namespace tillora::services;

namespace {

// The order of checks matters to callers: a base joins relative paths to the folder, no base
// demands an absolute path, and a refusal comes back as an error text instead of a path.
TEST(ServicePath, JoinsToTheApplicationDataFolderOrNeedsAnAbsolutePath) {
  const fs::path dir = "/home/till/.local/share/com.tillora.app";
  EXPECT_EQ(service_path("cached-images", "appData", dir), dir / "cached-images");
  EXPECT_EQ(service_path("", "appData", dir), dir);
  EXPECT_EQ(service_path("/srv/pic.png", std::nullopt, dir), fs::path("/srv/pic.png"));
  // An absolute path with a base stands for itself; the scope then judges it.
  EXPECT_EQ(service_path("/etc/passwd", "appData", dir), fs::path("/etc/passwd"));

  // Without a base a relative path has nothing to be resolved against, so it is refused rather
  // than read from the working directory.
  EXPECT_FALSE(service_path("cached-images", std::nullopt, dir));
  EXPECT_EQ(service_path("x", "home", dir).error(), "unknown base folder `home`: only appData is offered");
  EXPECT_EQ(service_path("x", "appData", std::nullopt).error(), "the application-data folder could not be resolved");
  // The explicit length of 3 keeps the NUL inside the view; built from the literal alone it would
  // end after "a".
  EXPECT_EQ(service_path(std::string_view("a\0b", 3), "appData", dir).error(), tillora::kNulInPathText);
  // A separator is appended only where the path lacks one, so the root stays "/" and does not
  // become "//".
  EXPECT_EQ(folder_text(dir), dir.string() + "/");
  EXPECT_EQ(folder_text("/"), "/");
}

TEST(PercentDecode, TheCallerChoosesWhatABrokenEscapeMeans) {
  using tillora::util::BrokenEscape;
  using tillora::util::percent_decode;
  // The two expectations belong to the two modes of handling a broken escape; nullopt means that
  // the whole text is refused.
  struct Case {
    std::string_view text;
    std::optional<std::string> kept, refused;
  };
  // In "%zz%41" the keep mode copies "%zz" unchanged and still decodes "%41" to "A", giving
  // "%zzA", while the refuse mode rejects the text. "%00" is a well-formed escape, so both modes
  // return a NUL and it is up to the caller to reject it.
  const Case cases[] = {
      {"%2Fhome%2fa b.png", "/home/a b.png", "/home/a b.png"},
      {"%41", "A", "A"},
      {"100%", "100%", std::nullopt},
      {"%4", "%4", std::nullopt},
      {"%zz%41", "%zzA", std::nullopt},
      {"a%00b", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.text, BrokenEscape::keep), c.kept) << c.text;
    EXPECT_EQ(percent_decode(c.text, BrokenEscape::refuse), c.refused) << c.text;
  }
}

// Builds a real folder tree for each test, because the scope decision depends on where symbolic
// links lead. A png and a gif lie both inside the cached-images folder and outside the application
// data, and two links lead from inside to outside.
class AssetTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the folder's
    // real name is read back from that same string.
    std::string pattern = (fs::temp_directory_path() / "asset-target-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    app_data_ = root_ / "data/com.tillora.app";
    // The parent folders have to exist first, since an ofstream creates a file but no folders.
    fs::create_directories(app_data_ / "cached-images");
    fs::create_directories(root_ / "outside");
    for (const fs::path& file : {app_data_ / "cached-images/logo.png", app_data_ / "cached-images/anim.gif",
                                 root_ / "outside/pic.png", root_ / "outside/pic.gif"})
      std::ofstream(file) << "x";
    // The link's own name ends in .png while its target is a gif outside, so a check of the
    // requested name alone would let it through.
    fs::create_symlink(root_ / "outside/pic.gif", app_data_ / "cached-images/link.png");
    fs::create_symlink(root_ / "outside", app_data_ / "outside-folder");
    scopes_ = AccessScopes::build(app_data_, {});
  }
  void TearDown() override { fs::remove_all(root_); }

  // "/" + the path percent-encoded as the page's assetUrl encodes it.
  static std::string request(const fs::path& path) {
    std::string out = "/";
    // Taking the bytes as unsigned char keeps those above 0x7F within the range isalnum accepts
    // and makes them print as two hex digits, so 0xC3 becomes "%C3".
    for (unsigned char c : path.string()) {
      // These are the characters JavaScript's encodeURIComponent leaves alone. The slash is not
      // among them, so "/tmp/a" becomes "/%2Ftmp%2Fa".
      if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
        out.push_back(static_cast<char>(c));
      } else {
        // Four bytes hold the percent sign, two digits and the closing NUL.
        char hex[4];
        (void)std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  }

  fs::path root_, app_data_;
  // Only a starting value; SetUp replaces it once the temporary folder is known.
  AccessScopes scopes_ = AccessScopes::build("/nonexistent", {});
};

TEST_F(AssetTargetTest, ServesTheAssetScopeOnly) {
  struct Case {
    std::string request;
    int status;
    fs::path file;
  };
  // Status 200 means that the file may be served, not that it exists. A png is allowed wherever it
  // lies, but a gif only below cached-images, and the judgement falls on the resolved target:
  // link.png leads to a gif and gets 403, while outside-folder/pic.png leads to a png and gets
  // 200. Requests that do not decode to an absolute path without a NUL get 404.
  const Case cases[] = {
      {request(app_data_ / "cached-images/logo.png"), 200, app_data_ / "cached-images/logo.png"},
      {request(app_data_ / "cached-images/anim.gif"), 200, app_data_ / "cached-images/anim.gif"},
      {request(root_ / "outside/pic.png"), 200, root_ / "outside/pic.png"},
      // Missing inside the scope: the scheme answers 404 when it cannot open it.
      {request(app_data_ / "cached-images/none.png"), 200, app_data_ / "cached-images/none.png"},
      {request(root_ / "outside/pic.gif"), 403, {}},
      {request(app_data_ / "../../outside/pic.gif"), 403, {}},
      {request(app_data_ / "cached-images/link.png"), 403, {}},     // a link to a gif outside
      {request(app_data_ / "outside-folder/pic.gif"), 403, {}},     // a folder link out
      {request(app_data_ / "outside-folder/pic.png"), 200, root_ / "outside/pic.png"},
      {"/" + (app_data_ / "cached-images/logo.png").string(), 200, app_data_ / "cached-images/logo.png"},
      {"/cached-images%2Flogo.png", 404, {}},  // not absolute
      {"/%2Ftmp%2", 404, {}},
      {"/%2Ftmp%2Fa%00.png", 404, {}},
      {"/%zz", 404, {}},
      {"/", 404, {}},
      {"", 404, {}},
  };
  for (const auto& c : cases) {
    AssetTarget target = asset_target(c.request, &scopes_);
    EXPECT_EQ(target.status, c.status) << c.request;
    if (c.status == 200) {
      // weakly_canonical accepts the missing none.png, where canonical would throw. It also
      // resolves links, so the result must be the real file and not the path that was asked for.
      EXPECT_EQ(target.file, fs::weakly_canonical(c.file)) << c.request;
    }
  }
  // This same request gets 200 above, so the 403 comes from the absent scopes alone.
  EXPECT_EQ(asset_target(request(app_data_ / "cached-images/logo.png"), nullptr).status, 403)
      << "no scopes, nothing served";
}

TEST(HttpSend, MethodsHeadersBodiesAndRedirectsAsTheyStand) {
  tillora::testing::HttpServer server;
  tillora::testing::HttpServer elsewhere;
  // Counts what reaches the second server, which proves that the unfollowed redirect sent no
  // further request.
  int elsewhere_hits = 0;
  // Echoing the method, the body and one header lets a single answer show that each of the three
  // was sent unchanged.
  server.server.Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Seen", req.get_header_value("X-Note"));
    res.set_content(req.method + ":" + req.body, "text/plain");
  });
  // The target address is built while the request is handled, by which time the second server has
  // been started.
  server.server.Get("/away", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", elsewhere.url("/"));
  });
  elsewhere.server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    ++elsewhere_hits;
    res.set_content("there", "text/plain");
  });
  server.start();
  elsewhere.start();

  tillora::http::Request put{.method = "PUT", .headers = {{"X-Note", "n"}}, .body = "data"};
  auto echoed = tillora::http::send(server.url("/echo"), put);
  ASSERT_TRUE(echoed) << echoed.error().text();
  EXPECT_EQ(echoed->bytes(), "PUT:data");
  // The server wrote "X-Seen", so finding "x-seen" shows that header names are looked up without
  // regard to case.
  EXPECT_EQ(echoed->header("x-seen"), "n");
  EXPECT_FALSE(echoed->headers().empty());

  // With redirects off a 302 is an ordinary answer, not an error; get() below follows the same
  // redirect by default.
  auto kept = tillora::http::send(server.url("/away"), {.follow_redirects = false});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status(), 302);
  EXPECT_EQ(elsewhere_hits, 0);
  auto followed = tillora::http::get(server.url("/away"));
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->bytes(), "there");

  // Nothing is sent for a method or header that could split the request.
  for (const tillora::http::Request& bad : {tillora::http::Request{.method = "GET /x HTTP/1.1\r\n"},
                                           tillora::http::Request{.headers = {{"X-A", "a\r\nX-B: b"}}},
                                           tillora::http::Request{.headers = {{"Bad Name", "v"}}}}) {
    auto refused = tillora::http::send(server.url("/echo"), bad);
    ASSERT_FALSE(refused);
    // The Builder kind marks a request that was refused while it was being put together, as
    // distinct from one that failed on the network.
    EXPECT_EQ(refused.error().kind, tillora::http::ErrorKind::Builder);
  }
}

}  // namespace
