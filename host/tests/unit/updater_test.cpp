// The updater against a real HTTP server on 127.0.0.1, with packages zipped and signed here
// (minisign keys made at test time) and a fake installer launcher that records what would start.
#include "update/updater.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sodium.h>
#include <zip.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "minisign_fixture.h"
#include "update/fetch.h"
#include "update/minisign.h"
#include "update/package.h"

namespace fs = std::filesystem;
using namespace tillora;
using nlohmann::json;
using testing_support::base64;
using testing_support::MinisignKeys;
using testing_support::read_whole;

namespace {

// Builds a zip wholly in memory with libzip and returns its bytes, for tests to sign, serve or
// unpack. A name ending in '/' becomes a folder entry and its data is ignored; when a name
// repeats, the last data wins. `entries` must stay alive and unchanged until the archive is
// closed, since libzip is handed pointers into it rather than copies.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  // The archive takes over the buffer source and releases it on close. This extra reference keeps
  // the finished bytes readable afterwards and is given back by zip_source_free below.
  zip_source_keep(buffer);
  for (const auto& [name, data] : entries) {
    if (name.ends_with('/')) {
      zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // Read when the archive is closed, while `entries` still holds them.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    // On success the archive owns `source`, so it is not freed here.
    zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  }
  // Closing is the step that reads the entry data, compresses it and writes the archive into
  // `buffer`. Before it there is nothing to read back.
  zip_close(archive);
  zip_source_open(buffer);
  // The length is found by seeking to the end and asking for the position. The seek back to the
  // start is needed, or the read below would begin at the end and yield no bytes.
  zip_source_seek(buffer, 0, SEEK_END);
  const auto size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  std::string bytes(static_cast<size_t>(size), '\0');
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

// What is kept of one request. A header the client did not send is stored as an empty string.
struct Seen {
  std::string path, accept, user_agent;
};

// A loopback server whose answers each test sets; it records every request it gets.
class UpdateServer {
 public:
  // Binding to any free port lets test runs on one machine go side by side. The port is known
  // before the loop starts, so url() can be used as soon as the constructor returns.
  UpdateServer() : port_(server_.bind_to_any_port("127.0.0.1")) {
    // One catch-all route takes each GET, and the real choice is an exact lookup of the path in
    // `handlers_`. Tests can thus add or replace answers while the server is running, without
    // touching httplib's own routes.
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::function<void(const httplib::Request&, httplib::Response&)> handler;
      {
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so requests that end in 404 are counted in seen() as well.
        seen_.push_back({req.path, req.get_header_value("Accept"), req.get_header_value("User-Agent")});
        auto it = handlers_.find(req.path);
        // The handler is copied out under the lock and called after it is released. A handler may
        // therefore take its time or call on() and seen() itself without a deadlock.
        if (it != handlers_.end()) handler = it->second;
      }
      if (handler) {
        handler(req, res);
      } else {
        res.status = 404;
      }
    });
    // Started in the constructor body, when the mutex, the map and the list already exist for the
    // handler to use.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Stopping a server whose loop has not begun yet would leave the loop running for ever.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~UpdateServer() {
    // stop() makes the listening loop return, and join() then waits for it. Both must happen
    // before the members go, because destroying a thread that is still joinable ends the program.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Sets the answer for one path and replaces an earlier one. Tests use this to let the same
  // address fail first and succeed later.
  void on(const std::string& path, std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
  }
  void serve(const std::string& path, int status, const std::string& body, const std::string& type) {
    // Captures by value, because the handler outlives the arguments that the references point to.
    on(path, [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      // An empty 204 answer gets neither body nor content type. With another status even an empty
      // body is set, so that its type header is sent.
      if (!body.empty() || status != 204) res.set_content(body, type);
    });
  }
  // Returns a copy made under the lock, so a test can walk through it while further requests
  // arrive.
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  httplib::Server server_;
  int port_;
  std::thread thread_;
  // Guards `handlers_` and `seen_`, which the test thread and the server's threads both use.
  std::mutex mutex_;
  std::map<std::string, std::function<void(const httplib::Request&, httplib::Response&)>> handlers_;
  std::vector<Seen> seen_;
};

// Stands in for the system's launcher: it starts nothing, notes each command, and answers as the
// test has set its public fields. run() covers commands whose exit code matters, start() the
// launch of the installer itself.
class FakeLauncher : public InstallerLauncher {
 public:
  Result<int> run(const LaunchCommand& command) override {
    std::lock_guard lock(mutex);
    ran.push_back(command);
    // A /QUERY command asks whether the scheduled task exists: exit code 0 means yes, 1 means no.
    // Other commands get `task_run_code`, which is 0 unless a test changes it.
    if (!command.args.empty() && command.args[0] == "/QUERY") return task_exists ? 0 : 1;
    return task_run_code;
  }
  Result<void> start(const LaunchCommand& command) override {
    std::lock_guard lock(mutex);
    // Noted before the failure is decided, so `started` also counts attempts that were refused
    // through `start_error`.
    started.push_back(command);
    if (start_error) return fail(*start_error);
    // What would start must be on disk when it starts.
    started_contents.push_back(read_whole(installer_path(command)));
    return {};
  }
  // Finds the installer's path in a command. For msiexec it is the second argument, which carries
  // its own quotes: "\"/tmp/x/a.msi\"" loses its first and last character and gives /tmp/x/a.msi.
  // For a setup program the path is the program itself.
  static fs::path installer_path(const LaunchCommand& command) {
    if (command.program.ends_with("msiexec.exe")) {
      std::string quoted = command.args.at(1);
      return quoted.substr(1, quoted.size() - 2);
    }
    return command.program;
  }

