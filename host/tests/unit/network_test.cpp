/*
 * Drives the HTTP request command and the online probe against loopback servers and compares the
 * text or error that comes back. The fixture registers routes and then starts an HttpServer before
 * each test that uses it; the other tests need just a closed port, a SilentServer or a
 * StallingServer. Requests return their result directly, while the probe answers through a
 * callback that a small helper turns into a return value. Several expected errors are complete
 * strings, so a change of wording fails here too.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "commands/commands.h"
#include "commands/network.h"
#include "loopback.h"

namespace tillora::commands {
namespace {

using namespace std::chrono_literals;
using tillora::testing::HttpServer;
using tillora::testing::SilentServer;
using tillora::testing::StallingServer;

// The probe's answer, waited for.
bool online(const std::string& origin, std::chrono::milliseconds bound) {
  // The callback refers to this local, so the function must not return before the callback has
  // run; get() blocks until the value is set. A probe that never answered would hang the test, and
  // a second answer would make set_value throw.
  std::promise<bool> answer;
  auto future = answer.get_future();
  check_online_status_at(origin, bound, [&](bool up) { answer.set_value(up); });
  return future.get();
}

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http_.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<h1>not here</h1>", "text/html");
    });
    http_.server.Get("/down", [](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content("maintenance", "text/plain");
    });
    // The root answers 503 as well, so the online tests show that even an error status counts as
    // an answer.
    http_.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content("maintenance", "text/plain");
    });
    // Byte 0x80 is a control character in strict ISO-8859-1 but the euro sign in windows-1252,
    // which is how the web's encoding rules read this label. The expected "café €" depends on
    // that, and the quotes around the charset must be stripped.
    http_.server.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("caf\xe9 \x80", "text/plain; charset=\"ISO-8859-1\"");
    });
    // With no charset the body is read as UTF-8. There 0xE9 opens a three-byte sequence that "!"
    // cannot continue, so it becomes U+FFFD and the "!" survives.
    http_.server.Get("/unlabelled", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("caf\xe9!", "text/plain");
    });
    // E2 82 AC is the euro sign in UTF-8 and FF is never valid there, so the expected text shows
    // that an unknown charset falls back to UTF-8.
    http_.server.Get("/unknown-charset", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("\xe2\x82\xac \xff", "text/plain; charset=x-no-such-charset");
    });
    http_.server.Get("/hop", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/unlabelled");
    });
    http_.server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    http_.start();
  }

  HttpServer http_;
};

TEST_F(NetworkTest, MakeRequestAnswersErrorPagesAsText) {
  EXPECT_EQ(make_request(http_.url("/missing")), "<h1>not here</h1>");
  EXPECT_EQ(make_request(http_.url("/down")), "maintenance");
}

TEST_F(NetworkTest, MakeRequestDecodesTheNamedCharsetLossily) {
  EXPECT_EQ(make_request(http_.url("/latin1")), "café €");
  EXPECT_EQ(make_request(http_.url("/unlabelled")), "caf\uFFFD!");
  EXPECT_EQ(make_request(http_.url("/unknown-charset")), "€ \uFFFD");
  // The redirect to /unlabelled is followed, and the text is decoded by the final answer's
  // headers.
  EXPECT_EQ(make_request(http_.url("/hop")), "caf\uFFFD!");
}

TEST_F(NetworkTest, MakeRequestRefusesWhatIsNotAnHttpAddress) {
  EXPECT_EQ(make_request("example.com").error(), "builder error: relative URL without a base");
  EXPECT_EQ(make_request("").error(), "builder error: relative URL without a base");
  EXPECT_EQ(make_request("file:///etc/passwd").error(),
            "builder error for url (file:///etc/passwd): URL scheme is not allowed");
  EXPECT_TRUE(make_request("ftp://127.0.0.1/").error().starts_with("builder error for url (ftp://127.0.0.1/)"));
  EXPECT_TRUE(make_request("http://").error().starts_with("builder error"));
  // Nor may a redirect lead to a local file.
  const auto redirected = make_request(http_.url("/to-file"));
  // The message dereferences the result, which is valid because it is evaluated only when a value
  // is present.
  ASSERT_FALSE(redirected.has_value()) << *redirected;
  EXPECT_TRUE(redirected.error().starts_with("error following redirect for url (")) << redirected.error();
}

TEST(Network, MakeRequestFailuresNameTheAddress) {
  const std::string closed = tillora::testing::loopback_url(tillora::testing::closed_port(), "/");
  const auto refused = make_request(closed);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("error sending request for url (" + closed + "): ")) << refused.error();
}

TEST(Network, MakeRequestGivesUpOnASilentServer) {
  SilentServer silent;
  EXPECT_EQ(make_request_with(silent.url("/"), 300ms, 300ms).error(),
            "error sending request for url (" + silent.url("/") + "): operation timed out");
}

TEST(Network, MakeRequestGivesUpOnAStalledBody) {
  // Three bytes come of an announced 100. The head is complete and the body is not, so the
  // time-out is reported as a decoding error rather than a sending one.
  StallingServer stalling("abc", 100);
  EXPECT_EQ(make_request_with(stalling.url("/slow"), 5s, 300ms).error(),
            "error decoding response body for url (" + stalling.url("/slow") + "): operation timed out");
}

TEST_F(NetworkTest, AnyAnswerMeansOnline) {
  EXPECT_TRUE(online(tillora::testing::loopback_url(http_.port(), ""), 5s));
  EXPECT_TRUE(online(tillora::testing::loopback_url(http_.port(), "/"), 5s));
}

TEST(Network, OnlineProbeDoesNotWaitForTheBody) {
  // The body never completes, so a true answer within the bound has to come from the head alone.
  StallingServer stalling("abc", 100);
  EXPECT_TRUE(online(stalling.url(""), 5s));
}

TEST(Network, NoAnswerMeansOffline) {
  EXPECT_FALSE(online(tillora::testing::loopback_url(tillora::testing::closed_port(), ""), 5s));
  SilentServer silent;
  EXPECT_FALSE(online(silent.url(""), 300ms));
  // An origin that cannot be parsed must still reach the callback with false, or the helper would
  // wait forever.
  EXPECT_FALSE(online("not an origin", 300ms));
}

}  // namespace
}  // namespace tillora::commands
