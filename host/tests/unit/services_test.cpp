// The page-side services without a display: a host of the test's own stands in for the shell,
// with a real application-data folder, real scopes and a record of what reached each page.
#include <glib.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_app_handle.h"
#include "loopback.h"
#include "services/page_services.h"
#include "services/service_host.h"
#include "util/json_text.h"
#include "util/os_error.h"

namespace tillora::services {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// On a refusal the value holds the error text, so tests read the same member for either outcome.
struct Answer {
  bool success = false;
  json value;
};

// Collects the one answer of a call; async services answer from a worker or the main context.
class AnswerBox : public AnswerSink {
 public:
  // Both ids are ignored because each call gets a box of its own. The lock is needed since a
  // worker thread may answer while the test thread is inside wait().
  void answer(std::uint32_t /*callback*/, std::uint32_t /*error*/, bool success, const json& value) override {
    std::lock_guard lock(mutex_);
    answer_ = Answer{success, value};
    ready_.notify_all();
  }

  // Runs the default main context (GIO completions) until the answer is there.
  Answer wait() {
    // The limit turns a lost answer into a test failure instead of an endless wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::unique_lock lock(mutex_);
    while (!answer_ && std::chrono::steady_clock::now() < deadline) {
      // A completion run by the main context may call answer() on this very thread. The mutex is
      // not recursive, so holding it here would deadlock.
      lock.unlock();
      // FALSE makes each iteration non-blocking; the loop runs what is ready and stops when
      // nothing is left.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      lock.lock();
      // A worker's answer ends this wait at once. The 5 ms limit is for completions that need the
      // main context, which does not run while this thread sleeps.
      ready_.wait_for(lock, std::chrono::milliseconds(5), [&] { return answer_.has_value(); });
    }
    // The failure is recorded without leaving the function, so the caller goes on with an
    // unsuccessful answer whose value is null.
    EXPECT_TRUE(answer_) << "no answer";
    return answer_.value_or(Answer{});
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<Answer> answer_;
};

// Thrown where the real host would end the process, so that process.exit can be tested and its
// code read from the answer. The text is a member because what() hands out a pointer into it.
struct ExitCalled : std::exception {
  explicit ExitCalled(int code) : text("exit " + std::to_string(code)) {}
  const char* what() const noexcept override { return text.c_str(); }
  std::string text;
};

// One call into a page, with the argument already parsed so that tests can look at its members.
struct PageCall {
  std::string window;
  std::uint32_t handler;
  json argument;
};

// An empty origin leaves the deployment's own back end in place, so only tests with a server of
// their own change the HTTP scope.
HostConfig config_with_backend(std::string origin) {
  HostConfig config;
  if (!origin.empty()) config.deployment.backend_origin = std::move(origin);
  return config;
}

// Supplies what the services ask of their host without any window. Calls into a page are recorded
// instead of run, and the configuration, folders and scopes are fixed when the host is built, so a
// test that needs others builds a new host.
class FakeHost : public ServiceHost {
 public:
  // `backend_origin`: an origin of the HTTP scope in place of the deployment's back end.
  explicit FakeHost(std::optional<fs::path> app_data, std::string backend_origin = {})
      : config_(config_with_backend(std::move(backend_origin))),
        app_data_(std::move(app_data)),
        scopes_(scopes_for(app_data_, config_.deployment)) {}

  const HostConfig& config() const override { return config_; }
  const std::optional<fs::path>& app_data_dir() const override { return app_data_; }
  // One folder serves as both the roaming and the local data folder, which is why the tests expect
  // the same text for the two.
  const std::optional<fs::path>& local_data_dir() const override { return app_data_; }
  const fs::path& executable() const override { return executable_; }
  // Null stands for having no scopes, and the services must then refuse access.
  const AccessScopes* scopes() const override { return scopes_ ? &*scopes_ : nullptr; }
  // json::parse throws on malformed text, so an argument that is not valid JSON cannot be recorded
  // unnoticed.
  void run_page_function(std::string_view window, std::uint32_t handler, const std::string& argument) override {
    page_calls.push_back({std::string(window), handler, json::parse(argument)});
  }
  EventListeners& listeners() override { return listeners_; }
  AppHandle& app() override { return app_; }
  ChildProcesses& children() override { return children_; }
  // The registry answers a throwing handler with the exception's text: "exit <code>".
  [[noreturn]] void exit_process(int code) override { throw ExitCalled(code); }