  std::mutex mutex;
  bool task_exists = false;
  int task_run_code = 0;
  // While set, each start() fails with this text. It stays in force until a test clears it.
  std::optional<std::string> start_error;
  std::vector<LaunchCommand> ran, started;
  // File contents read at the moment of a successful start. Failed starts add nothing, so this
  // list can be shorter than `started`.
  std::vector<std::string> started_contents;
};

// Gives each test its own server, temporary folder and fake launcher, and builds updaters whose
// exits and status reports are collected instead of acted on. The usual path is
// serve_manifest(manifest_for(...)), then updater(), check_now() and install_now(), followed by a
// look at the launcher, `exit_codes_` and status_names().
class UpdaterTest : public ::testing::Test {
 protected:
  // The signing keys are made once and shared by the whole suite. Tests only sign with them, so
  // sharing does not tie one test to another.
  static void SetUpTestSuite() { keys_ = new MinisignKeys(); }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
    // mkdtemp replaces the X's in `pattern` in place, which is why it gets the writable data() and
    // why `pattern` is the real path afterwards. A fatal failure here keeps the test body from
    // running.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    temp_ = pattern;
    launcher_ = std::make_shared<FakeLauncher>();
  }
  void TearDown() override {
    // The updater must go first. Its callbacks use `exit_codes_`, `status_mutex_` and `statuses_`,
    // which are declared after `updater_` and would be destroyed before it if this were left to
    // the destructor.
    updater_.reset();
    fs::remove_all(temp_);
  }

  // Settings that point at the test's own server, key 0 and folder. Everything else keeps its
  // default, including the installed version, which the tests expect to be 2.0.1.
  UpdaterSettings settings() {
    UpdaterSettings s;
    s.endpoint = server_.url("/tillora/clients/windows/update.json");
    s.public_key = keys_->public_key_file_text(0);
    s.temp_root = temp_;
    return s;
  }

  // Builds a new updater and drops the previous one, so a reference from an earlier call dangles
  // after the next. The launcher is passed as it is now: a test that wants another one must
  // replace `launcher_` before calling this.
  Updater& updater(UpdaterSettings s) {
    updater_ = std::make_unique<Updater>(
        std::move(s), launcher_, [this](int code) { exit_codes_.push_back(code); },
        [this](const UpdateStatusReport& r) {
          std::lock_guard lock(status_mutex_);
          statuses_.push_back(r.to_json());
        });
    return *updater_;
  }
  Updater& updater() { return updater(settings()); }

  // The status words in the order they were reported. The lock is needed because reports may come
  // from a thread other than the test's.
  std::vector<std::string> status_names() {
    std::lock_guard lock(status_mutex_);
    std::vector<std::string> names;
    names.reserve(statuses_.size());
    for (const auto& s : statuses_) names.push_back(s["status"]);
    return names;
  }

  void serve_manifest(const json& manifest) {
    server_.serve("/tillora/clients/windows/update.json", 200, manifest.dump(), "application/json");
  }

  // A manifest for version `version` whose package lies at `package_path`, signed with `key`.
  json manifest_for(const std::string& version, const std::string& package, const std::string& package_path,
                    int key = 0, bool legacy = false, bool elevated = false) {
    // Serves the package as a side effect of making its manifest. Using the same path again
    // replaces the earlier package, so the served bytes and the signature in the newest manifest
    // belong together.
    server_.serve(package_path, 200, package, "application/zip");
    return json{{"version", version},
                {"notes", "Faster receipts"},
                {"pub_date", "2026-03-01T09:30:00Z"},
                {"platforms",
                 {{"windows-x86_64",
                   {{"url", server_.url(package_path)},
                    {"signature", base64(keys_->sign(key, package, legacy))},
                    {"with_elevated_task", elevated}}}}}};
  }

  // Picks the updater's unpack folders by their name prefix, since `temp_` may hold other things
  // too, such as the tillora.msi moved there for the scheduled task.
  std::vector<fs::path> unpack_folders() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(temp_)) {
      if (entry.path().filename().string().starts_with("tillora-update-")) out.push_back(entry.path());
    }
    return out;
  }

  static MinisignKeys* keys_;
  UpdateServer server_;
  fs::path temp_;
  std::shared_ptr<FakeLauncher> launcher_;
  std::unique_ptr<Updater> updater_;
  std::vector<int> exit_codes_;
  std::mutex status_mutex_;
  std::vector<json> statuses_;
};

MinisignKeys* UpdaterTest::keys_ = nullptr;

// Versions are compared as semantic versions against the installed 2.0.1. A pre-release ranks
// below its release, so 2.0.1-rc.1 is older while 2.0.2-beta.1 is newer; build metadata does not
// make 2.0.1+build.9 newer; and numbers count as numbers, so 10.0.0 is above 2.0.1.
TEST_F(UpdaterTest, OnlyAHigherVersionThanTheInstalledOneIsOffered) {
  struct Case {
    const char* version;
    bool newer;
  };
  const Case cases[] = {{"2.0.1", false},       {"2.0.2", true},  {"2.1.0", true},        {"3.0.0", true},
                        {"2.0.1-rc.1", false},  {"2.0.0", false}, {"2.0.1+build.9", false}, {"1.9.99", false},
                        {"2.0.2-beta.1", true}, {"10.0.0", true}};
  auto& u = updater();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // A check neither fetches the package nor examines the signature, so placeholders do for both.
    serve_manifest(json{{"version", c.version}, {"url", server_.url("/p.zip")}, {"signature", "sig"}});
    auto answer = u.check_now();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->should_update, c.newer);
    if (!c.newer) {
      // Without an offer the answer holds the one flag and no "manifest" key at all.
      EXPECT_EQ(answer->to_json(), json({{"shouldUpdate", false}}));
    }
  }
  // One report for each of the five versions that are not newer. The five newer ones add none.
  EXPECT_EQ(status_names(), (std::vector<std::string>{"UPTODATE", "UPTODATE", "UPTODATE", "UPTODATE", "UPTODATE"}));
}

