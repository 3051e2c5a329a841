/*
 * Pins the exact wording of the HTTP client's text helpers without opening a connection. Body
 * bytes are decoded by charset label, error values are turned into messages, and system error
 * numbers into descriptions. The inputs are literals and the results are compared as whole
 * strings, so a change of punctuation fails too.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/http_client.h"
#include "util/os_error.h"
#include "util/text.h"

namespace tillora::http {
namespace {

TEST(DecodeText, CharsetsAndReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::string charset;
    std::string text;
  };
  // An empty or unknown label decodes as UTF-8, and a byte order mark is kept. F0 9F 98 is a valid
  // start cut short, so it gives one U+FFFD, while ED A0 80 gives three because A0 cannot follow
  // ED. The literal before "b" is split, or the hex escape would swallow that letter.
  const Case cases[] = {
      {"plain ✓", "", "plain ✓"},
      {"plain ✓", "UTF-8", "plain ✓"},
      {"\xEF\xBB\xBFkept", "utf-8", "\xEF\xBB\xBFkept"},
      // Each ill-formed part becomes one replacement character.
      {"a\xF0\x9F\x98" "b", "utf-8", "a\uFFFDb"},
      {"\xC0\x80", "utf8", "\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "utf-8", "\uFFFD\uFFFD\uFFFD"},
      {"end\xE2\x82", "", "end\uFFFD"},
      {"caf\xe9", "iso-8859-1", "café"},
      {"caf\xe9", "latin1", "café"},
      {"caf\xe9", "US-ASCII", "café"},
      {"\x80\x81\x9f\xa0\xff", "windows-1252", "€\u0081Ÿ\u00a0ÿ"},
      {"caf\xe9", "klingon-8", "caf\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.bytes, c.charset), c.text) << c.bytes << " / " << c.charset;
}

TEST(HttpErrors, DisplayTexts) {
  EXPECT_EQ((Error{ErrorKind::Builder, "", "relative URL without a base", 0}).text(),
            "builder error: relative URL without a base");
  // An empty URL drops the "for url" part and an empty detail drops the colon.
  EXPECT_EQ((Error{ErrorKind::Request, "http://h/", "Connection refused", 0}).text(),
            "error sending request for url (http://h/): Connection refused");
  EXPECT_EQ((Error{ErrorKind::Redirect, "http://h/", "too many redirects", 0}).text(),
            "error following redirect for url (http://h/): too many redirects");
  EXPECT_EQ((Error{ErrorKind::Decode, "http://h/", "", 0}).text(), "error decoding response body for url (http://h/)");
  EXPECT_EQ((Error{ErrorKind::Status, "http://h/a.png", "", 404}).text(),
            "HTTP status client error (404 Not Found) for url (http://h/a.png)");
  EXPECT_EQ((Error{ErrorKind::Status, "http://h/", "", 503}).text(),
            "HTTP status server error (503 Service Unavailable) for url (http://h/)");
  EXPECT_EQ(status_line(599), "599 <unknown status code>");
}

TEST(OsErrors, SystemDescriptionWithTheNumber) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::permission_denied)), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace tillora::http
