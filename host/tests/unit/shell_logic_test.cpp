// The shell's pure pieces: what the page posts, event records, paper sizes, data folders.
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "bridge/call_parser.h"
#include "config/host_config.h"
#include "platform/known_folders.h"
#include "shell/bridge_message.h"
#include "shell/page_size.h"
#include "shell/shell_runtime.h"
#include "shell/shell_window.h"
#include "shell/silent_print.h"

namespace tillora::shell {
namespace {

// 32 lowercase hex digits, the shape the generated keys are checked for further down. The tests
// cut and extend this value to get keys that are wrong in one way at a time.
const std::string kKey = "00112233445566778899aabbccddeeff";

// Splices text together without escaping, so broken input can be built too. key_member is put in
// as it stands and must bring its own trailing comma, or be empty; call must already be JSON,
// while kind gets its quotes here. For example, message("", "invoke", "{}") gives
// {"kind":"invoke","call":{}}.
std::string message(const std::string& key_member, const std::string& kind, const std::string& call) {
  return "{" + key_member + R"("kind":")" + kind + R"(","call":)" + call + "}";
}

TEST(BridgeMessage, AcceptsCallsThatCarryTheKey) {
  auto invoke = parse_bridge_message(
      message(R"("key":")" + kKey + "\",", "invoke", R"({"cmd":"app_ready","callback":1,"error":4294967295})"), kKey);
  ASSERT_TRUE(invoke);
  EXPECT_EQ(invoke->kind, BridgeMessage::Kind::invoke);
  // Reading takes two steps: the envelope is checked first and hands over its call as JSON, then
  // this step takes the command and the answer ids out of it. A test that expects a failure has to
  // say which of the two steps refuses.
  auto call = command_call_from_json(invoke->call);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->cmd, "app_ready");
  // 4294967295 is 2^32 - 1, the largest id that fits, so this holds the upper edge; a later test
  // has 4294967296 refused.
  EXPECT_EQ(call->error, 4294967295U);

  auto service = parse_bridge_message(
      message(R"("key":")" + kKey + "\",", "service", R"({"cmd":"app.name","callback":1,"error":2})"), kKey);
  ASSERT_TRUE(service);
  EXPECT_EQ(service->kind, BridgeMessage::Kind::service);
}

// The call used here is well formed, so each refusal comes from the envelope around it. The
// altered keys cover both content and length: substr(1) + "0" still has 32 characters but other
// digits, substr(2) leaves 30, and the added "00" makes 34.
TEST(BridgeMessage, IgnoresEverythingElse) {
  const std::string call = R"({"cmd":"app_quit","callback":1,"error":2})";
  for (const std::string& text : {
           message("", "invoke", call),                                         // no key
           message(R"("key":")" + kKey.substr(1) + "0\",", "invoke", call),     // wrong key
           message(R"("key":")" + kKey.substr(2) + "\",", "invoke", call),      // shorter key
           message(R"("key":")" + kKey + "00\",", "invoke", call),              // longer key
           message(R"("key":"",)", "service", call),                           // empty key
           message("\"key\":1,", "invoke", call),                               // key not a string
           message(R"("key":")" + kKey + "\",", "run", call),                   // unknown kind
           message(R"("key":")" + kKey + "\",", "invoke", "\"app_quit\""),      // call not an object
           std::string("[\"" + kKey + "\"]"),
           std::string("not json"),
           std::string(R"({"kind":"print"})"),                                  // print without its document
           std::string(R"({"kind":"print","html":5})"),
       })
    EXPECT_FALSE(parse_bridge_message(text, kKey)) << text;
  // Without a key of its own the host accepts no call at all.
  EXPECT_FALSE(parse_bridge_message(message("\"key\":\"\",", "invoke", call), ""));
}

TEST(BridgeMessage, CallsWhoseIdsAreNotUnsigned32BitNumbersAreIgnored) {
  // A plain cast would let several of these through under another number: -1 would wrap to
  // 4294967295, 1.5 would be cut to 1 and 4294967296 would wrap to 0. An answer sent to such an id
  // would reach the wrong callback, so a missing, null or text id is refused in the same way.
  for (const std::string& ids : {
           std::string(R"("callback":-1,"error":2)"), std::string(R"("callback":1.5,"error":2)"),
           std::string(R"("callback":"1","error":2)"), std::string(R"("callback":1,"error":4294967296)"),
           std::string(R"("callback":1)"), std::string(R"("callback":1,"error":null)"),
       }) {
    auto parsed = parse_bridge_message(message(R"("key":")" + kKey + "\",", "invoke", R"({"cmd":"app_ready",)" + ids + "}"), kKey);
    // The envelope itself must still parse, which shows that the ids are judged in the second step
    // and not in this one.
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(command_call_from_json(parsed->call)) << ids;
  }
}

