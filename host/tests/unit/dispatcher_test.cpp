// The command bridge fed with raw JSON text, as the page's bridge script posts it, so values
// that JavaScript never sends (2.0, 2^64-1) are covered too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/call_parser.h"
#include "bridge/dispatcher.h"
#include "bridge/outcome.h"
#include "bridge/worker_pool.h"
#include "commands/app_state.h"
#include "commands/commands.h"
#include "fake_app_handle.h"
#include "loopback.h"

namespace tillora {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Polls every 10 ms until `ready` holds or `limit` has passed. The condition is asked once more
// after the loop, so one that turns true during the last sleep still counts.
bool wait_until_true(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  return ready();
}

struct Answer {
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  bool success = false;
  json value;
  // The thread that called answer(), kept so that a test can tell an answer given inside the
  // dispatch from one given on a worker.
  std::thread::id thread;
};

// Keeps each answer in the order it came. Workers may answer while the test thread reads, so
// `answers_` is touched only under `mutex_`.
class RecordingSink : public AnswerSink {
 public:
  void answer(std::uint32_t callback, std::uint32_t error, bool success, const json& value) override {
    // The hook runs before the lock is taken: it may call answers() itself without a deadlock, and
    // it sees the list without the new answer. The hook is not guarded, so set it before the first
    // call is dispatched.
    if (before_answer) before_answer(callback);
    std::lock_guard lock(mutex_);
    answers_.push_back({callback, error, success, value, std::this_thread::get_id()});
    changed_.notify_all();
  }

  // Hands out a copy, so the caller can walk through it while workers go on adding answers.
  std::vector<Answer> answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

  // True as soon as at least `count` answers are in, counting those that came before the wait
  // began; false when `limit` runs out first. The count is a total since the sink was made, so a
  // second wait asks for 2, not for 1 more.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return answers_.size() >= count; });
  }

  std::function<void(std::uint32_t)> before_answer;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;
};

// Managed state looked up by type name. The records are untyped pointers, so nothing checks that
// the record under a name is of that type: a test has to pair the two correctly.
class Registry : public StateRegistry {
 public:
  bool has(const std::string& type) const override { return records.contains(type); }
  std::shared_ptr<void> find(const std::string& type) const override {
    auto it = records.find(type);
    // A name without a record gives a null pointer, in step with has() answering false.
    return it == records.end() ? nullptr : it->second;
  }
  std::map<std::string, std::shared_ptr<void>> records;
};

// Parses and dispatches raw call text; asynchronous tasks run through `spawner`.
class Bridge : public ::testing::Test {
 protected:
  // The spawner is set for the whole process, not for this fixture, and the lambda holds `this`.
  // The destructor therefore has to reset it, or a later test would run its tasks through a
  // fixture that is gone.
  Bridge() {
    set_task_spawner([this](std::function<void()> task) {
      ++spawned;
      // Run inline, a task has finished when post() returns, so call() finds its answer at once.
      // Held back, it does nothing until the test calls it, which shows what happens before a task
      // starts.
      if (run_inline) task();
      else held.push_back(std::move(task));
    });
  }
  ~Bridge() override { set_task_spawner(nullptr); }

  void post(const std::string& raw) {
    auto call = parse_command_call(raw);
    // ASSERT leaves only this helper, not the test that called it. A call that cannot be parsed is
    // then never dispatched, and call() reports the missing answer as well.
    ASSERT_TRUE(call) << raw;
    call->window = sink;
    call->app = app;
    call->state = registry;
    dispatch_invoke_once(std::move(*call));
  }