TEST_F(UpdaterTest, ANewerReleaseIsAnsweredAsTheOfferAndKeptPending) {
  serve_manifest(manifest_for("2.0.2", make_zip({{"a.msi", "x"}}), "/pkg/2.0.2.zip"));
  auto& u = updater();
  auto answer = u.check_now();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The answer renames the release's fields: "pub_date" becomes "date" and "notes" becomes "body".
  // The package address and signature are left out and are found only in the pending offer.
  EXPECT_EQ(answer->to_json(), json({{"shouldUpdate", true},
                                     {"manifest",
                                      {{"version", "2.0.2"}, {"date", "2026-03-01T09:30:00Z"}, {"body", "Faster receipts"}}}}));
  ASSERT_TRUE(u.pending().has_value());
  EXPECT_EQ(u.pending()->release.url, server_.url("/pkg/2.0.2.zip"));
  EXPECT_TRUE(status_names().empty());  // a newer release is the answer itself, not a status

  auto seen = server_.seen();
  // Exactly one request: checking reads the manifest and leaves the package alone until an install
  // is asked for.
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0].accept, "application/json");
  EXPECT_EQ(seen[0].user_agent, "tillora-updater/2.0.1");

  // Without notes and date; the version may come under "name"; top-level url and signature.
  serve_manifest(json{{"name", "2.1.0"}, {"url", server_.url("/pkg/2.1.0.zip")}, {"signature", "c2ln"}});
  answer = u.check_now();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // A missing date is answered as null but missing notes as an empty string, so "body" can be read
  // as text in either case.
  EXPECT_EQ(answer->to_json()["manifest"], json({{"version", "2.1.0"}, {"date", nullptr}, {"body", ""}}));
  // The pending offer is replaced as a whole.
  EXPECT_EQ(u.pending()->release.url, server_.url("/pkg/2.1.0.zip"));
  EXPECT_EQ(u.pending()->release.signature, "c2ln");
  EXPECT_FALSE(u.pending()->release.pub_date.has_value());

  // A later check that finds nothing newer leaves the offer in place.
  server_.serve("/tillora/clients/windows/update.json", 204, "", "");
  answer = u.check_now();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_FALSE(answer->should_update);
  EXPECT_EQ(u.pending()->release.version, "2.1.0");
}

// Each broken manifest must give its exact text twice, as the returned error and in the ERROR
// status, and must leave no offer pending.
TEST_F(UpdaterTest, FailedChecksAnswerTheReadersText) {
  const std::string fetch_failed = "Could not fetch a valid release JSON from the remote";
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  const std::string url = server_.url("/p.zip");
  // The first four share one general text: a status of 404 or 500, a body that is not JSON, and
  // JSON that is not an object. The others are readable manifests with one fault each. The date
  // 2026-02-30 has the right form but names no real day, so the calendar is checked as well as the
  // pattern.
  const Case cases[] = {
      {404, "not here", fetch_failed},
      {500, "{}", fetch_failed},
      {200, "<html>not json</html>", fetch_failed},
      {200, json::array({1}).dump(), fetch_failed},
      {200, json{{"version", "2.0.2"}, {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", "s"}}}}}}.dump(),
       "the platform `windows-x86_64` was not found on the response `platforms` object"},
      {200, json{{"version", "2.0.2"}, {"platforms", {{"windows-x86_64", {{"signature", "s"}}}}}}.dump(),
       "the `url` field was not set on the updater response"},
      {200, json{{"version", "2.0.2"}, {"platforms", {{"windows-x86_64", {{"url", url}}}}}}.dump(),
       "the `signature` field was not set on the updater response"},
      {200, json{{"version", "2.0.2"}, {"signature", "s"}}.dump(), "the `url` field was not set on the updater response"},
      {200, json{{"version", "2.0.2"}, {"url", url}}.dump(), "the `signature` field was not set on the updater response"},
      {200, json{{"version", "2.0.2"}, {"pub_date", "yesterday"}, {"url", url}, {"signature", "s"}}.dump(),
       "invalid value for `pub_date`: yesterday"},
      {200, json{{"version", "2.0.2"}, {"pub_date", "2026-02-30T10:00:00Z"}, {"url", url}, {"signature", "s"}}.dump(),
       "invalid value for `pub_date`: 2026-02-30T10:00:00Z"},
      {200, json{{"version", "v2.0.2"}, {"url", url}, {"signature", "s"}}.dump(),
       "Unable to extract the new version: invalid character in major version number `v2`"},
  };
  auto& u = updater();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server_.serve("/tillora/clients/windows/update.json", c.status, c.body, "application/json");
    auto answer = u.check_now();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.error);
    // Held only to the end of this round, so the next check can report its status.
    std::lock_guard lock(status_mutex_);
    EXPECT_EQ(statuses_.back(), json({{"status", "ERROR"}, {"error", c.error}}));
  }
  EXPECT_FALSE(u.pending().has_value());
}

