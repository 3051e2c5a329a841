// Serving the application scheme: path rules, fallbacks with their one log line, content
// types, and the page policy on HTML, against a small table and against the real web build.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "assets/asset_server.h"
#include "config/host_config.h"
#include "deployment.h"

namespace tillora {
namespace {

namespace fs = std::filesystem;

// Produces table entries as the server expects them, Brotli-compressed. size goes in as the
// buffer's capacity and comes back as the number of bytes written, to which the buffer is then
// cut.
std::vector<std::uint8_t> compress(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Binary mode keeps the bytes as they are, which the comparison with served bodies needs. A file
// that cannot be opened reads as empty text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything the server wrote to its log during one request.
struct Served {
  AssetResponse response;
  std::string log;
};

// Runs one request with a temporary file as its log, so the log text belongs to this request
// alone. The file disappears when it is closed.
Served serve(const EmbeddedAssetTable& table, const std::string& policy, const std::string& path) {
  std::FILE* log = std::tmpfile();
  Served served{serve_app_asset(table, policy, path, log), {}};
  // The server's writes leave the position at the end of the file, and a stream must be
  // repositioned before it changes from writing to reading.
  std::rewind(log);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, log)) > 0) served.log.append(buffer, n);
  (void)std::fclose(log);
  return served;
}

// Compares the name letter by letter and takes the first match; a missing header gives the same
// empty text as an empty one.
std::string header(const AssetResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return "";
}

// A table of our own: each entry's body is its key, so the served entry is visible.
class SmallTable : public ::testing::Test {
 protected:
  static constexpr const char* kPolicy = "default-src 'self'";

  // The keys cover each lookup rule: a page reached by its bare name, a folder with an index page,
  // a name with a space, an upper-case extension and a name with no extension.
  SmallTable() {
    for (const char* key : {"/index.html", "/about.html", "/docs/index.html", "/assets/app.js", "/assets/mod.mjs",
                            "/assets/style.css", "/assets/icons.woff2", "/assets/icons.woff", "/a b.png",
                            "/img/photo.JPG", "/img/photo.jpeg", "/logo.svg", "/favicon.ico", "/beep.mp3",
                            "/data.json", "/pic.webp", "/notes.txt", "/blob.bin", "/LICENSE"})
      stored_.emplace_back(key, compress(key));
    // A second loop, run once stored_ is complete: growing that vector moves its strings and
    // buffers, which would break any entry that refers to them.
    for (const auto& [key, bytes] : stored_) assets_.push_back({key, bytes});
    table_ = {assets_, globals_, pages_};
  }

  Served get(const std::string& path) { return serve(table_, kPolicy, path); }

  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> stored_;
  std::vector<EmbeddedAsset> assets_;
  std::vector<std::string_view> globals_{"'sha256-module'"};
  // Must stay declared before pages_, whose initialiser uses it; members are initialised in the
  // order of their declaration.
  std::vector<std::string_view> index_digests_{"'sha256-inline'"};
  std::vector<PageDigests> pages_{{"/index.html", index_digests_}};
  EmbeddedAssetTable table_;
};