  // The one answer of a call made with the arguments `args` (a JSON object's members).
  Answer call(const std::string& cmd, const std::string& args = "") {
    std::size_t before = sink->answers().size();
    // The name is quoted and escaped by the JSON writer, but `args` is pasted in as it stands, so
    // that 2.0 or 18446744073709551615 reaches the parser digit for digit. call("read_file",
    // R"("filePath":5)") posts {"cmd":"read_file","callback":11,"error":12,"filePath":5}.
    std::string raw = R"({"cmd":)" + json(cmd).dump() + R"(,"callback":11,"error":12)" +
                      (args.empty() ? "" : "," + args) + "}";
    post(raw);
    auto answers = sink->answers();
    // Exactly one more answer than before: this catches a call that is answered twice as well as
    // one that is never answered. It relies on `run_inline`, since a held task would not have
    // answered yet.
    EXPECT_EQ(answers.size(), before + 1) << raw;
    return answers.empty() ? Answer{} : answers.back();
  }

  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  // The resource folder is given with a trailing slash on purpose: app_get_asset_path is expected
  // to answer "/opt/tillora/bin" without it.
  std::shared_ptr<testing::FakeAppHandle> app =
      std::make_shared<testing::FakeAppHandle>("/home/cashier/.local/share/com.tillora.app", "/opt/tillora/bin/");
  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
  bool run_inline = true;
  int spawned = 0;
  std::vector<std::function<void()>> held;
};

