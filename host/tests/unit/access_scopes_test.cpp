// The page-side services' limits: which paths, URLs, programs and open targets get through.
#include "security/access_scopes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using tillora::AccessScopes;

namespace {

// Builds a real folder tree for each test, because the checks depend on what is on disk: links are
// followed and a folder is told apart from a file.
class AccessScopesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string of our own; afterwards the
    // pattern holds the name of the new folder.
    std::string pattern = (fs::temp_directory_path() / "scopes-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = fs::path(pattern);
    app_data_ = root_ / "data" / "com.tillora.app";
    fs::create_directories(app_data_ / "cached-images");
    fs::create_directories(root_ / "elsewhere");
    std::ofstream(root_ / "elsewhere" / "secret.txt") << "x";
    scopes_ = AccessScopes::build(app_data_, {"https://maker.example.com", "https://api.example.com/",
                                              "http://127.0.0.1:8787"});
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, app_data_;
  // The fixture is constructed before SetUp has made any folder, so this is only a placeholder
  // until SetUp assigns the real scopes.
  AccessScopes scopes_ = AccessScopes::build("/nonexistent", {});
};

// Reading and the asset scheme share one expected column, so the two must agree on each path;
// writing is judged apart. Dots are collapsed before the comparison:
// "cached-images/../settings.json" becomes app_data_/settings.json and is inside, while
// "cached-images/../../x.txt" becomes data/x.txt beside the folder and is outside.
TEST_F(AccessScopesTest, PathsAreMatchedAfterNormalising) {
  // Both names must exist on disk, one as a folder and one as a file, since the name alone cannot
  // tell them apart. photo.jpg and photo.jpeg are never created and are still readable: a
  // picture's path need not exist to be granted.
  fs::create_directories(root_ / "elsewhere" / "album.png");
  std::ofstream(root_ / "elsewhere" / "photo.png") << "png";
  struct Case {
    fs::path path;
    bool read, write;
  };
  const fs::path a = app_data_;
  const Case cases[] = {
      {a / "cached-images" / "store-logo.png", true, true},
      {a / "cached-images" / "notes.txt", true, true},
      {a / "cached-images", true, true},
      {a / "deep" / "er" / "file.bin", true, true},
      {a / "com.tillora.dev" / "cached-images" / "x", true, true},
      {a / "cached-images" / "." / "user-1.jpg", true, true},
      {a / "cached-images" / ".." / "settings.json", true, true},
      {a / "." / "", false, false},  // the folder itself is not inside itself
      {a, false, false},
      {a / ".." / "x", false, false},
      {a / ".." / "com.tillora.app-evil" / "x", false, false},
      {a / "cached-images" / ".." / ".." / "x.txt", false, false},
      {root_ / "elsewhere" / "secret.txt", false, false},
      // The picture patterns grant reading any picture, never writing one.
      {root_ / "elsewhere" / "photo.png", true, false},
      {root_ / "elsewhere" / "photo.jpg", true, false},
      {root_ / "elsewhere" / "photo.jpeg", true, false},
      {"/photo.png", true, false},
      {root_ / "elsewhere" / "anim.gif", false, false},
      {root_ / "elsewhere" / "photo.png.txt", false, false},
      {a / ".." / ".." / "escape.png", true, false},
      // A path that names a folder is no picture: a folder with a picture's name, or a
      // picture's name followed by "/", "/." or "/x/..".
      {root_ / "elsewhere" / "album.png", false, false},
      {root_ / "elsewhere" / "photo.png" / ".", false, false},
      {root_ / "elsewhere" / "photo.png" / "", false, false},
      {root_ / "elsewhere" / "photo.png" / "x" / "..", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    // Names the failing path in the output, as the loop's expectations all share the same lines.
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(scopes_.allows_fs(c.path), c.read);
    EXPECT_EQ(scopes_.allows_asset(c.path), c.read);
    EXPECT_EQ(scopes_.allows_fs_write(c.path), c.write);
  }
  // Inside the folder such a path is allowed, and still names no file.
  std::ofstream(a / "cached-images" / "user-1.png") << "png";
  // The "." is dropped but the trailing separator stays, so "user-1.png/." becomes "user-1.png/".
  // Losing that separator would turn a path that names a folder into one that names a picture.
  EXPECT_EQ(AccessScopes::normalise(a / "cached-images" / "user-1.png" / "."), a / "cached-images" / "user-1.png" / "");
}

TEST_F(AccessScopesTest, LinksAreJudgedByWhereTheyLead) {
  // A link inside the folder that leads out is outside; one outside that leads in is inside.
  fs::create_symlink(root_ / "elsewhere", app_data_ / "cached-images" / "out");
  // With these two links the spelling of a path and its real place disagree in both directions, so
  // a check on the text alone would get both wrong.
  fs::create_symlink(app_data_ / "cached-images", root_ / "elsewhere" / "in");
  EXPECT_FALSE(scopes_.allows_fs(app_data_ / "cached-images" / "out" / "secret.txt"));
  // new.txt does not exist, so the answer has to come from the folders that do: the link is
  // followed and the missing name is added behind it.
  EXPECT_FALSE(scopes_.allows_fs_write(app_data_ / "cached-images" / "out" / "new.txt"));
  EXPECT_FALSE(scopes_.allows_asset(app_data_ / "cached-images" / "out" / "secret.txt"));
  EXPECT_TRUE(scopes_.allows_fs_write(root_ / "elsewhere" / "in" / "new.txt"));
  // A folder that is a link to the app-data folder's parent, followed by "..".
  fs::create_symlink(root_ / "elsewhere", app_data_ / "up");
  // Collapsing "up/.." as text would give app_data_/x, which is inside. Following the link first
  // gives root_/elsewhere, then its parent root_, so the path really means root_/x and must be
  // refused. The order of these two steps is what this case pins down.
  EXPECT_FALSE(scopes_.allows_fs_write(app_data_ / "up" / ".." / "x"));
}

// The link sits in the middle of the path, not at its end. After build the stored folder is the
// canonical one, so both spellings, the real path and the one through the link, count as inside.
TEST_F(AccessScopesTest, TheAppDataFolderIsResolvedWhenTheScopesAreBuilt) {
  fs::create_symlink(root_ / "data", root_ / "data-link");
  auto through_link = AccessScopes::build(root_ / "data-link" / "com.tillora.app", {});
  EXPECT_EQ(through_link.app_data_dir(), fs::canonical(app_data_));
  EXPECT_TRUE(through_link.allows_fs_write(app_data_ / "cached-images" / "a.png"));
  EXPECT_TRUE(through_link.allows_fs_write(root_ / "data-link" / "com.tillora.app" / "x"));
}

TEST_F(AccessScopesTest, HttpScopeHoldsLocalhost9000AndTheThreeOrigins) {
  EXPECT_EQ(scopes_.http_scope(),
            (std::vector<std::string>{"http://localhost:9000/*", "https://maker.example.com/*",
                                      "https://api.example.com/*", "http://127.0.0.1:8787/*"}));
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://localhost:9000/", true},
      {"http://localhost:9000/anything?q=1#x", true},
      {"http://LOCALHOST:9000/a", true},
      {"http://localhost:9000", true},
      {"http://localhost:9001/", false},
      {"https://localhost:9000/", false},
      {"http://localhost/", false},
      {"https://api.example.com/apix/tills", true},
      {"https://api.example.com:443/apix/", true},
      {"http://api.example.com/apix/", false},
      {"https://api.example.com:8443/", false},
      {"https://api.example.com.evil.net/", false},
      {"https://api.example.com@evil.net/", false},
      {"https://evil.net/?https://api.example.com/", false},
      {"https://maker.example.com/x", true},
      {"http://127.0.0.1:8787/tillora/clients/windows/update.json", true},
      {"http://127.0.0.1:8788/", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(scopes_.allows_http(c.url), c.allowed);
  }
}

TEST_F(AccessScopesTest, ThePowershellRuleStartsExactlyItsTwoFixedArguments) {
  const std::string query(tillora::kInstalledVersionQuery);
  // The argument list must have as many entries as the rule, here two; what the entries say does
  // not matter, as the second call shows.
  auto call = scopes_.resolve_program_call("powershell", nlohmann::json::array({"-Command", query}));
  ASSERT_TRUE(call.has_value()) << call.error();
  EXPECT_EQ(call->program, "powershell");
  EXPECT_EQ(call->args, (std::vector<std::string>{"-Command", query}));
  EXPECT_FALSE(call->sidecar);

  // Whatever the page sends at a fixed position, the configured text is started.
  auto other = scopes_.resolve_program_call("powershell", nlohmann::json::array({"-EncodedCommand", "Remove-Item C:\\"}));
  // The call succeeds instead of being refused, so a caller cannot tell from the answer that its
  // own texts were replaced; only the returned args show it.
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->args, (std::vector<std::string>{"-Command", query}));
}

TEST_F(AccessScopesTest, TheQueryTextIsKeptVerbatim) {
  // The comparison is byte for byte, so line breaks and indentation count: reformatting the script
  // where it is defined fails here. "\\" in these literals is a single backslash.
  EXPECT_EQ(tillora::kInstalledVersionQuery,
            "Get-ChildItem -Path 'HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall' | ForEach-Object {\n"
            "        $displayName = Get-ItemPropertyValue -Path $_.PSPath -Name DisplayName -ErrorAction SilentlyContinue\n"
            "        if ($displayName -eq 'Tillora') {\n"
            "          $displayVersion = Get-ItemPropertyValue -Path $_.PSPath -Name DisplayVersion -ErrorAction "
            "SilentlyContinue\n"
            "          Write-Output $displayVersion\n"
            "        }\n"
            "      }");
}

// There are two kinds of refusal with texts of their own: an unknown program name, and a known one
// with arguments of the wrong shape.
TEST_F(AccessScopesTest, ProgramCallsOutsideTheRuleAreRefused) {
  const auto query = std::string(tillora::kInstalledVersionQuery);
  // Names are compared exactly, so other letter case or an added ".exe" is unknown. The message
  // repeats the name as sent; the empty name leaves two spaces in a row.
  for (const char* name : {"cmd", "reg", "msiexec", "type", "PowerShell", "powershell.exe", ""}) {
    auto call = scopes_.resolve_program_call(name, nlohmann::json::array({"/c", "dir"}));
    ASSERT_FALSE(call.has_value()) << name;
    EXPECT_EQ(call.error(), std::string("Scoped command ") + name + " not found");
  }
  const std::string unexpected = "Scoped command powershell received arguments in an unexpected format";
  // A string, a boolean, null, an object, and arrays of one and three entries. An extra third
  // argument refuses the whole call and is not merely dropped.
  for (const auto& args : {nlohmann::json("-Command"), nlohmann::json(true), nlohmann::json(nullptr),
                           nlohmann::json::object({{"0", "-Command"}}), nlohmann::json::array({"-Command"}),
                           nlohmann::json::array({"-Command", query, "; Remove-Item x"})}) {
    auto call = scopes_.resolve_program_call("powershell", args);
    ASSERT_FALSE(call.has_value()) << args.dump();
    EXPECT_EQ(call.error(), unexpected) << args.dump();
  }
}

// No origins are passed to build, yet web links are accepted: what may be opened is decided apart
// from the HTTP scope.
TEST(OpenValidator, AcceptsMailTelephoneAndWebLinksOnly) {
  auto scopes = AccessScopes::build("/tmp/none/com.tillora.app", {});
  struct Case {
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"mailto:support@example.com", true},
      {"tel:+441234", false},  // "\w" does not match "+"
      {"tel:0441234", true},
      {"https://example.com/help", true},
      {"http://example.com", true},
      {"https://", false},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"https://example.com\nfile:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(scopes.open_allowed(c.target), c.allowed);
  }
}

}  // namespace