TEST(BridgeMessage, APrintRequestCarriesTheFramesDocumentWithoutAKey) {
  auto print = parse_bridge_message(R"({"kind":"print","html":"<p>receipt</p>"})", kKey);
  ASSERT_TRUE(print);
  EXPECT_EQ(print->kind, BridgeMessage::Kind::print);
  EXPECT_EQ(print->html, "<p>receipt</p>");
  // A missing frame reads as an empty string, the same result as the non-text frame further down,
  // so callers need not tell the two apart.
  EXPECT_EQ(print->frame, "");

  auto named = parse_bridge_message(R"({"kind":"print","html":"<p>r</p>","frame":"tillora-print-3"})", kKey);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->frame, "tillora-print-3");
  // A name that is not text is no name; the document still prints.
  auto odd = parse_bridge_message(R"({"kind":"print","html":"<p>r</p>","frame":7})", kKey);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->frame, "");
}

// What the bridge script posts for a call the host cannot read as a whole: it is not read, but
// its envelope still names the answer ids, so the call is refused with a reason instead of
// being left unsettled. Without the key nothing is answered.
TEST(BridgeMessage, UnreadableCallsOfThePageAreRefusedWithAReason) {
  // The answer ids stand beside the call as well as inside it. They can therefore still be found
  // when the text of the call is broken or too deep to read.
  const auto envelope = [](const std::string& key, const std::string& call) {
    return R"({"key":")" + key + R"(","kind":"invoke","callback":7,"error":4294967295,"call":)" + call + "}";
  };
  // An array nested 100,000 levels around a single 1, far beyond the 128 levels named in the
  // reason. It is put together as text, so the test needs no nested value of its own.
  const std::string deep = std::string(100'000, '[') + "1" + std::string(100'000, ']');
  struct Case {
    std::string call;
    std::string reason;
  };
  const Case cases[] = {
      {R"({"cmd":"print_receipt_silent","callback":7,"error":4294967295,"htmlContent":"x","settings":)" + deep + "}",
       "the call could not be read: it is nested deeper than 128 levels"},
      {R"({"cmd":"log_print_step","callback":7,"error":4294967295,"message":"\uZZZZ"})",
       "the call could not be read: it is not valid JSON"},
      {R"({"cmd":5,"callback":7,"error":4294967295})", "the call could not be read: it names no command with its answer ids"},
  };
  for (const auto& c : cases) {
    const std::string text = envelope(kKey, c.call);
    // Either reading step may be the one that fails, so the two are joined. The && matters: the
    // second parse is dereferenced only after the first has given a value.
    EXPECT_FALSE(parse_bridge_message(text, kKey) && command_call_from_json(parse_bridge_message(text, kKey)->call));
    // Takes the whole message text again instead of a parsed result, since for these calls there
    // may be none.
    auto refused = refused_call(text, kKey);
    ASSERT_TRUE(refused) << c.reason;
    EXPECT_EQ(refused->callback, 7U);
    EXPECT_EQ(refused->error, 4294967295U);
    EXPECT_EQ(refused->reason, c.reason);
    EXPECT_FALSE(refused_call(envelope(kKey.substr(1) + "0", c.call), kKey)) << "another key";
  }
  // This message has neither a key nor answer ids, so there is no callback a refusal could go to.
  EXPECT_FALSE(refused_call(R"({"kind":"print","html":5})", kKey));
}

TEST(BridgeMessage, LoneSurrogatesAndBrokenBytesReadAsReplacementCharacters) {
  auto parsed = parse_bridge_message(message(R"("key":")" + kKey + "\",", "invoke",
                                             "{\"cmd\":\"log_print_step\",\"callback\":1,\"error\":2,\"message\":\"cut \\ud83d|\xff\"}"),
                                     kKey);
  ASSERT_TRUE(parsed);
  // Each fault becomes one replacement character and the text around it survives. The bar between
  // them shows that they are replaced separately.
  EXPECT_EQ(parsed->call["message"], "cut \uFFFD|\uFFFD");
}