// Forms of a timestamp that must pass: a fraction with an offset, lower-case t and z on a leap day
// with second 60, and a space in place of the T with a negative half-hour offset.
TEST_F(UpdaterTest, AcceptedPublicationTimes) {
  auto& u = updater();
  for (const char* date : {"2026-03-01T09:30:00Z", "2026-03-01T09:30:00.123+02:00", "2024-02-29t23:59:60z",
                           "2026-03-01 09:30:00-05:30"}) {
    serve_manifest(json{{"version", "2.0.2"}, {"pub_date", date}, {"url", "https://x/p.zip"}, {"signature", "s"}});
    auto answer = u.check_now();
    ASSERT_TRUE(answer.has_value()) << date << ": " << answer.error();
    // The date comes back exactly as written, not turned into UTC or another form.
    EXPECT_EQ(answer->manifest->date, date);
  }
}

TEST_F(UpdaterTest, NoContentIsUpToDateAndAnUnreachableEndpointFails) {
  server_.serve("/tillora/clients/windows/update.json", 204, "", "");
  auto& u = updater();
  auto answer = u.check_now();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_FALSE(answer->should_update);
  EXPECT_EQ(status_names(), std::vector<std::string>{"UPTODATE"});

  auto s = settings();
  s.endpoint = "http://127.0.0.1:1/update.json";  // nothing listens there
  // This replaces the updater that `u` refers to, so `u` must not be used from here on.
  auto failed = updater(s).check_now();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Could not fetch a valid release JSON from the remote");
}

TEST_F(UpdaterTest, UpdateAddressesMustUseHttpsUnlessOnLoopback) {
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {{"https://storage.example.com/b/clients/windows/update.json", true},
                        {"http://127.0.0.1:8787/x", true},
                        {"http://localhost:8787/x", true},
                        {"http://[::1]:8787/x", true},
                        {"http://storage.example.com/x", false},
                        {"http://127.0.0.1.evil.net/x", false},
                        {"ftp://storage.example.com/x", false},
                        {"file:///tmp/update.json", false},
                        {"", false}};
  for (const auto& c : cases) EXPECT_EQ(update::is_acceptable_update_url(c.url), c.ok) << c.url;

  auto s = settings();
  s.endpoint = "http://storage.example.com/tillora/clients/windows/update.json";
  // A bad endpoint does not stop the updater from being built. It shows up as the error of the
  // check, with the address in the text.
  auto answer = updater(s).check_now();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "The update endpoint must use https: " + s.endpoint);
}

// Two checks are queued before either answer is awaited. The first callback must get 2.0.2 and the
// second 2.2.0, which holds only if the requests reach the server in the order of the calls.
TEST_F(UpdaterTest, TwoWaitingChecksAreEachSettledByTheirOwnAnswer) {
  std::atomic<int> count{0};
  server_.on("/tillora/clients/windows/update.json", [&](const httplib::Request&, httplib::Response& res) {
    // Numbers the requests as they arrive: the first is offered 2.0.2, the later one 2.2.0, each
    // with its own package address. The counter is atomic because handlers run on the server's
    // threads.
    const int n = ++count;
    res.set_content(json{{"version", n == 1 ? "2.0.2" : "2.2.0"}, {"url", server_.url("/p" + std::to_string(n))},
                         {"signature", "s"}}
                        .dump(),
                    "application/json");
  });
  auto& u = updater();
  std::promise<Result<UpdateCheckAnswer>> first, second;
  u.check([&](Result<UpdateCheckAnswer> a) { first.set_value(std::move(a)); });
  u.check([&](Result<UpdateCheckAnswer> a) { second.set_value(std::move(a)); });
  // Waiting on both futures also keeps the promises alive until the callbacks, which hold
  // references to them, have delivered their results.
  auto a = first.get_future().get();
  auto b = second.get_future().get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->manifest->version, "2.0.2");
  EXPECT_EQ(b->manifest->version, "2.2.0");
  // Both checks found an offer, and the one that finished last is the one kept.
  EXPECT_EQ(u.pending()->release.url, server_.url("/p2"));
}

