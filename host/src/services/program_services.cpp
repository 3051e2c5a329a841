// shell.run, shell.spawn, shell.write, shell.kill and shell.open. Only what a rule of the shell
// scope allows is started, with the rule's own arguments at its fixed positions; what the page
// sent there is never passed on. Every process started for the page is one of the host's
// children, so it ends when the application does.
#include <gio/gio.h>

#include <charconv>
#include <cstring>
#include <map>
#include <memory>

#include "services/glib_holders.h"
#include "services/page_services.h"
#include "services/service_host.h"
#include "util/text.h"

namespace tillora::services {
namespace {

std::string error_text(const GError* error, std::string_view fallback) {
  return error && error->message ? error->message : std::string(fallback);
}

pid_t pid_of(GSubprocess* process) {
  // The identifier is the process id in decimal; none once the process has ended.
  const char* id = g_subprocess_get_identifier(process);
  pid_t pid = 0;
  if (id) std::from_chars(id, id + std::strlen(id), pid);
  return pid;
}

std::string bytes_text(GBytes* bytes) {
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return util::utf8_lossy(std::string_view(data ? data : "", size));
}

// The exit code, null when a signal ended the process.
nlohmann::json exit_json(GSubprocess* process) {
  nlohmann::json out{{"code", nullptr}, {"signal", nullptr}};
  if (g_subprocess_get_if_exited(process)) out["code"] = g_subprocess_get_exit_status(process);
  else if (g_subprocess_get_if_signaled(process)) out["signal"] = g_subprocess_get_term_sig(process);
  return out;
}

// The allowed program call, or the refusal text.
Result<ProgramInvocation> allowed_call(const ServiceHost& host, const ServiceCall& call) {
  auto program = argument(call, Text{"program"});
  if (!program) return fail(program.error());
  const AccessScopes* scopes = host.scopes();
  if (!scopes) return fail("the access scopes could not be built: the application-data folder is unknown");
  auto invocation = scopes->resolve_program_call(*program, *argument(call, OptionalJson{"args"}));
  if (!invocation) return invocation;
  // A side program lies beside the executable, never on the search path.
  if (invocation->sidecar) {
    if (host.executable().empty()) return fail("the folder of the executable is unknown");
    invocation->program = (host.executable().parent_path() / invocation->program).string();
  }
  return invocation;
}

Result<GObjectPtr<GSubprocess>> start(const ProgramInvocation& invocation, GSubprocessFlags flags) {
  std::vector<std::string> args{invocation.program};
  args.insert(args.end(), invocation.args.begin(), invocation.args.end());
  std::vector<const char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  GObjectPtr<GSubprocess> process(g_subprocess_newv(argv.data(), flags, &error));
  if (!process) return fail(error_text(error, "the program could not be started"));
  return process;
}

// --- shell.run -------------------------------------------------------------------------------

struct RunState {
  ServiceHost* host;
  std::shared_ptr<ServiceReply> reply;
  pid_t pid;
  GObjectPtr<GSubprocess> process;
};

void run_program(ServiceHost& host, ServiceCall& call) {
  auto invocation = allowed_call(host, call);
  if (!invocation) return call.reply->reject(invocation.error());
  auto process = start(*invocation, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  if (!process) return call.reply->reject(process.error());
  const pid_t pid = pid_of(process->get());
  if (pid > 0) host.children().add(pid);
  GSubprocess* running = process->get();
  auto* state = new RunState{&host, call.reply, pid, std::move(*process)};
  // Completes once both outputs are closed and the program has ended.
  g_subprocess_communicate_async(
      running, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<RunState> state(static_cast<RunState*>(data));
        auto* process = G_SUBPROCESS(source);
        g_autoptr(GBytes) out = nullptr;
        g_autoptr(GBytes) err = nullptr;
        g_autoptr(GError) error = nullptr;
        if (state->pid > 0) state->host->children().remove(state->pid);
        if (!g_subprocess_communicate_finish(process, result, &out, &err, &error)) {
          state->reply->reject(error_text(error, "the program's output could not be read"));
        } else {
          nlohmann::json answer = exit_json(process);
          answer.erase("signal");
          answer["stdout"] = bytes_text(out);
          answer["stderr"] = bytes_text(err);
          state->reply->resolve(answer);
        }
      },
      state);
}

// --- shell.spawn, shell.write, shell.kill ---------------------------------------------------

// One spawned program: its output goes to the page's function "_<handler>" as
// {event: "Stdout" | "Stderr", payload: line}, and last {event: "Terminated", payload:
// {code, signal}}, once both outputs are closed and the program has ended.
struct Spawned {
  ServiceHost* host;
  GObjectPtr<GSubprocess> process;
  pid_t pid;
  std::string window;
  std::uint32_t handler;
  int open_parts = 3;  // stdout, stderr, the program itself
};

std::map<pid_t, Spawned*>& spawned() {
  static std::map<pid_t, Spawned*> processes;  // main thread only
  return processes;
}

void send_event(Spawned& s, std::string_view event, const nlohmann::json& payload) {
  s.host->run_page_function(s.window, s.handler, nlohmann::json{{"event", event}, {"payload", payload}}.dump());
}

void part_done(Spawned* s) {
  if (--s->open_parts > 0) return;
  std::unique_ptr<Spawned> done(s);
  send_event(*s, "Terminated", exit_json(s->process.get()));
  spawned().erase(s->pid);
  s->host->children().remove(s->pid);
}

struct LineReader {
  Spawned* owner;
  GObjectPtr<GDataInputStream> stream;
  const char* event;
};

void read_next_line(LineReader* reader);

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
  auto* reader = static_cast<LineReader*>(data);
  gsize length = 0;
  g_autoptr(GError) error = nullptr;
  g_autofree char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &error);
  if (line) {
    send_event(*reader->owner, reader->event, util::utf8_lossy(std::string_view(line, length)));
    read_next_line(reader);
    return;
  }
  // The end of the output, or a read that failed: this part is over.
  if (error) send_event(*reader->owner, "Error", std::string(error->message ? error->message : "read failed"));
  Spawned* owner = reader->owner;
  delete reader;
  part_done(owner);
}