// Pins the exact refusal texts. Names match only character for character, so a capital letter or a
// space around the name makes it unknown, and the text repeats the name as it was sent.
TEST_F(Bridge, RefusalsAndAcceptedArguments) {
  struct Case {
    std::string cmd;
    std::string args;
    bool success;
    json value;  // for refusals the exact text; for accepted calls the answer
  };
  const std::string u8 = "invalid args `imageData` for command `save_image_locally`: ";
  // Valid values for the other two arguments, so that a refusal can only be about `imageData`. The
  // text ends in a comma and needs one more member behind it.
  const std::string image = R"("imageUrl":"https://cdn.example/u/a.png","fileName":"a.png",)";
  // Arguments are checked in a fixed order and the first bad one is named: save_file with both
  // values wrong reports `content`, and `filePath` only once `content` is a string. For a byte,
  // the kind of number decides the text: 256 and -1 are integers out of range ("invalid value"),
  // while 2.0 is a floating point number and so an "invalid type", although its value would fit.
  // Members named `counter` or `state` never stand in for managed state, and unknown members are
  // ignored.
  const std::vector<Case> cases = {
      {"App_ready", "", false, "command App_ready not found"},
      {" app_ready", "", false, "command  app_ready not found"},
      {"app_ready ", "", false, "command app_ready  not found"},
      {"", "", false, "command  not found"},
      {"read_file", "", false,
       "invalid args `filePath` for command `read_file`: command read_file missing required key filePath"},
      {"read_file", R"("filePath":5)", false,
       "invalid args `filePath` for command `read_file`: invalid type: integer `5`, expected a string"},
      {"read_file", R"("filePath":null)", false,
       "invalid args `filePath` for command `read_file`: invalid type: null, expected a string"},
      {"read_file", R"("filePath":true)", false,
       "invalid args `filePath` for command `read_file`: invalid type: boolean `true`, expected a string"},
      {"read_file", R"("filePath":-3)", false,
       "invalid args `filePath` for command `read_file`: invalid type: integer `-3`, expected a string"},
      {"read_file", R"("filePath":1.5)", false,
       "invalid args `filePath` for command `read_file`: invalid type: floating point `1.5`, expected a string"},
      {"read_file", R"("filePath":18446744073709551615)", false,
       "invalid args `filePath` for command `read_file`: invalid type: integer `18446744073709551615`, expected a "
       "string"},
      {"read_file", R"("filePath":["a"])", false,
       "invalid args `filePath` for command `read_file`: invalid type: sequence, expected a string"},
      {"read_file", R"("filePath":{"a":1})", false,
       "invalid args `filePath` for command `read_file`: invalid type: map, expected a string"},
      {"save_file", "", false,
       "invalid args `content` for command `save_file`: command save_file missing required key content"},
      {"save_file", R"("content":"x")", false,
       "invalid args `filePath` for command `save_file`: command save_file missing required key filePath"},
      {"save_file", R"("content":7,"filePath":8)", false,
       "invalid args `content` for command `save_file`: invalid type: integer `7`, expected a string"},
      {"verify_password", R"("hash":"$2b$12$x")", false,
       "invalid args `password` for command `verify_password`: command verify_password missing required key "
       "password"},
      {"print_receipt_silent", R"("htmlContent":"<p>")", false,
       "invalid args `settings` for command `print_receipt_silent`: command print_receipt_silent missing required "
       "key settings"},
      {"save_image_locally", image + R"("imageData":[256])", false, u8 + "invalid value: integer `256`, expected u8"},
      {"save_image_locally", image + R"("imageData":[1,-1])", false, u8 + "invalid value: integer `-1`, expected u8"},
      {"save_image_locally", image + R"("imageData":[1.5])", false,
       u8 + "invalid type: floating point `1.5`, expected u8"},
      {"save_image_locally", image + R"("imageData":[2.0])", false,
       u8 + "invalid type: floating point `2.0`, expected u8"},
      {"save_image_locally", image + R"("imageData":[18446744073709551615])", false,
       u8 + "invalid value: integer `18446744073709551615`, expected u8"},
      {"save_image_locally", image + R"("imageData":["x"])", false, u8 + R"(invalid type: string "x", expected u8)"},
      {"save_image_locally", image + R"("imageData":[null])", false, u8 + "invalid type: null, expected u8"},
      {"save_image_locally", image + R"("imageData":"abc")", false,
       u8 + R"(invalid type: string "abc", expected a sequence)"},
      {"save_image_locally", image + R"("imagedata":[1])", false,
       u8 + "command save_image_locally missing required key imageData"},
      {"increment_counter", "", false,
       "state not managed for field `counter` on command `increment_counter`. You must call `.manage()` before "
       "using this command"},
      {"increment_counter", R"("counter":5,"state":true)", false,
       "state not managed for field `counter` on command `increment_counter`. You must call `.manage()` before "
       "using this command"},
      {"app_single_instance", R"("state":true)", false,
       "state not managed for field `state` on command `app_single_instance`. You must call `.manage()` before "
       "using this command"},
      {"app_ready", "", true, true},
      {"app_ready", R"("state":1,"counter":2,"extra":[1,2])", true, true},
      {"check_dependencies", "", true, nullptr},
      {"log_print_step", R"("message":"[Print Service] step")", true, nullptr},
      {"app_get_asset_path", "", true, "/opt/tillora/bin"},
      {"app_get_executable_path", "", true, "/home/cashier/.local/share/com.tillora.app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " {" + c.args + "}");
    Answer answer = call(c.cmd, c.args);
    EXPECT_EQ(answer.success, c.success);
    EXPECT_EQ(answer.value, c.value);
    // The ids come back unchanged and unswapped, for refusals just as for successes.
    EXPECT_EQ(answer.callback, 11U);
    EXPECT_EQ(answer.error, 12U);
  }
}

// The edges of what is accepted: null for `settings`, where a string argument refuses null; an
// empty byte list; the byte limits 0 and 255; an empty path, which is still a string.
TEST_F(Bridge, ArgumentsThatPassReachTheBody) {
  // The bodies answer for themselves here; what matters is that no argument was refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"print_receipt_silent", R"("htmlContent":"<p>","settings":null)"},
      {"save_image_locally", R"("imageUrl":"u","fileName":"f","imageData":[])"},
      {"save_image_locally", R"("imageUrl":"u","fileName":"f","imageData":[0,255])"},
      {"read_file", R"("filePath":"")"},
  };
  for (const auto& [cmd, args] : cases) {
    SCOPED_TRACE(cmd + " {" + args + "}");
    Answer answer = call(cmd, args);
    // A refusal is always a string here, so an answer of another kind has already passed the
    // argument check. Other error texts are fine: they come from the body.
    if (answer.value.is_string()) {
      EXPECT_FALSE(answer.value.get<std::string>().starts_with("invalid args")) << answer.value;
    }
  }
}

TEST_F(Bridge, RegisteredRecordsReachTheCounterAndFlagBodies) {
  auto counter = std::make_shared<CounterState>();
  // Two steps from the wrap of a 32-bit counter: the first call answers 4294967295, the second
  // wraps to 0 instead of failing. The answer is the count after the increment.
  counter->count = 4294967294U;
  auto flag = std::make_shared<InstanceFlagState>();
  flag->flag = true;
  // The keys have to be the type names under which the commands ask for their state; with another
  // key the calls would get the "state not managed" refusal.
  registry->records = {{"CounterState", counter}, {"InstanceFlagState", flag}};
  EXPECT_EQ(call("increment_counter").value, 4294967295U);
  EXPECT_EQ(call("increment_counter").value, 0U);
  EXPECT_EQ(call("app_single_instance").value, true);
}