  // Kept in the order of the calls; tests index into it and clear it between steps.
  std::vector<PageCall> page_calls;

 private:
  // Members are initialised in the order of declaration, and the constructor computes scopes_ from
  // config_ and app_data_, so those two must stay above it.
  HostConfig config_;
  std::optional<fs::path> app_data_;
  // Left empty, and the folder test accordingly expects that the resource folder cannot be
  // resolved.
  fs::path executable_;
  std::optional<AccessScopes> scopes_;
  EventListeners listeners_;
  testing::FakeAppHandle app_;
  ChildProcesses children_;
};

// Gives each test a temporary folder, a host and a registry with the services installed. The
// call() helper sends one request the way the page would and waits for its answer, so tests read
// as plain calls even where the service is asynchronous.
class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "services-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The folder lies two levels below the root, so "../.." from it lands in root_, which the
    // tests of escaping paths rely on.
    app_data_ = root_ / "data/com.tillora.app";
    fs::create_directories(app_data_);
    // Held in an optional so that a test can replace the host with emplace while the registry
    // stays as it is.
    host_.emplace(app_data_);
    install_services(registry_);
  }
  void TearDown() override { fs::remove_all(root_); }

  Answer call(const std::string& name, const json& args, const std::string& window = "main") {
    // The box is shared with the reply, because a service may answer after run_service has
    // returned. The two numbers passed to the reply do not matter here, as AnswerBox ignores both
    // ids.
    auto box = std::make_shared<AnswerBox>();
    // As the page's call arrives: read from JSON text (a positive number reads as unsigned).
    run_service(registry_, *host_,
                ServiceCall{name, json::parse(args.dump()), window, std::make_shared<ServiceReply>(box, 1, 2)});
    return box->wait();
  }

  fs::path root_, app_data_;
  std::optional<FakeHost> host_;
  ServiceRegistry registry_;
};

