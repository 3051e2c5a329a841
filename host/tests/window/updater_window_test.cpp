// The updater wired to the page: checks and installations through the real bridge against a
// loopback manifest server, with packages zipped and signed with minisign keys made here. The
// probe run takes the endpoint and the public key as its deployment settings.
#include <zip.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "../unit/loopback.h"
#include "minisign_fixture.h"
#include "window_harness.h"

namespace tillora::window_test {
namespace {

using nlohmann::json;

// Runs the updater in a child process against a loopback server and judges it by its output lines,
// its exit code and the launch record it leaves. make_zip builds the packages in memory; they are
// signed with two different keys, of which the child is given one. The server answers manifest
// requests by their count, so its cases must stay in step with the order of the page's checks.
std::string make_zip(const std::string& name, const std::string& data) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  // The archive takes over the source and releases it on closing; this extra reference keeps the
  // finished bytes readable until zip_source_free below.
  zip_source_keep(buffer);
  // Read when the archive is closed, while `data` still holds them.
  zip_file_add(archive, name.c_str(), zip_source_buffer(archive, data.data(), data.size(), 0), ZIP_FL_ENC_UTF_8);
  // Closing is what writes the archive into the buffer, so the bytes are read only after it.
  zip_close(archive);
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  // The position at the end is the size, which sets the length of the string to read into.
  std::string bytes(static_cast<std::size_t>(zip_source_tell(buffer)), '\0');
  zip_source_seek(buffer, 0, SEEK_SET);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

TEST(Updater, ThePageChecksAndInstallsThroughTheShell) {
  TempDir home;
  fs::create_directories(home.path() / "tmp");
  testing_support::MinisignKeys keys(2);
  const std::string good_package = make_zip("Tillora_2.0.3_x64_en-US.msi", "msi 2.0.3");
  const std::string other_package = make_zip("Tillora_2.0.2_x64_en-US.msi", "msi 2.0.2");

  testing::HttpServer server;
  // Atomic because the handler counts on a thread of the server.
  std::atomic<int> manifests{0};
  const auto manifest = [&](const std::string& version, const std::string& path, const std::string& signature) {
    return json{{"version", version},
                {"notes", "Faster receipts"},
                {"pub_date", "2026-05-01T10:00:00Z"},
                {"platforms", {{"windows-x86_64", {{"url", server.url(path)}, {"signature", signature}}}}}}
        .dump();
  };
  // Signed with key 1 while the child knows key 0: a well-formed signature that must still be
  // refused.
  const std::string signed_elsewhere = testing_support::base64(keys.sign(1, other_package, false));
  const std::string signed_here = testing_support::base64(keys.sign(0, good_package, false));
  server.server.Get("/update.json", [&](const httplib::Request&, httplib::Response& res) {
    // The first request sees 1: an offer signed with the other key, then 204 for no update, then
    // 404 for a failed check. Any request from the fourth on gets 2.0.3, so asking again does not
    // change the offer.
    switch (++manifests) {
      case 1: res.set_content(manifest("2.0.2", "/pkg/2.0.2.zip", signed_elsewhere), "application/json"); break;
      case 2: res.status = 204; break;
      case 3: res.status = 404; break;
      default: res.set_content(manifest("2.0.3", "/pkg/2.0.3.zip", signed_here), "application/json"); break;
    }
  });
  server.server.Get("/pkg/2.0.2.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(other_package, "application/zip");
  });
  server.server.Get("/pkg/2.0.3.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(good_package, "application/zip");
  });
  // Started after the handlers are in place, so that the first request finds them.
  server.start();

  auto env = private_folders(home.path());
  env["TMPDIR"] = (home.path() / "tmp").string();  // the unpacked package stays in the test's folder
  // The public half of key 0, the one that signed 2.0.3.
  ShellProcess app(probe_command("updater.html", {"update-endpoint=" + server.url("/update.json"),
                                                  "update-key-file=" + (keys.dir() / "key0.pub").string()}),
                   env, home.path());
  ASSERT_TRUE(app.wait_for_line("installing")) << app.out() << app.err();
  EXPECT_EQ(app.wait_exit(20s), 0) << "a started installer ends the process with code 0\n" << app.out();
  EXPECT_EQ(app.out().find("probe failed"), std::string::npos) << app.out();
  EXPECT_FALSE(app.has_line("install -> null")) << "the process ends before the page hears of it";

  // The page sees the manifest's notes as body and pub_date as date, without the url and
  // signature. Lines are compared whole, so the key order and spacing here count too.
  const std::string offer_202 =
      R"({"manifest":{"body":"Faster receipts","date":"2026-05-01T10:00:00Z","version":"2.0.2"},"shouldUpdate":true})";
  const std::string offer_203 =
      R"({"manifest":{"body":"Faster receipts","date":"2026-05-01T10:00:00Z","version":"2.0.3"},"shouldUpdate":true})";
  // Each line must appear somewhere in the output; their order is not checked.
  for (const std::string& expected : {
           std::string("install without offer rejected \"No update available to install\""),
           "check one -> " + offer_202,
           std::string(R"(check two -> {"shouldUpdate":false})"),
           std::string("check failing rejected \"Could not fetch a valid release JSON from the remote\""),
           "check newer -> " + offer_203,
           std::string("status UPTODATE"),
           std::string("status PENDING"),
           std::string("status DOWNLOADED"),
       })
    EXPECT_TRUE(app.has_line(expected)) << "missing: " << expected << "\n" << app.out();
  // Compared by its beginning, as the message goes on after these words.
  bool other_key_refused = false;
  for (const auto& line : app.out_lines())
    other_key_refused |= line.starts_with("install other key rejected \"The package was signed with another key");
  EXPECT_TRUE(other_key_refused) << app.out();

  // The installer command the launch layer started, with the package of the verified release.
  const std::string record = read_text(home.path() / "data/com.tillora.app/update-launch.json");
  // read_text gives an empty string when the record was not written, so a launch that never
  // happened fails here.
  EXPECT_NE(record.find("Tillora_2.0.3_x64_en-US.msi"), std::string::npos) << record;
  EXPECT_EQ(record.find("2.0.2"), std::string::npos) << "the refused package was never started\n" << record;
  // Searched with its quotes, so that "/i" must be an argument of its own and is not found inside
  // a longer one or a path.
  for (const char* arg : {"/i", "/passive", "/promptrestart", "AUTOLAUNCHAPP=True"})
    EXPECT_NE(record.find(std::string("\"") + arg + "\""), std::string::npos) << arg << "\n" << record;
}

}  // namespace
}  // namespace tillora::window_test