TEST_F(Bridge, SyncCommandsAnswerOnTheCallingThreadBeforeReturning) {
  // With tasks held back, a command that went through the spawner would leave no "answer" event at
  // all, so the order below can only come from answers given inside post().
  run_inline = false;
  std::vector<std::string> events;
  // Writes to the same list as the loop below, which puts the answers and the returns of post() in
  // one sequence. No lock is needed as long as both happen on this thread.
  sink->before_answer = [&](std::uint32_t id) { events.push_back("answer " + std::to_string(id)); };
  for (const char* raw : {R"({"cmd":"hash_password","callback":1,"error":2})",
                          R"({"cmd":"log_print_step","callback":3,"error":4,"message":"m"})"}) {
    post(raw);
    events.emplace_back("returned");
  }
  EXPECT_EQ(events, (std::vector<std::string>{"answer 1", "returned", "answer 3", "returned"}));
  EXPECT_EQ(spawned, 0);
  for (const auto& answer : sink->answers()) EXPECT_EQ(answer.thread, std::this_thread::get_id());
}

TEST_F(Bridge, AsyncCommandsReadTheirArgumentsInTheirTask) {
  run_inline = false;
  // Leaves out only `imageUrl`. If the arguments were read before the task was spawned, this
  // refusal would be among the answers already, ahead of the one for the unknown name.
  post(R"({"cmd":"download_and_save_image","callback":5,"error":6,"fileName":"f.png"})");
  post(R"({"cmd":"nope","callback":7,"error":8})");
  // The unknown name is answered at once; the refusal waits for its task.
  ASSERT_EQ(sink->answers().size(), 1U);
  EXPECT_EQ(sink->answers()[0].value, "command nope not found");
  // One task for two calls: the unknown name never reached the spawner. The assertion also guards
  // the access to held[0].
  ASSERT_EQ(held.size(), 1U);
  held[0]();
  ASSERT_EQ(sink->answers().size(), 2U);
  EXPECT_EQ(sink->answers()[1].value,
            "invalid args `imageUrl` for command `download_and_save_image`: command download_and_save_image missing "
            "required key imageUrl");
}

// The fake handle throws from quit() in place of ending the process. The exception has to travel
// through the dispatcher and out of post() to be caught here; if it were turned into a failure
// answer, the test would reach FAIL().
TEST_F(Bridge, AppQuitEndsWithoutAnswering) {
  try {
    post(R"({"cmd":"app_quit","callback":1,"error":2})");
    FAIL() << "quit was not called";
  } catch (const testing::FakeAppHandle::QuitCalled& quit) {
    EXPECT_EQ(quit.exit_code, 0);
  }
  EXPECT_TRUE(sink->answers().empty());
}

// An application whose resource folder answers only when the test lets it: a slow body.
class GatedAppHandle : public testing::FakeAppHandle {
 public:
  GatedAppHandle() : FakeAppHandle("/data", "/opt/tillora") {}
  // Blocks the thread that runs the command until the gate is open. The failure is thrown only
  // after the wait, so a test that sets `fail_with` has to open the gate too.
  std::optional<std::filesystem::path> resource_dir() const override {
    gate.wait();
    if (fail_with) throw std::runtime_error(*fail_with);
    return FakeAppHandle::resource_dir();
  }
  // Opens with one count_down() and stays open from then on; later calls pass without waiting.
  mutable std::latch gate{1};
  std::optional<std::string> fail_with;
};