// Each row sends one bad call and compares the whole refusal, because that text is what the page
// receives.
TEST_F(Services, RefusalsKeepTheirTexts) {
  struct Case {
    std::string name;
    json args;
    std::string text;
  };
  const json in_app_data = {{"path", "a.bin"}, {"base", "appData"}};
  // The arguments are taken by value, so in_app_data is the same for each row; update() adds the
  // extra members or replaces existing ones.
  auto with = [](json args, const json& more) {
    args.update(more);
    return args;
  };
  const std::string bytes = "invalid args `data` for fs.writeBytes: expected a list of bytes (0 to 255)";
  const std::string spawn_data = "invalid args `data` for shell.write: expected a string or a list of bytes";
  const std::string exit_code = "invalid args `code` for process.exit: expected a 32-bit integer";
  const std::string headers = "invalid args `headers` for http.fetch: expected an object of texts";
  // The rows with this address carry another bad argument, and the expected text names that
  // argument rather than the address.
  const std::string url = "http://127.0.0.1:9/apix/x";
  // Several rows sit just past a limit: byte 256 is one above 255, id 4294967296 is one above the
  // largest unsigned 32-bit number, and the exit codes 2147483648 and -2147483649 are one beyond
  // either end of a signed 32-bit one. The value 1.0 is refused because JSON reads it as a
  // floating-point number, whole or not.
  const Case cases[] = {
      {"fs.readText", json::object(), "invalid args `path` for fs.readText: missing required key path"},
      {"fs.readText", {{"path", 5}}, "invalid args `path` for fs.readText: expected a string"},
      {"fs.readText", {{"path", nullptr}}, "invalid args `path` for fs.readText: expected a string"},
      {"fs.exists", {{"path", "/x"}, {"base", 3}}, "invalid args `base` for fs.exists: expected a string"},
      {"fs.createDir", with(in_app_data, {{"recursive", "yes"}}),
       "invalid args `recursive` for fs.createDir: expected a boolean"},
      {"fs.writeText", in_app_data, "invalid args `contents` for fs.writeText: missing required key contents"},
      {"fs.writeBytes", in_app_data, bytes},
      {"fs.writeBytes", with(in_app_data, {{"data", "ab"}}), bytes},
      {"fs.writeBytes", with(in_app_data, {{"data", {1, 256}}}), bytes},
      {"fs.writeBytes", with(in_app_data, {{"data", {1, -1}}}), bytes},
      {"fs.writeBytes", with(in_app_data, {{"data", {1.5}}}), bytes},
      {"fs.readText", {{"path", (root_ / "elsewhere.txt").string()}},
       "forbidden path: " + (root_ / "elsewhere.txt").string() + ", the path is outside the allowed scope"},
      {"event.listen", {{"event", "a"}}, "invalid args `handler` for event.listen: missing required key handler"},
      {"event.listen", {{"event", "a"}, {"handler", -1}},
       "invalid args `handler` for event.listen: expected an unsigned 32-bit integer"},
      {"event.unlisten", {{"event", "a"}, {"id", 4294967296}},
       "invalid args `id` for event.unlisten: expected an unsigned 32-bit integer"},
      {"event.emit", {{"event", "a b"}},
       "invalid event name `a b`: only letters, digits, '-', '/', ':' and '_' are allowed"},
      {"event.emit", json::object(), "invalid args `event` for event.emit: missing required key event"},
      {"process.exit", {{"code", "1"}}, exit_code},
      {"process.exit", {{"code", 2147483648}}, exit_code},
      {"process.exit", {{"code", -2147483649}}, exit_code},
      {"process.exit", {{"code", 1.0}}, exit_code},
      // Read as a signed number it would wrap to -1.
      {"process.exit", {{"code", 18446744073709551615ULL}}, exit_code},
      {"http.fetch", {{"url", url}, {"method", 1}}, "invalid args `method` for http.fetch: expected a string"},
      {"http.fetch", {{"url", url}, {"headers", json::array()}}, headers},
      {"http.fetch", {{"url", url}, {"headers", {{"X-A", 1}}}}, headers},
      {"http.fetch", {{"url", url}, {"body", json::object()}}, "invalid args `body` for http.fetch: expected a string"},
      {"http.fetch", {{"url", "http://elsewhere.example/"}},
       "url not allowed on the configured scope: http://elsewhere.example/"},
      {"shell.run", json::object(), "invalid args `program` for shell.run: missing required key program"},
      {"shell.run", {{"program", "bash"}}, "Scoped command bash not found"},
      {"shell.spawn", {{"program", "powershell"}}, "invalid args `onEvent` for shell.spawn: missing required key onEvent"},
      {"shell.write", json::object(), "invalid args `pid` for shell.write: missing required key pid"},
      {"shell.write", {{"pid", 1}, {"data", "x"}}, "no running program with the id 1 was started by the page"},
      {"shell.open", {{"target", "file:///etc/passwd"}}, "the target \"file:///etc/passwd\" is not allowed to be opened"},
      {"fs.copyFile", json::object(), "fs.copyFile is not enabled"},
  };
  for (const auto& c : cases) {
    Answer answer = call(c.name, c.args);
    EXPECT_FALSE(answer.success) << c.name << " " << c.args;
    EXPECT_EQ(answer.value, c.text) << c.name << " " << c.args;
  }
  // Absent or null optional members read as their defaults.
  EXPECT_EQ(call("process.exit", {{"code", nullptr}}).value, "exit 0");
  EXPECT_EQ(call("process.exit", json::object()).value, "exit 0") << "the contract's default";
  // The lowest signed 32-bit number is itself accepted; the table above refuses the one below it.
  EXPECT_EQ(call("process.exit", {{"code", -2147483648LL}}).value, "exit -2147483648");
}

// The answer is held whole for the page, so an endless or huge one must end at the ceiling
// rather than grow the host until the time-out.
TEST_F(Services, FetchRefusesAnAnswerBeyondItsCeiling) {
  // Built from the constant, so the test follows a changed ceiling without an edit.
  const std::string limit = "the body is larger than the limit of " + std::to_string(kMaxFetchAnswerBytes) + " bytes";
  {
    testing::HttpServer server;
    // Set on the server's thread and polled on this one, hence atomic.
    std::atomic<bool> ended{false};
    server.server.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
      // A chunked answer announces no length, so here the ceiling can be noticed only by counting
      // the bytes as they arrive.
      res.set_chunked_content_provider(
          "application/octet-stream",
          [](std::size_t, httplib::DataSink& sink) {
            // One 64 KiB block is reused for each write. The result of write() is returned, so the
            // stream stops once the client has gone; otherwise it would never end.
            static const std::string block(64UL * 1024, 'x');
            return sink.write(block.data(), block.size());
          },
          [&](bool) { ended = true; });
    });
    server.start();
    // The fetch scope has to admit this server, so the host is rebuilt with the server's address,
    // which is taken after the start.
    host_.emplace(app_data_, server.url(""));
    const std::string url = server.url("/endless");
    Answer answer = call("http.fetch", {{"url", url}});
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.value, "error decoding response body for url (" + url + "): " + limit);
    // The host hung up: the server's stream ends rather than going on into a buffer.
    while (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A head announcing more than the ceiling is refused before any of the body is read.
  testing::StallingServer announcing("abc", kMaxFetchAnswerBytes + 1);
  // The second server has another address, so the scope must be built again for it.
  host_.emplace(app_data_, announcing.url(""));
  const std::string url = announcing.url("/big");
  Answer answer = call("http.fetch", {{"url", url}});
  EXPECT_FALSE(answer.success);
  // Only three bytes of body are ever sent, so the limit text can come only from the announced
  // length, which is one byte above the ceiling.
  EXPECT_EQ(answer.value, "error decoding response body for url (" + url + "): " + limit);
}

