// The page's contract (web/src/services/hostCommands.ts) against the host: HOST_COMMANDS names
// the host's commands, each reading the contract's argument keys in the contract's order with
// the contract's kinds, and hostRefusal holds the texts the host refuses with. The argument
// keys are learnt from the host's own refusals, so no command body runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "fake_app_handle.h"
#include "services/page_services.h"
#include "services/service_host.h"
#include "shell/bridge_message.h"
#include "loopback.h"

namespace tillora {
namespace {

using nlohmann::json;

struct ContractCommand {
  std::string name;
  std::vector<std::pair<std::string, std::string>> arguments;  // key, kind (text, json, bytes)
};

// The contract's file, named at run time by TILLORA_HOST_CONTRACT (ctest sets it; see
// tests/CMakeLists.txt); a run without it fails each test with the reason.
std::string contract_file() {
  const char* path = std::getenv("TILLORA_HOST_CONTRACT");
  if (path && *path) return path;
  ADD_FAILURE() << "TILLORA_HOST_CONTRACT is not set: it names the page's contract, web/src/services/hostCommands.ts "
                   "(ctest sets it: ctest --test-dir host/build -L unit)";
  return "";
}

std::string contract_source() {
  std::ifstream file(contract_file());
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The HOST_COMMANDS table of the contract: one command per line, `name: { key: 'kind', ... },`.
std::vector<ContractCommand> contract_commands() {
  const std::string source = contract_source();
  const auto start = source.find("export const HOST_COMMANDS = {");
  const auto end = source.find("} as const", start);
  if (start == std::string::npos || end == std::string::npos) return {};
  std::istringstream table(source.substr(start, end - start));
  const std::regex line(R"(^\s*(\w+): \{(.*)\},\s*$)");
  const std::regex argument(R"((\w+): '(text|json|bytes)')");
  std::vector<ContractCommand> out;
  for (std::string row; std::getline(table, row);) {
    std::smatch m;
    if (!std::regex_match(row, m, line)) continue;
    ContractCommand command{m[1], {}};
    const std::string inner = m[2];
    for (std::sregex_iterator it(inner.begin(), inner.end(), argument), done; it != done; ++it)
      command.arguments.emplace_back((*it)[1], (*it)[2]);
    out.push_back(std::move(command));
  }
  return out;
}

json valid_value(const std::string& kind) {
  if (kind == "bytes") return json::array({137, 80, 78, 71});
  if (kind == "json") return json::object();
  return "x";
}

// The host's refusal of a call with these arguments; the commands that answer later give it
// through their completion, which a refusal runs before the body starts.
std::string refusal_of(const bridge::CommandEntry& entry, const json& args) {
  CommandCall call;
  call.cmd = std::string(entry.name);
  call.args = args;
  if (entry.start) {
    std::string text = "(no refusal)";
    entry.start(call, [&](const bridge::CommandAnswer& answer) {
      if (!answer.success) text = answer.value.get<std::string>();
    });
    return text;
  }
  auto answer = entry.run(call);
  if (answer.success) return "(no refusal)";
  return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
}

// One text of the contract's hostRefusal: `name: (a: string, b: string) =>` and a template literal.
struct RefusalTemplate {
  std::vector<std::string> parameters;
  std::string text;  // the template's characters, `${parameter}` where a value goes
};

std::map<std::string, RefusalTemplate> contract_refusals() {
  const std::string source = contract_source();
  const auto start = source.find("export const hostRefusal = {");
  if (start == std::string::npos) return {};
  const std::string table = source.substr(start, source.find("\n}", start) - start);
  const std::regex entry(R"((\w+): \(([^)]*)\) =>\s*`((?:[^`\\]|\\.)*)`)");
  const std::regex parameter(R"((\w+): string)");
  std::map<std::string, RefusalTemplate> out;
  for (std::sregex_iterator it(table.begin(), table.end(), entry), done; it != done; ++it) {
    RefusalTemplate refusal;
    const std::string list = (*it)[2];
    for (std::sregex_iterator p(list.begin(), list.end(), parameter), end; p != end; ++p)
      refusal.parameters.push_back((*p)[1]);
    refusal.text = std::regex_replace(std::string((*it)[3]), std::regex(R"(\\(.))"), "$1");
    out[(*it)[1]] = std::move(refusal);
  }
  return out;
}

// The contract's refusal `name` with its parameters given in order; "(not in the contract)" when
// the contract holds no such text.
std::string contract_refusal(const std::string& name, const std::vector<std::string>& values) {
  static const auto refusals = contract_refusals();
  const auto found = refusals.find(name);
  if (found == refusals.end() || found->second.parameters.size() != values.size()) return "(not in the contract)";
  std::string text = found->second.text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string placeholder = "${" + found->second.parameters[i] + "}";
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + values[i].size()))
      text.replace(at, placeholder.size(), values[i]);
  }
  return text;
}