// A print's outcome names the job the host numbered; the frame's name only goes along.
TEST(PrintOutcome, NamesTheHostsJobNumber) {
  // An empty error means success and is written as null with printed true; a text means failure
  // and is passed on. Whole strings are compared, so the order of the members is held as well.
  EXPECT_EQ(print_outcome_json({.job = 7, .frame = "tillora-print-2", .error = ""}),
            R"({"job":7,"frame":"tillora-print-2","printed":true,"error":null})");
  EXPECT_EQ(print_outcome_json({.job = 8, .frame = "", .error = "Printer not found"}),
            R"({"job":8,"frame":"","printed":false,"error":"Printer not found"})");
}

TEST(Navigation, OnlyTheApplicationAndTheFramesBlankDocuments) {
  const std::string app = "tillora://localhost/";
  for (const char* allowed : {"tillora://localhost/index.html", "tillora://localhost/", "about:blank", "about:srcdoc",
                              "about:blank#x"})
    EXPECT_TRUE(navigation_allowed(allowed, app)) << allowed;
  // about:config is here because the about: scheme alone is not enough; just the blank and srcdoc
  // documents pass. An empty address is refused too.
  for (const char* refused : {"http://127.0.0.1:8787/page.html", "https://example.com/", "file:///etc/passwd",
                              "tillora://localhost.evil/", "tillora://other/", "asset://localhost/%2Fx.png",
                              "about:config", "data:text/html,<p>x</p>", "javascript:alert(1)", ""})
    EXPECT_FALSE(navigation_allowed(refused, app)) << refused;
}

TEST(BridgeMessage, EachProcessGetsItsOwnKey) {
  std::string a = new_bridge_key(), b = new_bridge_key();
  EXPECT_EQ(a.size(), 32U);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Both keys come from the same process, so a value fixed once per process would fail here.
  EXPECT_NE(a, b);
}

TEST(Answers, AValueTheWriterCannotWriteBecomesAFailureWithItsText) {
  auto ok = answer_text(true, nlohmann::json{{"message", "saved"}, {"success", true}});
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.json, R"({"message":"saved","success":true})");

  // The JSON library accepts these bytes when the value is built and throws when it is written
  // out. The success flag passed in as true must therefore be turned to false once writing fails.
  auto bad = answer_text(true, std::string("\xff\xfe"));
  EXPECT_FALSE(bad.success);
  // The failure text must itself be valid JSON, so it is parsed back first. Only a part of the
  // library's wording is compared.
  auto text = nlohmann::json::parse(bad.json);
  ASSERT_TRUE(text.is_string());
  EXPECT_NE(text.get<std::string>().find("invalid UTF-8"), std::string::npos) << bad.json;
}

TEST(BrowserArguments, KioskPrintingIsAWholeArgument) {
  // The default settings must carry the flag. The next two checks rule out a plain substring
  // search, which would find it inside a longer flag and inside the value of another one.
  EXPECT_TRUE(has_browser_argument(MainWindowSettings{}.browser_args, "--kiosk-printing"));
  EXPECT_FALSE(has_browser_argument("--kiosk-printing-off", "--kiosk-printing"));
  EXPECT_FALSE(has_browser_argument("--disable-features=--kiosk-printing", "--kiosk-printing"));
  EXPECT_FALSE(has_browser_argument("", "--kiosk-printing"));
}

struct PaperCase {
  std::string document;
  PaperSize expected;
};

class Paper : public ::testing::TestWithParam<PaperCase> {};

TEST_P(Paper, FromTheDocumentsPageRule) {
  PaperSize got = paper_size_of_document(GetParam().document);
  // Inches and centimetres are converted in floating point (3in is 76.2 mm, 2.5cm is 25 mm), so
  // sizes are compared within 0.01 mm. The document is printed on failure to tell which case
  // broke.
  EXPECT_NEAR(got.width_mm, GetParam().expected.width_mm, 0.01) << GetParam().document;
  EXPECT_NEAR(got.height_mm, GetParam().expected.height_mm, 0.01) << GetParam().document;
  EXPECT_EQ(got.name, GetParam().expected.name) << GetParam().document;
}

// The paper used when a document gives no usable size.
const PaperSize kA4{210, 297, "A4"};