// The path is tried as it stands, then with ".html", then with "/index.html", and at last the
// entry page is served. "/docs" finds no docs.html and ends at /docs/index.html, yet the log line
// names docs.html: it gives the first fallback tried, not the one that was served.
TEST_F(SmallTable, PathRulesAndFallbacks) {
  struct Case {
    std::string request;
    std::string served_key;
    std::string log;  // empty: no line
  };
  // One leading slash is optional, one trailing slash is dropped and escapes are decoded before
  // the lookup: "%61" is "a", so "/%61ssets/%61pp.js" finds the script. Broken escapes such as
  // "%zz" stay as text. Keys are case-sensitive, so "/INDEX.HTML" only gets the entry page as a
  // fallback.
  const std::vector<Case> cases = {
      {"/", "/index.html", ""},
      {"", "/index.html", ""},
      {"/index.html", "/index.html", ""},
      {"/index.html/", "/index.html", ""},
      {"/assets/app.js", "/assets/app.js", ""},
      {"/assets/app.js/", "/assets/app.js", ""},
      {"assets/app.js", "/assets/app.js", ""},
      {"/a%20b.png", "/a b.png", ""},
      {"/%61ssets/%61pp.js", "/assets/app.js", ""},
      {"/about", "/about.html", "Asset `about` not found; fallback to about.html\n"},
      {"/docs", "/docs/index.html", "Asset `docs` not found; fallback to docs.html\n"},
      {"/docs/", "/docs/index.html", "Asset `docs` not found; fallback to docs.html\n"},
      {"/src/assets/images/store.png", "/index.html",
       "Asset `src/assets/images/store.png` not found; fallback to src/assets/images/store.png.html\n"},
      // Decoded escapes are only a table lookup: nothing reaches the file system.
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html", "Asset `../../etc/passwd` not found; fallback to ../../etc/passwd.html\n"},
      {"/bad%zz%2", "/index.html", "Asset `bad%zz%2` not found; fallback to bad%zz%2.html\n"},
      // Only one trailing slash is removed.
      {"/about//", "/index.html", "Asset `about/` not found; fallback to about/.html\n"},
      {"/INDEX.HTML", "/index.html", "Asset `INDEX.HTML` not found; fallback to INDEX.HTML.html\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("request: \"" + c.request + "\"");
    Served served = get(c.request);
    // Even a path that matches nothing answers 200, because the entry page takes its place.
    EXPECT_EQ(served.response.status, 200);
    EXPECT_EQ(text_of(served.response.body), c.served_key);
    EXPECT_EQ(served.log, c.log);
  }
}

// The extension is matched without regard to case (".JPG"). An unknown extension and none at all
// both give application/octet-stream.
TEST_F(SmallTable, ContentTypesByExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"},       {"/assets/app.js", "text/javascript"}, {"/assets/mod.mjs", "text/javascript"},
      {"/assets/style.css", "text/css"},  {"/assets/icons.woff2", "font/woff2"}, {"/assets/icons.woff", "font/woff"},
      {"/a b.png", "image/png"},          {"/img/photo.JPG", "image/jpeg"},      {"/img/photo.jpeg", "image/jpeg"},
      {"/logo.svg", "image/svg+xml"},     {"/favicon.ico", "image/x-icon"},      {"/beep.mp3", "audio/mpeg"},
      {"/data.json", "application/json"}, {"/pic.webp", "image/webp"},           {"/notes.txt", "text/plain"},
      {"/blob.bin", "application/octet-stream"}, {"/LICENSE", "application/octet-stream"},
      // A fallback is typed by what is served, not by what was asked for.
      {"/about", "text/html"},            {"/missing.js", "text/html"},
  };
  for (const auto& [request, type] : cases) {
    SCOPED_TRACE(request);
    EXPECT_EQ(get(request).response.content_type, type);
  }
}