std::string missing(const std::string& command, const std::string& key) {
  return contract_refusal("missingKey", {command, key});
}

class OneAnswer : public AnswerSink {
 public:
  void answer(std::uint32_t /*callback*/, std::uint32_t /*error*/, bool success, const json& value) override {
    answered = true;
    refused = !success;
    text = value.is_string() ? value.get<std::string>() : value.dump();
  }
  bool answered = false;
  bool refused = false;
  std::string text;
};

// Passes an answer given on another thread on, then says it came.
class Notifying : public AnswerSink {
 public:
  Notifying(std::shared_ptr<OneAnswer> inner, std::promise<void>& done) : inner_(std::move(inner)), done_(done) {}
  void answer(std::uint32_t callback, std::uint32_t error, bool success, const json& value) override {
    inner_->answer(callback, error, success, value);
    done_.set_value();
  }

 private:
  std::shared_ptr<OneAnswer> inner_;
  std::promise<void>& done_;
};

// Enough of a host for a service that is refused before anything of the host is touched.
class BareHost : public services::ServiceHost {
 public:
  const HostConfig& config() const override { return config_; }
  const std::optional<std::filesystem::path>& app_data_dir() const override { return none_; }
  const std::optional<std::filesystem::path>& local_data_dir() const override { return none_; }
  const std::filesystem::path& executable() const override { return executable_; }
  const AccessScopes* scopes() const override { return nullptr; }
  void run_page_function(std::string_view /*name*/, std::uint32_t /*id*/, const std::string& /*value*/) override {}
  services::EventListeners& listeners() override { return listeners_; }
  AppHandle& app() override { return app_; }
  services::ChildProcesses& children() override { return children_; }
  [[noreturn]] void exit_process(int /*code*/) override { throw std::logic_error("a refused service ended the process"); }

 private:
  HostConfig config_;
  std::optional<std::filesystem::path> none_;
  std::filesystem::path executable_;
  services::EventListeners listeners_;
  testing::FakeAppHandle app_;
  services::ChildProcesses children_;
};

TEST(HostContract, TheContractNamesTheHostsCommands) {
  const auto contract = contract_commands();
  ASSERT_FALSE(contract.empty()) << "no HOST_COMMANDS table in " << contract_file();
  std::set<std::string> page, host;
  for (const auto& c : contract) page.insert(c.name);
  for (const auto& entry : bridge::command_table()) host.insert(std::string(entry.name));
  EXPECT_EQ(page, host);
  EXPECT_EQ(page.size(), contract.size()) << "a command is listed twice";
}

TEST(HostContract, EachCommandReadsTheContractsKeysInOrderWithTheirKinds) {
  for (const auto& command : contract_commands()) {
    const auto* entry = bridge::find_command(command.name);
    if (!entry) continue;  // reported by the test above
    SCOPED_TRACE(command.name);
    json args = json::object();
    for (const auto& [key, kind] : command.arguments) {
      // Every key before this one given: the host asks for this one next.
      const std::string refused = refusal_of(*entry, args);
      EXPECT_NE(refused.find(missing(command.name, key)), std::string::npos) << refused;
      // A text or a byte list of the wrong type is refused for this key.
      if (kind != "json") {
        json wrong = args;
        wrong[key] = kind == "text" ? json(7) : json("x");
        const std::string prefix = "invalid args `" + key + "` for command `" + command.name + "`: invalid type";
        const std::string refused_type = refusal_of(*entry, wrong);
        EXPECT_NE(refused_type.find(prefix), std::string::npos) << refused_type;
      }
      args[key] = valid_value(kind);
    }
  }
}