// Walks one file through create, write, read and list, then tries the ways out of the folder.
// Reading and writing have different scopes, so the same outside path can succeed for one and be
// refused for the other.
TEST_F(Services, FilesStayInsideTheApplicationDataFolder) {
  const json file = {{"path", "notes/today.txt"}, {"base", "appData"}};
  auto with = [](json args, const json& more) {
    args.update(more);
    return args;
  };
  EXPECT_TRUE(call("fs.createDir", {{"path", "notes"}, {"base", "appData"}}).success);
  Answer written = call("fs.writeText", with(file, {{"contents", "hello"}}));
  ASSERT_TRUE(written.success) << written.value;
  EXPECT_EQ(call("fs.readText", file).value, "hello");
  EXPECT_EQ(call("fs.exists", file).value, true);
  // In UTF-8 the byte C3 opens a two-byte sequence that 28 cannot continue. The bytes must
  // therefore come back unchanged through readBytes, while readText refuses them instead of
  // replacing anything.
  ASSERT_TRUE(call("fs.writeBytes", with(file, {{"data", {0xC3, 0x28}}})).success);
  EXPECT_EQ(call("fs.readBytes", file).value, json({0xC3, 0x28}));
  EXPECT_EQ(call("fs.readText", file).value, "stream did not contain valid UTF-8");
  EXPECT_EQ(call("fs.readDir", {{"path", "notes"}, {"base", "appData"}}).value,
            json::parse(R"([{"isDirectory":false,"isFile":true,"name":"today.txt"}])"));

  // Reading follows the wider scope (pictures anywhere); writing never leaves the folder.
  const fs::path picture = root_ / "pic.png";
  // The temporary stream is closed at the end of the statement, so the content is in the file
  // before the next call reads it.
  std::ofstream(picture) << "png";
  EXPECT_EQ(call("fs.readText", {{"path", picture.string()}}).value, "png");
  EXPECT_EQ(call("fs.writeText", {{"path", picture.string()}, {"contents", "x"}}).value,
            "forbidden path: " + picture.string() + ", the path is outside the allowed scope");
  // The path climbs from the data folder to root_/pic.png, a picture and so readable, although the
  // joined path starts inside the folder.
  EXPECT_EQ(call("fs.readText", {{"path", "../../pic.png"}, {"base", "appData"}}).success, true)
      << "the scope judges the resolved file";
  // The same climb is refused for writing, whose scope does not extend to files outside.
  EXPECT_FALSE(call("fs.writeText", {{"path", "../../x.txt"}, {"base", "appData"}, {"contents", "x"}}).success);

  // The picture patterns name files: a folder named like a picture is not listed.
  const fs::path album = root_ / "album.png";
  fs::create_directories(album);
  std::ofstream(album / "inside.txt") << "x";
  EXPECT_EQ(call("fs.readDir", {{"path", album.string()}}).value,
            "forbidden path: " + album.string() + ", the path is outside the allowed scope");
  // Nor is it a picture to test for, and a path that names a folder never reads as the file.
  for (const std::string& folder : {album.string(), picture.string() + "/.", picture.string() + "/"})
    EXPECT_EQ(call("fs.exists", {{"path", folder}}).value,
              "forbidden path: " + folder + ", the path is outside the allowed scope");
  // This path lies inside the scope, so the answer is a plain false and not a refusal; the
  // trailing "/." asks for a folder, and today.txt is a file.
  EXPECT_EQ(call("fs.exists", {{"path", "notes/today.txt/."}, {"base", "appData"}}).value, false);
  // The trailing slash must reach the system call. If the path were tidied first, the file would
  // be read and the mistake hidden.
  EXPECT_EQ(call("fs.readText", {{"path", "notes/today.txt/"}, {"base", "appData"}}).value,
            "Not a directory (os error 20)");
}