TEST_F(SmallTable, PolicyOnlyOnHtmlWithThePagesDigests) {
  // The header is the configured policy, then script-src with 'self', then the table's digests,
  // then those of the page itself. "/" gets the digests listed for /index.html, the key it is
  // resolved to.
  EXPECT_EQ(header(get("/").response, "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'sha256-module' 'sha256-inline'");
  // A page without digests of its own still gets the module's.
  EXPECT_EQ(header(get("/about.html").response, "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'sha256-module'");
  for (const char* path : {"/assets/app.js", "/assets/style.css", "/a%20b.png", "/data.json"}) {
    SCOPED_TRACE(path);
    // Other content types carry no headers at all, not merely no policy.
    EXPECT_TRUE(get(path).response.headers.empty());
  }
}

// With no entry page the last fallback fails too, and only then is the answer 404.
TEST(AssetServer, TableWithoutEntryPageAnswersNotFound) {
  EmbeddedAssetTable empty{};
  Served served = serve(empty, "default-src 'self'", "/x");
  EXPECT_EQ(served.response.status, 404);
  EXPECT_TRUE(served.response.body.empty());
}

// Builds a digest the way a policy spells it: the standard Base64 alphabet with padding, in single
// quotes. The 32 digest bytes become 44 characters, and the buffer has one more for the
// terminating NUL that the string conversion below relies on.
std::string sha256_source(const std::string& data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// Checks both directions. Each file on disk must come back byte for byte with an empty log, which
// shows its own key was found and no fallback was used; the equal counts at the end then rule out
// table entries that have no file.
TEST(EmbeddedWebBuild, EveryFileOfTheBuildIsServedUnchanged) {
  const fs::path dist = TILLORA_WEB_DIST;
  const HostConfig config = build_host_config();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    SCOPED_TRACE(key);
    Served served = serve(*config.assets, config.policy, key);
    EXPECT_EQ(text_of(served.response.body), read_file(entry.path()));
    EXPECT_EQ(served.log, "");
  }
  EXPECT_EQ(files, config.assets->assets.size());
}

TEST(EmbeddedWebBuild, EntryPageCarriesThePolicyWithTheBuildsDigests) {
  // libsodium must be initialised before its functions are used. It answers 0 the first time, 1 if
  // that was already done and -1 on failure, so anything from 0 up is fine.
  ASSERT_GE(sodium_init(), 0);
  const fs::path dist = TILLORA_WEB_DIST;
  // Has to outlive the match below, which keeps iterators into this string and no copy.
  const std::string index = read_file(dist / "index.html");
  std::smatch module;
  // The capture leaves out the leading slash on purpose: joining dist with an absolute path would
  // discard dist and give the absolute path alone.
  ASSERT_TRUE(std::regex_search(index, module, std::regex(R"re(<script type="module"[^>]*src="/([^"]+)")re")));
  const std::string module_digest = sha256_source(read_file(dist / module[1].str()));
  const std::string empty_digest = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
  // The entry module first, then every other chunk of the build in key order: the screens
  // the page fetches later must not be refused.
  std::vector<std::string> chunks;
  for (const auto& entry : fs::recursive_directory_iterator(dist))
    if (entry.path().extension() == ".js") chunks.push_back("/" + fs::relative(entry.path(), dist).generic_string());
  // Directory iteration has no fixed order, so the keys are sorted to match the digest order the
  // table must have.
  std::ranges::sort(chunks);
  ASSERT_GT(chunks.size(), 1U) << "the screens after the login come in chunks of their own";
  std::string script_digests = module_digest;
  // The entry module is recognised by its digest, not its name, so it is not listed a second time.
  // substr(1) removes the slash for the join with dist.
  for (const auto& chunk : chunks)
    if (const std::string digest = sha256_source(read_file(dist / chunk.substr(1))); digest != module_digest)
      script_digests += " " + digest;

  const HostConfig config = build_host_config();
  // The root, the exact key and a path that only falls back to the entry page must all give the
  // same page with the same policy.
  for (const char* request : {"/", "/index.html", "/src/assets/images/store.png"}) {
    SCOPED_TRACE(request);
    Served served = serve(*config.assets, config.policy, request);
    EXPECT_EQ(served.response.content_type, "text/html");
    EXPECT_EQ(text_of(served.response.body), index);
    // The header is compared as a whole, so the order counts: entry module, other chunks by key,
    // and the digest from the page last.
    EXPECT_EQ(header(served.response, "Content-Security-Policy"),
              config.policy + "; script-src 'self' " + script_digests + " " + empty_digest);
  }

  // The page's src has no leading slash in the capture, so it is put back to form the request.
  Served script = serve(*config.assets, config.policy, "/" + module[1].str());
  EXPECT_EQ(script.response.content_type, "text/javascript");
  EXPECT_TRUE(script.response.headers.empty());
}

}  // namespace
}  // namespace tillora