// The page's stand-ins answer with these texts, so the page's tests hear what the host says.
TEST(HostContract, TheContractsRefusalsAreTheHostsOwnTexts) {
  ASSERT_EQ(contract_refusals().size(), 6U) << "hostRefusal in " << contract_file();

  auto unknown = std::make_shared<OneAnswer>();
  CommandCall call;
  call.cmd = "no_such_command";
  call.window = unknown;
  dispatch_invoke(call);
  ASSERT_TRUE(unknown->answered && unknown->refused);
  EXPECT_EQ(unknown->text, contract_refusal("unknownCommand", {"no_such_command"}));

  const auto* entry = bridge::find_command("read_file");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(refusal_of(*entry, json::object()), contract_refusal("missingKey", {"read_file", "filePath"}));

  services::ServiceRegistry registry;
  services::install_services(registry);
  BareHost host;
  // A service the host offers in name but refuses, and a name it never heard of.
  for (const std::string name : {"fs.copyFile", "os.platform"}) {
    auto refused = std::make_shared<OneAnswer>();
    services::run_service(registry, host,
                          {name, json::object(), "main", std::make_shared<services::ServiceReply>(refused, 1, 2)});
    ASSERT_TRUE(refused->answered && refused->refused) << name;
    EXPECT_EQ(refused->text, contract_refusal("serviceNotEnabled", {name})) << name;
  }

  auto emitted = std::make_shared<OneAnswer>();
  services::run_service(registry, host,
                        {"event.emit", {{"event", "silent-print-finished"}, {"payload", nullptr}}, "main",
                         std::make_shared<services::ServiceReply>(emitted, 1, 2)});
  ASSERT_TRUE(emitted->answered && emitted->refused);
  EXPECT_EQ(emitted->text, contract_refusal("hostEvent", {"silent-print-finished"}));

  for (const char* unreadable : {"not json", R"({"kind":"print","html":7})", R"({"kind":"invoke","call":{}})"}) {
    const auto request = shell::parse_print_request(unreadable);
    ASSERT_FALSE(request) << unreadable;
    EXPECT_EQ(request.error(), contract_refusal("printRequestUnreadable", {})) << unreadable;
  }
}

// A host whose HTTP scope holds the one origin of a test server.
class FetchHost : public BareHost {
 public:
  explicit FetchHost(const std::string& origin)
      : scopes_(AccessScopes::build(std::filesystem::temp_directory_path() / "com.tillora.app", {origin})) {}
  const AccessScopes* scopes() const override { return &scopes_; }

 private:
  AccessScopes scopes_;
};

TEST(HostContract, TheFetchCeilingsRefusalIsTheHostsOwnText) {
  // A head announcing one byte more than the ceiling is refused before any of the body is read.
  testing::StallingServer announcing("abc", services::kMaxFetchAnswerBytes + 1);
  const std::string url = announcing.url("/big");
  FetchHost host(url.substr(0, url.find('/', std::string_view("http://").size())));
  services::ServiceRegistry registry;
  services::install_services(registry);
  auto refused = std::make_shared<OneAnswer>();
  std::promise<void> answered;
  auto sink = std::make_shared<Notifying>(refused, answered);
  services::run_service(registry, host, {"http.fetch", {{"url", url}}, "main", std::make_shared<services::ServiceReply>(sink, 1, 2)});
  ASSERT_EQ(answered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(refused->refused);
  EXPECT_EQ(refused->text, contract_refusal("fetchTooLarge", {url, std::to_string(services::kMaxFetchAnswerBytes)}));
}

}  // namespace
}  // namespace tillora
