/*
 * Binds each command name to code that reads its arguments, runs its body and converts the outcome
 * to a CommandAnswer. A table entry lists the body and its argument kinds; run_with, or start_with
 * for bodies that answer later, reads them through read_arguments and runs the body only if none
 * was refused. The dispatcher finds an entry by name and uses its mode and its start function to
 * decide where and how to run it.
 */
#include "bridge/command_table.h"

#include <array>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

#include "bridge/argument_reader.h"
#include "bridge/outcome.h"
#include "commands/app_state.h"
#include "commands/commands.h"

namespace tillora::bridge {
namespace {

// The kinds that read what the shell attached to the call; the others (Text, AnyJson,
// ByteList) read its members and are refused in the commands' form.
struct App {
  // Gives a reference_wrapper because std::expected cannot hold a plain reference. The handle
  // still belongs to the call, so the call must outlive its use.
  static ArgumentRead<std::reference_wrapper<AppHandle>> read(const CommandCall& call) {
    auto app = read_app_handle(call);
    if (!app) return std::unexpected(std::move(app.error()));
    return std::ref(**app);
  }
};

// Record and record_type must name the same type: the registry hands back an untyped pointer, and
// the cast below is not checked. The result does not own the record, so the registry has to keep
// it alive while the body runs.
template <class Record>
struct SharedState {
  std::string_view key;
  std::string_view record_type;
  ArgumentRead<std::reference_wrapper<Record>> read(const CommandCall& call) const {
    auto record = read_shared_state(call, key, record_type);
    if (!record) return std::unexpected(std::move(record.error()));
    return std::ref(*static_cast<Record*>(record->get()));
  }
};

template <class Rule>
auto read_by_rule(const CommandCall& call, const Rule& rule) {
  // Chooses by what the kind's read accepts. Kinds that take the JSON arguments return a fault,
  // which is worded here while call.args is at hand; App and SharedState take the whole call and
  // bring their own text.
  if constexpr (requires { rule.read(call.args); }) {
    auto value = rule.read(call.args);
    using Value = typename decltype(value)::value_type;
    if (!value) return ArgumentRead<Value>(std::unexpected(command_refusal(call, value.error())));
    return ArgumentRead<Value>(std::move(*value));
  } else {
    return rule.read(call);
  }
}

// The type a kind yields on success, such as std::string for Text or reference_wrapper<AppHandle>
// for App.
template <class Rule>
using ValueOf = typename decltype(read_by_rule(std::declval<const CommandCall&>(), std::declval<const Rule&>()))::value_type;

// The arguments of a call, read in the order given; reading stops at the first refusal (later
// ones are not read).
template <class... Rules>
struct Arguments {
  // Optional, because slots are filled one by one and a reference_wrapper has no default value.
  // After a refusal some slots are empty, so check refusal before dereferencing any.
  std::tuple<std::optional<ValueOf<Rules>>...> values;
  std::optional<std::string> refusal;
};

template <class... Rules>
Arguments<Rules...> read_arguments(const CommandCall& call, const Rules&... rules) {
  Arguments<Rules...> args;
  auto read_into = [&](const auto& rule, auto& slot) {
    // Turns the remaining reads into no-ops, so the first refusal is the one reported.
    if (args.refusal) return;
    auto read = read_by_rule(call, rule);
    if (read) slot = std::move(*read);
    else args.refusal = std::move(read.error());
  };
  // The comma fold runs left to right, so the order of kinds in the table decides which refusal
  // the page sees: save_file without any arguments complains about content, not filePath.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (read_into(rules, std::get<I>(args.values)), ...);
  }(std::index_sequence_for<Rules...>{});
  return args;
}

// Runs the body with the arguments unless one was refused, and converts its outcome.
template <class Body, class... Rules>
CommandAnswer run_with(const CommandCall& call, Body body, const Rules&... rules) {
  auto args = read_arguments(call, rules...);
  // Has to come before the body call, which dereferences every slot.
  if (args.refusal) return {false, std::move(*args.refusal)};
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> CommandAnswer {
    using Outcome = decltype(body(*std::get<I>(args.values)...));
    // A void body has no result to convert, so std::monostate stands in for its outcome.
    if constexpr (std::is_void_v<Outcome>) {
      body(*std::get<I>(args.values)...);
      return outcome_of(std::monostate{});
    } else {
      return outcome_of(body(*std::get<I>(args.values)...));
    }
  }(std::index_sequence_for<Rules...>{});
}

// The same for a body that answers later: it takes the arguments and a completion for its outcome.
template <class Body, class... Rules>
void start_with(const CommandCall& call, AnswerFn done, Body body, const Rules&... rules) {
  auto args = read_arguments(call, rules...);
  // A refusal is answered at once through the same completion, before the body is started.
  if (args.refusal) return done({false, std::move(*args.refusal)});
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    // The completion is passed after the arguments. The arguments live in this function's frame,
    // so a body must copy whatever it needs after it returns.
    body(*std::get<I>(args.values)..., [done = std::move(done)](const auto& outcome) { done(outcome_of(outcome)); });
  }(std::index_sequence_for<Rules...>{});
}