void read_next_line(LineReader* reader) {
  g_data_input_stream_read_line_async(reader->stream.get(), G_PRIORITY_DEFAULT, nullptr, on_line, reader);
}

void read_lines(Spawned* owner, GInputStream* pipe, const char* event) {
  GObjectPtr<GDataInputStream> stream(g_data_input_stream_new(pipe));
  g_data_input_stream_set_newline_type(stream.get(), G_DATA_STREAM_NEWLINE_TYPE_ANY);
  read_next_line(new LineReader{owner, std::move(stream), event});
}

void spawn_program(ServiceHost& host, ServiceCall& call) {
  auto handler = argument(call, U32{"onEvent"});
  if (!handler) return call.reply->reject(handler.error());
  auto invocation = allowed_call(host, call);
  if (!invocation) return call.reply->reject(invocation.error());
  auto process = start(*invocation, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                     G_SUBPROCESS_FLAGS_STDERR_PIPE));
  if (!process) return call.reply->reject(process.error());
  const pid_t pid = pid_of(process->get());
  auto* s = new Spawned{&host, std::move(*process), pid, call.window, *handler};
  host.children().add(s->pid);
  spawned()[s->pid] = s;
  call.reply->resolve(s->pid);
  read_lines(s, g_subprocess_get_stdout_pipe(s->process.get()), "Stdout");
  read_lines(s, g_subprocess_get_stderr_pipe(s->process.get()), "Stderr");
  g_subprocess_wait_async(
      s->process.get(), nullptr, [](GObject*, GAsyncResult*, gpointer data) { part_done(static_cast<Spawned*>(data)); },
      s);
}

// A process this page spawned and that still runs, or the refusal text.
Result<Spawned*> spawned_process(const ServiceCall& call) {
  auto pid = argument(call, U32{"pid"});
  if (!pid) return fail(pid.error());
  auto it = spawned().find(static_cast<pid_t>(*pid));
  if (it == spawned().end()) return fail("no running program with the id " + std::to_string(*pid) + " was started by the page");
  return it->second;
}

struct WriteState {
  std::string bytes;
  std::shared_ptr<ServiceReply> reply;
  GObjectPtr<GOutputStream> stream;  // kept until the write is done
};

void write_input(ServiceHost& /*host*/, ServiceCall& call) {
  auto s = spawned_process(call);
  if (!s) return call.reply->reject(s.error());
  auto bytes = argument(call, TextOrBytes{"data"});
  if (!bytes) return call.reply->reject(bytes.error());
  auto* state = new WriteState{std::move(*bytes), call.reply, add_reference(g_subprocess_get_stdin_pipe((*s)->process.get()))};
  g_output_stream_write_all_async(
      state->stream.get(), state->bytes.data(), state->bytes.size(), G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<WriteState> state(static_cast<WriteState*>(data));
        g_autoptr(GError) error = nullptr;
        if (g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &error)) {
          state->reply->resolve(nullptr);
        } else {
          state->reply->reject(error_text(error, "the program's input could not be written"));
        }
      },
      state);
}

void kill_program(ServiceHost& /*host*/, ServiceCall& call) {
  auto s = spawned_process(call);
  if (!s) return call.reply->reject(s.error());
  g_subprocess_force_exit((*s)->process.get());
  call.reply->resolve(nullptr);
}

// --- shell.open ------------------------------------------------------------------------------

// The system's handler for links: "xdg-open", found on the search path.
constexpr const char* kOpener = "xdg-open";

void open_target(ServiceHost& host, ServiceCall& call) {
  auto target = argument(call, Text{"target"});
  if (!target) return call.reply->reject(target.error());
  const AccessScopes* scopes = host.scopes();
  if (!scopes || !scopes->open_allowed(*target))
    return call.reply->reject("the target " + util::quoted(*target) + " is not allowed to be opened");
  auto process = start(ProgramInvocation{kOpener, {*target}, false}, G_SUBPROCESS_FLAGS_NONE);
  if (!process) return call.reply->reject(process.error());
  // The handler may outlive this program: it is not one of the children, only reaped. The
  // reference goes with the wait and is dropped when it ends.
  GSubprocess* opener = process->release();
  g_subprocess_wait_async(
      opener, nullptr, [](GObject* source, GAsyncResult*, gpointer) { GObjectPtr<GObject> done(source); }, nullptr);
  call.reply->resolve(nullptr);
}

}  // namespace

void install_program_services(ServiceRegistry& registry) {
  registry.register_service("shell.run", run_program);
  registry.register_service("shell.spawn", spawn_program);
  registry.register_service("shell.write", write_input);
  registry.register_service("shell.kill", kill_program);
  registry.register_service("shell.open", open_target);
}

}  // namespace tillora::services