// The slow call is dispatched first and has to be answered last. This shows that a blocked body
// holds up neither the dispatching thread nor the calls behind it.
TEST(BridgeOnWorkers, AsyncAnswersArriveInFinishingOrder) {
  set_task_spawner(nullptr);  // the real worker pool
  auto sink = std::make_shared<RecordingSink>();
  auto slow_app = std::make_shared<GatedAppHandle>();
  auto fast_app = std::make_shared<testing::FakeAppHandle>();

  auto slow = parse_command_call(R"({"cmd":"app_get_asset_path","callback":1,"error":2})");
  auto fast = parse_command_call(R"({"cmd":"app_ready","callback":3,"error":4})");
  ASSERT_TRUE(slow && fast);
  slow->window = fast->window = sink;
  slow->app = slow_app;
  fast->app = fast_app;
  dispatch_invoke(std::move(*slow));
  dispatch_invoke(std::move(*fast));

  // The gate is still shut here, so this first answer can only be the fast one. Opening the gate
  // before this wait would let either call finish first and make the order below a matter of luck.
  ASSERT_TRUE(sink->wait_for(1));
  slow_app->gate.count_down();
  ASSERT_TRUE(sink->wait_for(2));
  auto answers = sink->answers();
  EXPECT_EQ(answers[0].callback, 3U);
  EXPECT_EQ(answers[0].value, true);
  EXPECT_EQ(answers[1].callback, 1U);
  EXPECT_EQ(answers[1].value, "/opt/tillora");
  // The slow body ran on a worker. Had it run on this thread, dispatch_invoke would have waited at
  // the gate and the test would never have come to open it.
  EXPECT_NE(answers[1].thread, std::this_thread::get_id());
}

TEST(BridgeOnWorkers, BodyThatThrowsIsAnsweredAsFailure) {
  // Runs each task on the spot, so the answer is there when dispatch_invoke returns and the test
  // needs no waiting.
  set_task_spawner([](const std::function<void()>& task) { task(); });
  auto sink = std::make_shared<RecordingSink>();
  auto app = std::make_shared<GatedAppHandle>();
  // Has to come before the dispatch: the body runs on this thread, and with the gate shut it would
  // wait for a count_down() that nobody is left to make.
  app->gate.count_down();
  app->fail_with = "folder lookup failed";
  auto call = parse_command_call(R"({"cmd":"app_get_asset_path","callback":1,"error":2})");
  call->window = sink;
  call->app = app;
  dispatch_invoke(std::move(*call));
  // Reset before the assertions, because a failing ASSERT leaves the test at once and these tests
  // have no fixture to put the worker pool back.
  set_task_spawner(nullptr);
  ASSERT_EQ(sink->answers().size(), 1U);
  EXPECT_FALSE(sink->answers()[0].success);
  EXPECT_EQ(sink->answers()[0].value, "folder lookup failed");
}