// The full path from check to exit, run once for each of the two signature kinds. What an earlier
// round collected is cleared first, so the exact counts below hold in both rounds.
TEST_F(UpdaterTest, AWellSignedPackageStartsMsiexecPassivelyAndEndsTheProcess) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    // Must come before updater(s) below, which hands over the launcher current at that time.
    launcher_ = std::make_shared<FakeLauncher>();
    exit_codes_.clear();
    {
      std::lock_guard lock(status_mutex_);
      statuses_.clear();
    }
    // Random, so the archive stays large enough to arrive in several chunks.
    std::string msi(300000, '\0');
    randombytes_buf(msi.data(), msi.size());
    // The folder entry and the readme come first and must be passed over. The .msi is the one to
    // be taken, although a setup program is in the package too.
    const std::string package = make_zip({{"docs/", ""}, {"docs/readme.txt", "read me"},
                                          {"bundle/msi/Tillora_2.0.2_x64_en-US.msi", msi}, {"setup.exe", "MZ"}});
    serve_manifest(manifest_for("2.0.2", package, "/pkg/a.zip", 0, legacy));
    auto s = settings();
    s.system_root = "C:\\Windows";
    auto& u = updater(s);
    ASSERT_TRUE(u.check_now().has_value());

    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    int chunks = 0;
    // The first argument is the size of this chunk, not a running total, so the chunks must add up
    // to the package's size. The second is the full length, which is known here because the server
    // states it.
    auto installed = u.install_now([&](std::uint64_t chunk, std::optional<std::uint64_t> length) {
      received += chunk;
      total = length;
      ++chunks;
    });
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(status_names(), (std::vector<std::string>{"PENDING", "DOWNLOADED", "DONE"}));
    EXPECT_EQ(received, package.size());
    EXPECT_EQ(total, package.size());
    EXPECT_GT(chunks, 1);
    // The exit callback comes exactly once, with code 0.
    EXPECT_EQ(exit_codes_, std::vector<int>{0});
    EXPECT_EQ(server_.seen().back().accept, "application/octet-stream");
    EXPECT_EQ(server_.seen().back().user_agent, "tillora-updater/2.0.1");

    ASSERT_EQ(launcher_->started.size(), 1U);
    // The manifest did not ask for the scheduled task, so not even the query for it is run.
    EXPECT_TRUE(launcher_->ran.empty());
    const auto& command = launcher_->started[0];
    auto folders = unpack_folders();
    // After a successful start the folder stays, because the command just started points at the
    // installer inside it.
    ASSERT_EQ(folders.size(), 1U);
    // The entry's own folders, bundle/msi/, are dropped and only its last name part is used.
    const fs::path msi_path = folders[0] / "Tillora_2.0.2_x64_en-US.msi";
    EXPECT_EQ(command.program, "C:\\Windows\\System32\\msiexec.exe");
    // The quotes around the path are part of the argument text itself, which is what
    // FakeLauncher::installer_path strips again.
    EXPECT_EQ(command.args, (std::vector<std::string>{"/i", "\"" + msi_path.string() + "\"", "/passive",
                                                      "/promptrestart", "AUTOLAUNCHAPP=True"}));
    EXPECT_TRUE(command.open_verb);
    EXPECT_EQ(launcher_->started_contents, std::vector<std::string>{msi});
    // Only the chosen entry is unpacked, into a folder no one else may enter.
    EXPECT_EQ(std::distance(fs::directory_iterator(folders[0]), fs::directory_iterator()), 1);
    struct stat info;
    ASSERT_EQ(stat(folders[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    // Removed so that the second round finds exactly one folder again.
    fs::remove_all(folders[0]);
  }
}

TEST_F(UpdaterTest, TheSkipUacTaskIsUsedWhenTheReleaseAsksAndTheTaskExists) {
  const std::string package = make_zip({{"Tillora.msi", "MSI"}});
  serve_manifest(manifest_for("2.0.2", package, "/pkg/a.zip", 0, false, /*elevated=*/true));
  launcher_->task_exists = true;
  auto& u = updater();
  ASSERT_TRUE(u.check_now().has_value());
  auto installed = u.install_now();
  ASSERT_TRUE(installed.has_value()) << installed.error();
  // The query comes first and the run follows only because it answered 0. Both name the same task.
  EXPECT_EQ(launcher_->ran, (std::vector<LaunchCommand>{
                                {"schtasks", {"/QUERY", "/TN", "Update tillora - Skip UAC"}, false},
                                {"schtasks", {"/RUN", "/TN", "Update tillora - Skip UAC"}, false}}));
  EXPECT_TRUE(launcher_->started.empty());
  EXPECT_EQ(read_whole(temp_ / "tillora.msi"), "MSI");  // moved to where the task expects it
  EXPECT_EQ(exit_codes_, std::vector<int>{0});

  // Without the task the installer is started the ordinary way.
  launcher_->task_exists = false;
  launcher_->ran.clear();
  // Installs again without a new check: a successful install leaves the offer pending.
  ASSERT_TRUE(u.install_now().has_value());
  // Just the query this time, as its exit code 1 rules out running the task.
  ASSERT_EQ(launcher_->ran.size(), 1U);
  ASSERT_EQ(launcher_->started.size(), 1U);
  EXPECT_EQ(launcher_->started[0].program, "msiexec.exe");  // no system root known
}

TEST_F(UpdaterTest, ASetupProgramGetsThePassiveArguments) {
  // The text file stands first in the zip, so the installer has to be chosen by its extension and
  // not by its position.
  serve_manifest(manifest_for("2.0.2", make_zip({{"notes.txt", "n"}, {"Tillora_2.0.2_x64-setup.exe", "MZ"}}),
                              "/pkg/a.zip"));
  auto& u = updater();
  ASSERT_TRUE(u.check_now().has_value());
  ASSERT_TRUE(u.install_now().has_value());
  ASSERT_EQ(launcher_->started.size(), 1U);
  EXPECT_TRUE(launcher_->started[0].program.ends_with("/Tillora_2.0.2_x64-setup.exe"));
  EXPECT_EQ(launcher_->started[0].args, (std::vector<std::string>{"/P", "/R", "/NS"}));
  EXPECT_EQ(launcher_->started_contents, std::vector<std::string>{"MZ"});
}

// The package is signed with key 1 while the updater holds key 0. The status order shows that the
// signature is checked after the whole download; the refusal must start nothing, leave no folder
// and not end the process.
TEST_F(UpdaterTest, AnotherKeysSignatureInstallsNothingAndKeepsTheOffer) {
  serve_manifest(manifest_for("2.0.2", make_zip({{"a.msi", "MSI"}}), "/pkg/a.zip", /*key=*/1));
  auto& u = updater();
  ASSERT_TRUE(u.check_now().has_value());
  auto installed = u.install_now();
  ASSERT_FALSE(installed.has_value());
  EXPECT_TRUE(installed.error().starts_with("The package was signed with another key: key ID ")) << installed.error();
  EXPECT_EQ(status_names(), (std::vector<std::string>{"PENDING", "DOWNLOADED", "ERROR"}));
  EXPECT_TRUE(launcher_->started.empty());
  EXPECT_TRUE(exit_codes_.empty());
  EXPECT_TRUE(unpack_folders().empty());
  EXPECT_EQ(u.pending()->release.version, "2.0.2");
}

// A failed download must not use up the offer. The second install runs without a new check and
// succeeds once the server serves the package again.
TEST_F(UpdaterTest, ASecondInstallAfterAFailureTriesTheSameOfferAgain) {
  const std::string package = make_zip({{"a.msi", "MSI"}});
  serve_manifest(manifest_for("2.0.2", package, "/pkg/a.zip"));
  auto& u = updater();
  ASSERT_TRUE(u.check_now().has_value());

  // Changes the package's answer only. The offer found above, with its signature, stays as it is.
  server_.serve("/pkg/a.zip", 500, "oops", "text/plain");
  std::promise<Result<void>> first;
  // The empty first argument means that no progress callback is given, which the install must cope
  // with.
  u.install({}, [&](Result<void> r) { first.set_value(std::move(r)); });
  auto failed = first.get_future().get();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Download request failed with status: 500 Internal Server Error");
  EXPECT_TRUE(exit_codes_.empty());

  server_.serve("/pkg/a.zip", 200, package, "application/zip");
  std::promise<Result<void>> second;
  u.install({}, [&](Result<void> r) { second.set_value(std::move(r)); });
  auto done = second.get_future().get();
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(launcher_->started.size(), 1U);
  EXPECT_EQ(exit_codes_, std::vector<int>{0});
  int package_requests = 0;
  for (const auto& s : server_.seen()) package_requests += s.path == "/pkg/a.zip";
  // One request per install: a 500 is not retried by itself, and the second install downloads
  // afresh.
  EXPECT_EQ(package_requests, 2);
  EXPECT_EQ(status_names(), (std::vector<std::string>{"PENDING", "ERROR", "PENDING", "DOWNLOADED", "DONE"}));
}

// Takes one updater through failures at successive stages: no offer, nothing to install in the
// package, a file that is no zip, an installer that will not start, and a server that cannot be
// reached.
TEST_F(UpdaterTest, InstallFailuresReportErrorAndLeaveNothingBehind) {
  auto& u = updater();
  // No offer: the request is answered, not left waiting.
  std::promise<Result<void>> none;
  u.install({}, [&](Result<void> r) { none.set_value(std::move(r)); });
  auto answer = none.get_future().get();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "No update available to install");
  EXPECT_EQ(status_names(), std::vector<std::string>{"ERROR"});

  struct Case {
    std::string package;
    std::string error_start;
  };
  // Tillora.msi.sig contains ".msi" but does not end in it, so it is no installer. Both packages
  // are signed correctly by manifest_for, so the failure comes from their content and not from the
  // signature.
  const Case cases[] = {
      {make_zip({{"readme.txt", "r"}, {"Tillora.msi.sig", "s"}}), "The update package holds no .msi or .exe file"},
      {"not a zip archive", "Unable to open the update package: "},
  };
  for (const auto& c : cases) {
    serve_manifest(manifest_for("2.0.2", c.package, "/pkg/a.zip"));
    ASSERT_TRUE(u.check_now().has_value());
    auto failed = u.install_now();
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with(c.error_start)) << failed.error();
  }
  // The installer cannot start: the system's error, and the unpacked folder is removed.
  serve_manifest(manifest_for("2.0.2", make_zip({{"a.msi", "MSI"}}), "/pkg/a.zip"));
  ASSERT_TRUE(u.check_now().has_value());
  launcher_->start_error = "The system cannot find the file specified. (os error 2)";
  auto failed = u.install_now();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "The system cannot find the file specified. (os error 2)");
  EXPECT_TRUE(unpack_folders().empty());
  EXPECT_TRUE(exit_codes_.empty());

  // An unreachable package.
  serve_manifest(json{{"version", "2.0.3"}, {"url", "http://127.0.0.1:1/p.zip"}, {"signature", "s"}});
  ASSERT_TRUE(u.check_now().has_value());
  failed = u.install_now();
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("Network error: ")) << failed.error();

  // A build without a usable key installs nothing.
  auto s = settings();
  s.public_key = "";
  serve_manifest(manifest_for("2.0.2", make_zip({{"a.msi", "MSI"}}), "/pkg/a.zip"));
  // Destroys the updater that `u` refers to, so only `keyless` may be used from here on.
  auto& keyless = updater(s);
  ASSERT_TRUE(keyless.check_now().has_value());
  failed = keyless.install_now();
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Invalid public key: no key is configured");
  EXPECT_EQ(launcher_->started.size(), 1U);  // only the earlier, failed start
}