// Covers names that cannot be what the page meant: replaced surrogates and names or paths beyond
// the system's limits. They must fail with a clear text and leave no file behind.
TEST_F(Services, PathsThatNameNoFileThePageMeantAreRefused) {
  // As the bridge reads the page's text: a lone surrogate arrives as U+FFFD.
  const auto as_posted = [](std::string_view text) { return json::parse(util::with_lone_surrogates_replaced(text)); };
  const std::string too_long = "File name too long (os error 36)";
  // Each folder name is short, so this path breaks only the limit on the whole path; the row with
  // NAME_MAX + 1 letters breaks the limit on a single name.
  std::string deep;
  while (deep.size() < PATH_MAX) deep += "folder/";
  // The third row passes U+FFFD directly. Once the text has been read, it cannot be told from a
  // replaced lone surrogate, so it is refused with the same message.
  const struct {
    json args;
    std::string text;
  } cases[] = {
      {as_posted(R"({"path":"a\ud800.txt","base":"appData","contents":"x"})"), kLoneSurrogateInPathText},
      {as_posted(R"({"path":"\udc00","base":"appData","contents":"x"})"), kLoneSurrogateInPathText},
      {{{"path", "a\uFFFD.txt"}, {"base", "appData"}, {"contents", "x"}}, kLoneSurrogateInPathText},
      {{{"path", std::string(NAME_MAX + 1, 'a')}, {"base", "appData"}, {"contents", "x"}}, too_long},
      {{{"path", deep + "a.txt"}, {"base", "appData"}, {"contents", "x"}}, too_long},
  };
  for (const auto& c : cases) {
    // The same arguments go to a writing, a reading and a testing service, so fs.exists must
    // report the bad name too instead of answering false.
    for (const std::string service : {"fs.writeText", "fs.readText", "fs.exists"}) {
      Answer answer = call(service, c.args);
      EXPECT_FALSE(answer.success) << service << " " << c.args;
      EXPECT_EQ(answer.value, c.text) << service << " " << c.args;
    }
  }
  // Confirms that the refused writes did not first create a file or a folder under a shortened or
  // altered name.
  EXPECT_TRUE(fs::is_empty(app_data_)) << "nothing was written";
}

TEST_F(Services, WithoutTheApplicationDataFolderNothingIsReachable) {
  // Replaces the fixture's host with one that has no data folder.
  host_.emplace(std::nullopt);
  EXPECT_EQ(call("path.appDataDir", json::object()).value, "the application-data folder could not be resolved");
  // A png outside the folder would normally be within the reading scope, so this shows that the
  // picture rule does not apply either without the folder.
  EXPECT_EQ(call("fs.exists", {{"path", (root_ / "a.png").string()}}).value,
            "the application-data folder could not be resolved");
  // Network access is lost along with the file scopes, and the refusal is the ordinary text for an
  // address outside the scope.
  EXPECT_EQ(call("http.fetch", {{"url", "http://127.0.0.1:9/apix/x"}}).value,
            "url not allowed on the configured scope: http://127.0.0.1:9/apix/x");
}

TEST_F(Services, FoldersEndWithASeparator) {
  // The closing separator lets a page append a file name directly to the answer.
  EXPECT_EQ(call("path.appDataDir", json::object()).value, app_data_.string() + "/");
  EXPECT_EQ(call("path.appLocalDataDir", json::object()).value, app_data_.string() + "/");
  EXPECT_EQ(call("path.resourceDir", json::object()).value, "the resource folder could not be resolved");
  EXPECT_EQ(call("app.name", json::object()).value, "Tillora");
}