// More downloads from a host that accepts the connection and never answers than the pool has
// workers: the password check, the print relay and quitting are still answered at once, because
// waiting on the network holds no worker.
TEST(BridgeOnWorkers, SilentDownloadsStarveNoOtherCommand) {
  set_task_spawner(nullptr);  // the real worker pool
  // quit() must not return, so it notes the request and then throws. The flag is atomic because a
  // worker may set it while the test thread polls it.
  struct QuitRecorder : testing::FakeAppHandle {
    using FakeAppHandle::FakeAppHandle;
    [[noreturn]] void quit(int code) override {
      quit_asked = true;
      throw QuitCalled{code};
    }
    std::atomic<bool> quit_asked{false};
  };
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("tillora-starve-" + std::to_string(::getpid()));
  auto app = std::make_shared<QuitRecorder>(folder / "com.tillora.app");
  auto sink = std::make_shared<RecordingSink>();
  // Hashed before the downloads start, so the deliberately slow hashing takes nothing from the
  // time limits below.
  const auto hash = commands::bcrypt_hash("1234");
  ASSERT_TRUE(hash.has_value());
  {
    // The server lives only as long as this block. Everything that needs the downloads to be still
    // waiting has to be checked inside it.
    tillora::testing::SilentServer silent;
    const auto post = [&](const json& message) {
      auto call = parse_command_call(message.dump());
      ASSERT_TRUE(call);
      call->window = sink;
      call->app = app;
      dispatch_invoke(std::move(*call));
    };
    // Twice the number of workers: with 4 workers, 8 downloads. If each held its worker while
    // waiting, the pool would be used up and the three commands posted later would never start.
    const std::size_t downloads = bridge::WorkerPool::default_size() * 2;
    ::testing::internal::CaptureStdout();
    // Ids from 100 and 200 up keep the downloads apart from the callbacks 1, 3 and 5 of the
    // commands that follow, and the number in the name gives each download its own file.
    for (std::size_t i = 0; i < downloads; ++i)
      post({{"cmd", "download_and_save_image"}, {"callback", 100 + i}, {"error", 200 + i},
            {"imageUrl", silent.url("/storesDP/" + std::to_string(i) + ".png")},
            {"fileName", "store-" + std::to_string(i) + ".png"}});
    // Every download has sent its request and waits for the answer.
    const bool all_waiting = silent.wait_for_requests(downloads, 10s);
    post({{"cmd", "bcrypt_compare"}, {"callback", 1}, {"error", 2}, {"password", "1234"}, {"hash", *hash}});
    post({{"cmd", "print_receipt_silent"}, {"callback", 3}, {"error", 4}, {"htmlContent", "<p>r</p>"}, {"settings", nullptr}});
    post({{"cmd", "app_quit"}, {"callback", 5}, {"error", 6}});

    // Two is the full number to expect: the downloads are still silent and app_quit ends without
    // an answer. The results are kept in variables and asserted only after the output capture has
    // ended, since an ASSERT that left earlier would leave it running.
    const bool answered_both = sink->wait_for(2, 10s);
    const bool quit = wait_until_true([&] { return app->quit_asked.load(); }, 10s);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(all_waiting) << "not every download reached the server";
    ASSERT_TRUE(answered_both) << "the commands behind the downloads were not answered";
    // Keyed by callback because the password check and the print relay may finish in either order.
    std::map<std::uint32_t, json> answered;
    for (const auto& a : sink->answers()) answered[a.callback] = a.value;
    EXPECT_EQ(answered[1], true);
    EXPECT_EQ(answered[3], "Print job sent successfully");
    EXPECT_TRUE(quit) << "app_quit never ran";
    EXPECT_EQ(sink->answers().size(), 2U) << "no download has ended yet";
  }
  // With the server gone the downloads end too, each with its own answer, and take their
  // temporary files with them.
  const std::size_t all = bridge::WorkerPool::default_size() * 2 + 2;
  ::testing::internal::CaptureStdout();
  // The total covers the two earlier answers as well: with 4 workers, 8 downloads + 2 = 10.
  // app_quit adds none.
  EXPECT_TRUE(sink->wait_for(all, 10s));
  ::testing::internal::GetCapturedStdout();
  std::error_code ignored;
  // The form with an error code does not throw, so a folder that was never made or cannot be
  // removed does not fail the test.
  std::filesystem::remove_all(folder, ignored);
}