// Calls the unpacker directly with hostile entry names. Only the last part of a name is used:
// "../../../../escape.msi" becomes escape.msi inside a fresh folder below the given root.
TEST_F(UpdaterTest, ArchiveNamesNeverChooseWhereTheInstallerIsWritten) {
  const std::string package = make_zip({{"../../../../escape.msi", "MSI"}});
  auto unpacked = update::unpack_installer(package, temp_ / "unpack");
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error();
  EXPECT_EQ(unpacked->file, unpacked->folder / "escape.msi");
  EXPECT_EQ(unpacked->folder.parent_path(), temp_ / "unpack");
  EXPECT_TRUE(unpacked->is_msi);
  EXPECT_EQ(read_whole(unpacked->file), "MSI");
  EXPECT_FALSE(fs::exists(temp_.parent_path() / "escape.msi"));

  // Backslashes count as separators too, even where the system would take them as ordinary
  // characters of a file name.
  auto backslashes = update::unpack_installer(make_zip({{"..\\..\\win.exe", "MZ"}}), temp_ / "unpack");
  ASSERT_TRUE(backslashes.has_value()) << backslashes.error();
  EXPECT_EQ(backslashes->file, backslashes->folder / "win.exe");
  EXPECT_FALSE(backslashes->is_msi);
}