TEST_F(Services, EventsReachTheListeningWindowsOnly) {
  // The answer to event.listen is the listener's id, needed later to unlisten and expected inside
  // each delivered event.
  const auto main_id = call("event.listen", {{"event", "sale"}, {"handler", 7}}, "main").value;
  call("event.listen", {{"event", "sale"}, {"handler", 8}}, "second");
  call("event.listen", {{"event", "other"}, {"handler", 9}}, "main");
  ASSERT_TRUE(call("event.emit", {{"event", "sale"}, {"payload", {{"total", "1.50"}}}}).success);
  // Three listeners exist, but the one for "other" must stay silent, which leaves two calls.
  ASSERT_EQ(host_->page_calls.size(), 2U);
  EXPECT_EQ(host_->page_calls[0].window, "main");
  EXPECT_EQ(host_->page_calls[0].handler, 7U);
  // The record carries the receiving listener's own id, so the two windows do not get identical
  // arguments.
  EXPECT_EQ(host_->page_calls[0].argument, json({{"event", "sale"}, {"id", main_id}, {"payload", {{"total", "1.50"}}}}));
  EXPECT_EQ(host_->page_calls[1].window, "second");

  call("event.unlisten", {{"event", "sale"}, {"id", main_id}}, "main");
  // Cleared so that the count below covers only the second emission.
  host_->page_calls.clear();
  call("event.emit", {{"event", "sale"}});
  ASSERT_EQ(host_->page_calls.size(), 1U);
  EXPECT_EQ(host_->page_calls[0].window, "second");
  // An emission without a payload reaches the page with null in its place.
  EXPECT_EQ(host_->page_calls[0].argument["payload"], nullptr);
}

// Only the host sends its own events: a script of the page cannot fake a print's outcome or an
// update's status, while listening to them stays open.
TEST_F(Services, ThePageCannotEmitTheHostsOwnEvents) {
  // Goes through the host's own list, so a name added there is tested without an edit here.
  for (std::string_view name : services::kHostEvents) {
    const std::string event(name);
    // Listening comes first, both to show that it is allowed and so that a wrongly accepted
    // emission would show up in page_calls.
    call("event.listen", {{"event", event}, {"handler", 7}});
    const auto refused = call("event.emit", {{"event", event}, {"payload", {{"job", 1}, {"printed", true}}}});
    EXPECT_FALSE(refused.success) << event;
    EXPECT_EQ(refused.value, "the event `" + event + "` is the host's own: the page may listen to it, not emit it");
  }
  // A listener exists for each of these names, so an empty record proves that no refused event was
  // delivered.
  EXPECT_TRUE(host_->page_calls.empty());
  // A name that merely resembles one is the page's.
  call("event.listen", {{"event", "silent-print-finished-2"}, {"handler", 8}});
  EXPECT_TRUE(call("event.emit", {{"event", "silent-print-finished-2"}}).success);
  // The lookalike name has the one listener registered just above, so the refusal must rest on the
  // whole name and not on a prefix.
  EXPECT_EQ(host_->page_calls.size(), 1U);
}

// The scope's one program rule: "powershell" with its fixed query. A script of that name on
// the search path stands in for it.
class Programs : public Services {
 protected:
  // The base set-up runs first because it creates root_, in which the script is placed.
  void SetUp() override {
    Services::SetUp();
    const fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    // It reads a line only when asked to (a file beside it): shell.run gives it no input.
    std::ofstream(bin / "powershell")
        << "#!/bin/sh\necho 2.0.1\necho warn >&2\nif [ -e \"$0.read\" ]; then read line; echo \"got $line\"; fi\nexit 3\n";
    // A file written through ofstream has no execute permission, and without it the search would
    // not run the script.
    fs::permissions(bin / "powershell", fs::perms::owner_all);
    // The value is copied into a string before setenv, which may invalidate the pointer getenv
    // returned.
    old_path_ = getenv("PATH");
    // The script's folder goes in front so that it is found before a real powershell; the old path
    // stays behind it for other programs.
    setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
  }
  // The search path is restored before the base class deletes the folder it points to, so later
  // tests do not inherit it.
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    Services::TearDown();
  }

  // The scope admits the program only with this fixed query, so both tests have to pass exactly
  // these arguments.
  static json query() { return {"-Command", std::string(kInstalledVersionQuery)}; }

  std::string old_path_;
};

TEST_F(Programs, RunAnswersWithTheOutputsAndTheExitCode) {
  Answer ran = call("shell.run", {{"program", "powershell"}, {"args", query()}});
  ASSERT_TRUE(ran.success) << ran.value;
  // Exit code 3 is part of a successful answer: the call fails only if the program could not be
  // run, not if the program reports an error. The line ends are kept, unlike in the spawned output
  // below.
  EXPECT_EQ(ran.value, json({{"code", 3}, {"stdout", "2.0.1\n"}, {"stderr", "warn\n"}}));
}