// A string cut inside a surrogate pair (back-end text cut inside an emoji) is read with U+FFFD in
// its place, so the call is answered; a pair stays whole, and an escaped backslash is no escape.
TEST(CallParser, LoneSurrogatesReadAsReplacementCharacters) {
  auto call = parse_command_call(
      R"({"cmd":"log_print_step","callback":1,"error":2,"message":"x\ud800","low":"\udc00y","pair":"\ud83d\ude00","escaped":"\\ud800","two":"\ud800\ud800"})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->args["message"], "x\uFFFD");
  EXPECT_EQ(call->args["low"], "\uFFFDy");
  EXPECT_EQ(call->args["pair"], "\U0001F600");
  EXPECT_EQ(call->args["escaped"], "\\ud800");
  // Two high halves in a row do not form a pair, so each is replaced by itself: two characters,
  // not one.
  EXPECT_EQ(call->args["two"], "\uFFFD\uFFFD");
}

// The print settings nested 100,000 levels deep: refused when read, never copied or written out
// recursively on a worker's stack.
TEST(CallParser, CallsNestedTooDeepAreNotRead) {
  std::string settings;
  // Builds {"a":{"a": ... 1 ... }}, valid JSON with its brackets balanced, so that only the depth
  // can be the reason for the refusal.
  for (int i = 0; i < 100'000; ++i) settings += "{\"a\":";
  settings += "1";
  settings += std::string(100'000, '}');
  EXPECT_FALSE(parse_command_call(R"({"cmd":"print_receipt_silent","callback":1,"error":2,"htmlContent":"x","settings":)" +
                                  settings + "}"));
  std::string within = "1";
  // A hundred lists inside the call's own object are still read: the depth limit must not refuse
  // ordinary nested arguments.
  for (int i = 0; i < 100; ++i) within = "[" + within + "]";
  EXPECT_TRUE(parse_command_call(R"({"cmd":"log_print_step","callback":1,"error":2,"message":"m","extra":)" + within + "}"));
}

// Only the exact keys `cmd`, `callback` and `error` are taken out; `cmdx` stays an argument
// although it begins the same way. The ids use both ends of the 32-bit range, so 0 is a valid id
// and does not mean "none".
TEST(CallParser, TakesCmdAndIdsAndLeavesTheRestAsArguments) {
  auto call = parse_command_call(
      R"({"cmd":"save_file","callback":4294967295,"error":0,"content":"x","filePath":"/tmp/a","cmdx":1})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->cmd, "save_file");
  EXPECT_EQ(call->callback, 4294967295U);
  EXPECT_EQ(call->error, 0U);
  EXPECT_EQ(call->args, json::parse(R"({"content":"x","filePath":"/tmp/a","cmdx":1})"));
}

// An answer needs both ids, so a call without them is dropped, not refused. The ids must be
// integers from 0 to 4294967295: 4294967296 is one too many and must not wrap to 0, and 1.0 is not
// taken for 1. Text after the closing brace spoils the whole call.
TEST(CallParser, IgnoresCallsThatCannotBeAnswered) {
  for (const char* raw : {
           "", "not json", "[]", "\"app_ready\"", R"({"cmd":"app_ready","callback":1})",
           R"({"cmd":"app_ready","error":1})", R"({"callback":1,"error":2})", R"({"cmd":5,"callback":1,"error":2})",
           R"({"cmd":null,"callback":1,"error":2})", R"({"cmd":"app_ready","callback":-1,"error":2})",
           R"({"cmd":"app_ready","callback":1.0,"error":2})", R"({"cmd":"app_ready","callback":"1","error":2})",
           R"({"cmd":"app_ready","callback":1,"error":4294967296})",
           R"({"cmd":"app_ready","callback":1,"error":18446744073709551615})",
           R"({"cmd":"app_ready","callback":1,"error":2} trailing)",
       }) {
    EXPECT_FALSE(parse_command_call(raw)) << raw;
  }
}

TEST(Outcome, TextTheJsonWriterCannotWriteIsAFailure) {
  // The byte 0xFF occurs nowhere in valid UTF-8, so this text cannot be written as JSON. It has to
  // become a failure here and not an exception later, when the answer is written out.
  auto answer = bridge::success_of(std::string("caf\xff"));
  EXPECT_FALSE(answer.success);
  EXPECT_TRUE(answer.value.get<std::string>().find("invalid UTF-8") != std::string::npos) << answer.value;
  auto ok = bridge::success_of(CustomResponse{"File saved", true});
  EXPECT_TRUE(ok.success);
  // The JSON object keeps its keys in alphabetical order, so `message` comes before `success`
  // whatever order the fields were set in.
  EXPECT_EQ(ok.value.dump(), R"({"message":"File saved","success":true})");
}

TEST(WorkerPool, RunsTasksSideBySideAndSurvivesOnesThatThrow) {
  constexpr int kThreads = 4;
  // Declared outside the pool's block, like `finished`, because the tasks hold both by reference
  // and have to be done with them before they go.
  std::latch all_running(kThreads);
  std::atomic<int> finished = 0;
  {
    bridge::WorkerPool pool(kThreads);
    // Comes first so that it costs the pool a thread if the exception ends its worker. Three
    // threads would then be left for a latch that needs four arrivals, and the test would hang.
    pool.spawn([] { throw std::runtime_error("escaped"); });
    // Each task waits for the others: only tasks that run at the same time get past it.
    for (int i = 0; i < kThreads; ++i)
      pool.spawn([&] {
        all_running.arrive_and_wait();
        ++finished;
      });
  }  // the destructor finishes queued tasks before joining
  // Read after the pool's destructor has joined its threads, so no task can still be counting.
  EXPECT_EQ(finished, kThreads);
  EXPECT_GE(bridge::WorkerPool::default_size(), 4U);
}

}  // namespace
}  // namespace tillora