// Fills the run slot of entries that have start. The dispatcher tests start first, so this answer
// appears only if run is called directly.
CommandAnswer started_elsewhere(const CommandCall& /*call*/) {
  return {false, std::string("the command answers later")};
}

using enum CommandMode;

// Keep the size equal to the number of entries: too small does not compile, too large leaves
// entries with an empty name and a null run that find_command("") would return. The lambdas must
// not capture, or they would not convert to function pointers.
constexpr std::array<CommandEntry, 21> table{{
    {"read_file", sync, [](const CommandCall& c) { return run_with(c, commands::read_file, Text{"filePath"}); }},
    {"save_file", sync,
     [](const CommandCall& c) { return run_with(c, commands::save_file, Text{"content"}, Text{"filePath"}); }},
    {"make_request", sync, [](const CommandCall& c) { return run_with(c, commands::make_request, Text{"url"}); }},
    {"hash_password", sync,
     [](const CommandCall& c) { return run_with(c, commands::bcrypt_hash, Text{"password"}); }},
    {"verify_password", sync,
     [](const CommandCall& c) {
       // Same body as bcrypt_compare below, but as a sync command it holds up the event loop until
       // it finishes.
       return run_with(c, commands::bcrypt_compare, Text{"password"}, Text{"hash"});
     }},
    {"log_print_step", sync,
     [](const CommandCall& c) { return run_with(c, commands::log_print_step, Text{"message"}); }},
    {"login", async,
     [](const CommandCall& c) { return run_with(c, commands::login, Text{"username"}, Text{"password"}); }},
    {"bcrypt_hash", async, [](const CommandCall& c) { return run_with(c, commands::bcrypt_hash, Text{"password"}); }},
    {"bcrypt_compare", async,
     [](const CommandCall& c) {
       return run_with(c, commands::bcrypt_compare, Text{"password"}, Text{"hash"});
     }},
    {"fs_append", async,
     [](const CommandCall& c) { return run_with(c, commands::fs_append, Text{"path"}, Text{"contents"}); }},
    {"check_online_status", async, started_elsewhere,
     [](const CommandCall& c, AnswerFn done) { start_with(c, std::move(done), commands::check_online_status); }},
    {"download_and_save_image", async, started_elsewhere,
     [](const CommandCall& c, AnswerFn done) {
       // The wrapper lets the page's arguments be read, and refused, before the application
       // handle, although the body takes the handle first.
       start_with(
           c, std::move(done),
           [](const std::string& url, const std::string& name, AppHandle& app, auto finished) {
             commands::download_and_save_image(app, url, name, std::move(finished));
           },
           Text{"imageUrl"}, Text{"fileName"}, App{});
     }},
    {"save_image_locally", async,
     [](const CommandCall& c) {
       return run_with(
           c, [](const std::string& url, const std::string& name, const std::vector<std::uint8_t>& data,
                 AppHandle& app) { return commands::save_image_locally(app, url, name, data); },
           Text{"imageUrl"}, Text{"fileName"}, ByteList{"imageData"}, App{});
     }},
    {"print_receipt_silent", async,
     [](const CommandCall& c) {
       // settings may be null but must be present, as AnyJson refuses only absence.
       return run_with(
           c, [](const std::string& html, const nlohmann::json& settings, AppHandle& app) {
             return commands::print_receipt_silent(app, html, settings);
           },
           Text{"htmlContent"}, AnyJson{"settings"}, App{});
     }},
    {"app_ready", async, [](const CommandCall& c) { return run_with(c, commands::app_ready); }},
    {"check_dependencies", async,
     [](const CommandCall& c) {
       // The body does not use the handle, but listing App means a call without one is refused.
       return run_with(c, [](AppHandle&) { commands::check_dependencies(); }, App{});
     }},
    {"app_quit", async, [](const CommandCall& c) { return run_with(c, commands::app_quit, App{}); }},
    {"app_get_asset_path", async,
     [](const CommandCall& c) { return run_with(c, commands::app_get_asset_path, App{}); }},
    {"app_get_executable_path", async,
     [](const CommandCall& c) { return run_with(c, commands::app_get_executable_path, App{}); }},
    {"increment_counter", async,
     [](const CommandCall& c) {
       // The first text is the field named in the refusal, the second the type looked up in the
       // registry.
       return run_with(c, commands::increment_counter, SharedState<CounterState>{"counter", "CounterState"});
     }},
    {"app_single_instance", async,
     [](const CommandCall& c) {
       return run_with(c, commands::app_single_instance,
                       SharedState<InstanceFlagState>{"state", "InstanceFlagState"});
     }},
}};

}  // namespace

std::span<const CommandEntry> command_table() { return table; }

const CommandEntry* find_command(std::string_view name) {
  // The table is static, so the returned pointer stays valid for tasks that run after the
  // dispatcher has returned.
  for (const auto& entry : table)
    if (entry.name == name) return &entry;
  return nullptr;
}

}  // namespace tillora::bridge