TEST_F(Programs, SpawnedOutputReachesThePageLineByLine) {
  // The file beside the script switches on its reading of one line, which the previous test leaves
  // off because it provides no input.
  std::ofstream(root_ / "bin/powershell.read") << "";
  Answer spawned = call("shell.spawn", {{"program", "powershell"}, {"args", query()}, {"onEvent", 21}});
  ASSERT_TRUE(spawned.success) << spawned.value;
  const json pid = spawned.value;
  // The bytes are "hi" and a newline; without the newline the script's read would go on waiting.
  EXPECT_EQ(call("shell.write", {{"pid", pid}, {"data", {104, 105, 10}}}).success, true);
  // Waits for the state: the Terminated event has reached the page.
  auto terminated = [&] {
    // Output and the end of the program arrive as page calls made from the main context, so the
    // loop below runs that context and looks again after each step.
    return std::ranges::any_of(host_->page_calls, [](const auto& c) { return c.argument["event"] == "Terminated"; });
  };
  // An upper limit for the loop, which looks at the clock between iterations.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!terminated() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
  ASSERT_TRUE(terminated());
  std::vector<json> stdout_lines;
  for (const auto& c : host_->page_calls) {
    EXPECT_EQ(c.window, "main");
    EXPECT_EQ(c.handler, 21U);
    // Only the stdout lines are compared in order. The warning comes through a separate pipe, so
    // its place among them is not fixed.
    if (c.argument["event"] == "Stdout") stdout_lines.push_back(c.argument["payload"]);
  }
  // Each line is an event of its own without its newline, and "got hi" shows that the written
  // input reached the program.
  EXPECT_EQ(stdout_lines, std::vector<json>({"2.0.1", "got hi"}));
  // Terminated must be the last call, so a page may treat it as the end of the output. The signal
  // is null because the program exited by itself.
  EXPECT_EQ(host_->page_calls.back().argument, json({{"event", "Terminated"}, {"payload", {{"code", 3}, {"signal", nullptr}}}}));
  // Once the program has ended, its id is no longer known, and a late kill gets the same refusal
  // as an id that was never started.
  EXPECT_EQ(call("shell.kill", {{"pid", pid}}).value, "no running program with the id " + pid.dump() + " was started by the page");
}

TEST(Events, RecordsKeepEventIdPayloadOrder) {
  // The payload is passed as JSON text and must appear unchanged inside the record; comparing
  // strings also checks the order of the keys.
  EXPECT_EQ(event_record("print-receipt-silent", 7, R"({"htmlContent":"<p>","copies":2})"),
            R"({"event":"print-receipt-silent","id":7,"payload":{"htmlContent":"<p>","copies":2}})");
  EXPECT_TRUE(valid_event_name("print-receipt-silent"));
  EXPECT_TRUE(valid_event_name("tillora://file-drop_2"));
  // An empty name is refused too, and letters means ASCII letters only, as the last name shows.
  for (const char* name : {"", "with space", "quote\"", "dot.name", "ünï"}) EXPECT_FALSE(valid_event_name(name)) << name;
}

// Works on the listener table directly, without a host. Window, event and id must match together
// before a listener is removed, while clearing a window drops its listeners for each event.
TEST(Events, ListenersBelongToTheirWindowAndEvent) {
  EventListeners listeners;
  auto first = listeners.add("main", "a", 11);
  auto second = listeners.add("main", "a", 12);
  listeners.add("main", "b", 13);
  // The same window and event may hold two listeners, so the ids must differ for one to be removed
  // without the other.
  EXPECT_NE(first, second);
  EXPECT_EQ(listeners.listening_to("a").size(), 2U);
  listeners.remove("main", "b", first);  // another event's listener of that id: nothing
  EXPECT_EQ(listeners.listening_to("a").size(), 2U);
  listeners.remove("main", "a", first);
  ASSERT_EQ(listeners.listening_to("a").size(), 1U);
  // The handler number tells which one is left: removing the first listener must not take the
  // second.
  EXPECT_EQ(listeners.listening_to("a")[0].handler, 12U);
  // Listeners for both events are expected to go, although each was registered separately.
  listeners.clear_window("main");
  EXPECT_TRUE(listeners.listening_to("a").empty());
  EXPECT_TRUE(listeners.listening_to("b").empty());
}

}  // namespace
}  // namespace tillora::services