// A manifest of 200 KB nested 100,000 levels deep, a manifest over 1 MB, and foreign values that
// are long or deep: the check fails with a text, the error texts quote short cut excerpts only.
TEST_F(UpdaterTest, OverDeepOrOversizedManifestsFailAndErrorTextsQuoteShortExcerpts) {
  const std::string fetch_failed = "Could not fetch a valid release JSON from the remote";
  const std::string url = server_.url("/p.zip");
  auto& u = updater();
  // Serves `body` as the manifest and returns the error text. A manifest that is wrongly accepted
  // yields "no error", which then fails the comparison.
  const auto check = [&](const std::string& body) {
    server_.serve("/tillora/clients/windows/update.json", 200, body, "application/json");
    auto answer = u.check_now();
    return answer.has_value() ? std::string("no error") : answer.error();
  };
  // Repeats `open`, then a 1, then as many `close`: depth 2 with brackets gives [[1]]. At 100,000
  // levels that is 200,001 characters, well below the size limit, so it is the depth that must be
  // refused.
  const auto nested = [](const std::string& open, const std::string& close, std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
  };
  // The deep value sits where the reader would quote it.
  for (const std::string key : {"version", "platforms", "pub_date"}) {
    const std::string body = "{\"" + key + "\":" + nested("[", "]", 100'000) + R"(,"version":"2.0.2","url":")" + url +
                             R"(","signature":"s"})";
    EXPECT_EQ(check(body), fetch_failed) << key;
  }
  // The notes alone are 1,048,576 bytes, so the whole manifest goes past that figure by its other
  // fields.
  EXPECT_EQ(check(json{{"version", "2.0.2"}, {"notes", std::string(1024UL * 1024, 'n')}, {"url", url}, {"signature", "s"}}.dump()),
            fetch_failed);

  // Within the bounds, a foreign value is quoted only in part.
  const std::string deep_version = "{\"version\":" + nested("{\"a\":", "}", 60) + "}";
  // These values are long but stay within the size limit, so the manifest is read and the fault is
  // found in the field itself. That is where an error text could otherwise grow to hundreds of
  // kilobytes.
  const std::string long_date = json{{"version", "2.0.2"}, {"pub_date", std::string(500'000, '9')}, {"url", url},
                                     {"signature", "s"}}.dump();
  const std::string long_platforms = json{{"version", "2.0.2"}, {"platforms", std::vector<int>(100'000, 7)}}.dump();
  const std::string long_version = json{{"version", "2.0." + std::string(300'000, 'x')}, {"url", url}, {"signature", "s"}}.dump();
  // Each text must begin with the usual wording, stay under 200 characters and end in "...", which
  // shows that the value was cut.
  for (const auto& [body, start] : std::vector<std::pair<std::string, std::string>>{
           {deep_version, R"(Unable to extract the new version: {"a":{"a":)"},
           {long_date, "invalid value for `pub_date`: 9999"},
           {long_platforms, "invalid value for `platforms`: [7,7,7"},
           {long_version, "Unable to extract the new version: "}}) {
    const std::string error = check(body);
    EXPECT_TRUE(error.starts_with(start)) << error.substr(0, 200);
    EXPECT_LT(error.size(), 200U) << error.substr(0, 200);
    // Some texts put the quoted value in backticks, so a closing one may follow the dots.
    EXPECT_TRUE(error.ends_with("...") || error.ends_with("...`")) << error.substr(0, 200);
  }
}

// A signed package of a few KB whose installer unpacks to more than the limit: refused with a
// text, nothing left behind; as the archive declares it and as it turns out alike.
TEST_F(UpdaterTest, AnInstallerThatUnpacksBeyondTheLimitIsRefused) {
  // 65,536 equal bytes shrink to less than 4 KB, so the size of the download says little about the
  // size on disk.
  const std::string package = make_zip({{"Tillora.msi", std::string(64UL * 1024, 'M')}});
  ASSERT_LT(package.size(), 4096U);
  // The limit is 60 * 1024 = 61,440 bytes, below the 65,536 that the entry declares and holds.
  auto refused = update::unpack_installer(package, temp_ / "unpack", 60UL * 1024);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Unable to extract Tillora.msi: it unpacks to more than 61440 bytes");
  // Either the folder was not made at all or it was emptied again; both count as nothing left
  // behind.
  EXPECT_TRUE(!fs::exists(temp_ / "unpack") || fs::is_empty(temp_ / "unpack"));

  // An archive whose entry declares a small size but holds more: the written bytes count.
  std::string lying = package;
  // 1,000 is below the limit of 61,440, so a test of the declared size alone would let the entry
  // pass. The real 65,536 bytes must be noticed while unpacking.
  const std::uint32_t declared = 1000;
  // Finds each header by its four-byte signature and then steps past it. Both the central and the
  // local headers are changed so that the two places agree on the false size.
  for (std::size_t at = 0; (at = lying.find("PK\x01\x02", at)) != std::string::npos; at += 4)
    std::memcpy(lying.data() + at + 24, &declared, 4);  // central directory: uncompressed size
  for (std::size_t at = 0; (at = lying.find("PK\x03\x04", at)) != std::string::npos; at += 4)
    std::memcpy(lying.data() + at + 22, &declared, 4);  // local header: uncompressed size
  auto caught = update::unpack_installer(lying, temp_ / "unpack", 60UL * 1024);
  ASSERT_FALSE(caught.has_value());
  // Only the start of the text is fixed, as the refusal may come from the limit or from the
  // mismatch with the declared size.
  EXPECT_TRUE(caught.error().starts_with("Unable to extract Tillora.msi: ")) << caught.error();
  EXPECT_TRUE(!fs::exists(temp_ / "unpack") || fs::is_empty(temp_ / "unpack"));

  EXPECT_EQ(update::kMaxInstallerBytes, 1ULL << 30);
  // The same package unpacks under the default limit, which shows that the limit caused the first
  // refusal and not the package.
  auto fits = update::unpack_installer(package, temp_ / "unpack");
  ASSERT_TRUE(fits.has_value()) << fits.error();
  EXPECT_EQ(fs::file_size(fits->file), 64U * 1024);
}

TEST(RecordingInstallerLauncher, RecordsEachCommandAndFindsNoScheduledTask) {
  std::string pattern = (fs::temp_directory_path() / "launch-record-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  // The com.tillora.app folder does not exist yet, so the launcher has to create it before it can
  // write the record.
  const fs::path record = fs::path(pattern) / "com.tillora.app" / "update-launch.json";
  RecordingInstallerLauncher launcher(record);

  // Asks for the scheduled task on purpose. This launcher reports it as not available, so
  // launch_installer must fall back to msiexec, and the record shows both steps.
  InstallerLaunchRequest request{.package = "/tmp/x/Tillora.msi", .is_msi = true, .with_elevated_task = true,
                                 .executable_name = "tillora.exe", .elevated_task_package = "/tmp/tillora.msi",
                                 .mode = InstallMode::Passive, .extra_args = {}, .system_root = std::nullopt};
  ASSERT_TRUE(launch_installer(request, launcher).has_value());
  // The file is parsed as one JSON document after two commands, so a new command must extend the
  // list rather than append a second document.
  const auto recorded = json::parse(read_whole(record));
  EXPECT_EQ(recorded, json::parse(R"({"commands": [
    {"program": "schtasks", "args": ["/QUERY", "/TN", "Update tillora - Skip UAC"], "verb": "run", "outcome": "not available"},
    {"program": "msiexec.exe", "args": ["/i", "\"/tmp/x/Tillora.msi\"", "/passive", "/promptrestart", "AUTOLAUNCHAPP=True"],
     "verb": "open", "outcome": "started"}]})"));
  fs::remove_all(pattern);
}

TEST(InstallerCommands, ModesGiveTheirArguments) {
  EXPECT_EQ(msi_mode_args(InstallMode::BasicUi), std::vector<std::string>{"/qb+"});
  EXPECT_EQ(msi_mode_args(InstallMode::Quiet), std::vector<std::string>{"/quiet"});
  // A setup program gets no mode arguments at all for the basic interface, unlike msiexec with its
  // /qb+.
  EXPECT_EQ(setup_mode_args(InstallMode::BasicUi), std::vector<std::string>{});
  EXPECT_EQ(setup_mode_args(InstallMode::Quiet), (std::vector<std::string>{"/S", "/R", "/NS"}));
  // Extra arguments go after the mode switch and before /promptrestart, in the order given.
  EXPECT_EQ(msiexec_command("C:\\T\\a.msi", InstallMode::Passive, {"/l*v", "log.txt"}, "C:\\WINDOWS\\").args,
            (std::vector<std::string>{"/i", "\"C:\\T\\a.msi\"", "/passive", "/l*v", "log.txt", "/promptrestart",
                                      "AUTOLAUNCHAPP=True"}));
  // A system root that already ends in a backslash must not lead to a doubled one in the path.
  EXPECT_EQ(msiexec_program("C:\\WINDOWS\\"), "C:\\WINDOWS\\System32\\msiexec.exe");
  // The task name uses the program's name without ".exe" and keeps its case, so "Tillora.exe" and
  // "tillora.exe" give different names.
  EXPECT_EQ(skip_uac_task_name("Tillora.exe"), "Update Tillora - Skip UAC");
}

}  // namespace

namespace {

// Checks the built-in defaults rather than the test settings. The endpoint is checked by its
// ending and by the https-or-loopback rule, so its host can change without touching this test, and
// the key must at least parse.
TEST(DefaultUpdaterSettings, CarryTheDeploymentsKeyAndEndpoint) {
  const auto settings = default_updater_settings();
  EXPECT_EQ(settings.current_version, "2.0.1");
  EXPECT_EQ(settings.target, "windows-x86_64");
  EXPECT_EQ(settings.install_mode, InstallMode::Passive);
  EXPECT_TRUE(settings.installer_args.empty());
  EXPECT_TRUE(settings.endpoint.ends_with("/clients/windows/update.json")) << settings.endpoint;
  EXPECT_TRUE(update::is_acceptable_update_url(settings.endpoint)) << settings.endpoint;
  auto key = parse_minisign_public_key(settings.public_key);
  EXPECT_TRUE(key.has_value()) << key.error();
}

}  // namespace
