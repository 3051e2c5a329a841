// The page's contract (web/src/services/hostCommands.ts, HOST_COMMANDS) against the host's
// command table: the same command names, and each command reads the contract's argument
// keys in the contract's order with the contract's kinds. The argument keys are learnt from
// the host's own refusals, so no command body runs.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bridge/command_table.h"

namespace tillora {
namespace {

using nlohmann::json;

struct ContractCommand {
  std::string name;
  std::vector<std::pair<std::string, std::string>> arguments;  // key, kind (text, json, bytes)
};

// The HOST_COMMANDS table of the contract: one command per line, `name: { key: 'kind', ... },`.
std::vector<ContractCommand> contract_commands() {
  std::ifstream file(TILLORA_HOST_CONTRACT);
  std::stringstream text;
  text << file.rdbuf();
  const std::string source = text.str();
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
    entry.start(call, [&](bridge::CommandAnswer answer) {
      if (!answer.success) text = answer.value.get<std::string>();
    });
    return text;
  }
  auto answer = entry.run(call);
  if (answer.success) return "(no refusal)";
  return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
}

std::string missing(const std::string& command, const std::string& key) {
  return "invalid args `" + key + "` for command `" + command + "`: command " + command + " missing required key " + key;
}

TEST(HostContract, TheContractNamesTheHostsCommands) {
  const auto contract = contract_commands();
  ASSERT_FALSE(contract.empty()) << "no HOST_COMMANDS table in " << TILLORA_HOST_CONTRACT;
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

}  // namespace
}  // namespace tillora