// One length gives a square, so 80mm is 80 by 80. Landscape swaps the sides of the named paper but
// keeps its name, and alone it turns A4 to 297 by 210. A size that is zero, negative, unknown or
// has too many parts is dropped as a whole and falls back to A4; no part of it is used. Letter
// case does not matter, and a rule cut off before its closing brace still counts.
INSTANTIATE_TEST_SUITE_P(
    Shell, Paper,
    ::testing::Values(
        PaperCase{"<p>no style</p>", kA4},
        PaperCase{"<style>@page { size: 72mm 297mm; margin: 0 }</style>", {72, 297, "custom"}},
        PaperCase{"<style>@page{size:50mm 297mm}</style>", {50, 297, "custom"}},
        PaperCase{"<style>@PAGE { SIZE: 72MM 297MM }</style>", {72, 297, "custom"}},
        PaperCase{"<style>@page { size: 80mm }</style>", {80, 80, "custom"}},
        PaperCase{"<style>@page { size: 3in 2.5cm }</style>", {76.2, 25, "custom"}},
        PaperCase{"<style>@page { size: A5 }</style>", {148, 210, "A5"}},
        PaperCase{"<style>@page { size: a4 landscape }</style>", {297, 210, "A4"}},
        PaperCase{"<style>@page { size: portrait letter }</style>", {215.9, 279.4, "letter"}},
        PaperCase{"<style>@page { size: landscape }</style>", {297, 210, "A4"}},
        PaperCase{"<style>@page { size: auto }</style>", kA4},
        PaperCase{"<style>@page { size: 72mm 297mm !important }</style>", {72, 297, "custom"}},
        PaperCase{"<style>@page { size: huge }</style>", kA4},
        PaperCase{"<style>@page { size: 0mm 297mm }</style>", kA4},
        PaperCase{"<style>@page { size: -5mm 297mm }</style>", kA4},
        PaperCase{"<style>@page { size: 72mm 297mm 3mm }</style>", kA4},
        PaperCase{"<style>@page { size: A4 A5 }</style>", kA4},
        PaperCase{"<style>@page { margin: 0 }</style>", kA4},
        // The last rule that gives a size wins; a commented-out rule does not count.
        PaperCase{"<style>@page { size: A5 } @page { size: 72mm 297mm }</style>", {72, 297, "custom"}},
        PaperCase{"<style>@page { size: 72mm 297mm } /* @page { size: A5 } */</style>", {72, 297, "custom"}},
        PaperCase{"<style>@page :first { size: 58mm 200mm }</style>", {58, 200, "custom"}},
        PaperCase{"<style>@page { size: 72mm 297mm", {72, 297, "custom"}},
        // Only style elements count: receipt text (a brand, a store name) cannot pick the paper.
        PaperCase{"<style>@page { size: 72mm 297mm }</style><td>@page { size: A5 }</td>", {72, 297, "custom"}},
        PaperCase{"<p>@page { size: A5 }</p>", kA4},
        PaperCase{"<STYLE media=\"print\">@page { size: 50mm 297mm }</STYLE>", {50, 297, "custom"}},
        PaperCase{"<styled>@page { size: A5 }</styled>", kA4}));

// Environment variables belong to the whole process, so what a test sets here would leak into
// later tests unless it is put back.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    // The values are copied into strings because the pointer from getenv may no longer hold once
    // setenv changes the variable. nullopt keeps "not set" apart from "set to empty".
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
      else saved_.emplace_back(name, std::nullopt);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      // The last argument 1 overwrites what the test left behind. A variable that was not set
      // before is removed, since setting it to an empty string would be a different state.
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Folders, RoamingIsTheDataFolderAndLocalTheStateFolder) {
  // A fixed home folder makes the expected defaults independent of the account that runs the
  // tests. Paths are only compared as values, so none of these folders has to exist.
  setenv("HOME", "/home/cashier", 1);
  setenv("XDG_DATA_HOME", "/x/data", 1);
  setenv("XDG_STATE_HOME", "/x/state", 1);
  EXPECT_EQ(platform::roaming_app_data_dir("com.tillora.app"), std::filesystem::path("/x/data/com.tillora.app"));
  EXPECT_EQ(platform::local_app_data_dir("com.tillora.app"), std::filesystem::path("/x/state/com.tillora.app"));

  // Unset or relative variables fall back to the defaults under the home folder.
  unsetenv("XDG_DATA_HOME");
  // A relative path would depend on the working directory, so it counts as if the variable were
  // not set. One variable is removed and the other made relative, which covers both ways into the
  // defaults.
  setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(platform::roaming_app_data_dir("com.tillora.app"),
            std::filesystem::path("/home/cashier/.local/share/com.tillora.app"));
  EXPECT_EQ(platform::local_app_data_dir("com.tillora.app"),
            std::filesystem::path("/home/cashier/.local/state/com.tillora.app"));
}

}  // namespace
}  // namespace tillora::shell
