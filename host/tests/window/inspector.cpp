// The page's code run through the web view's remote inspector (inspector.h).
#include "inspector.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tillora::window_test {
namespace {

// Evaluates code in the page through the remote inspector: argv = port, file with the
// code (an async function body). Prints {"ok":true,"value":...} or {"ok":false,"error":...}.
constexpr std::string_view kInspectorDriver = R"JS(
import { readFileSync } from 'node:fs'
const [port, file] = process.argv.slice(2)
const body = readFileSync(file, 'utf8')
const done = (out) => { process.stdout.write(JSON.stringify(out) + '\n'); process.exit(0) }
setTimeout(() => done({ ok: false, error: 'no answer from the page within 120 s' }), 120000)
// The till's page, not a hidden print view; it is listed once it has loaded.
let socket = null
let list = ''
for (let i = 0; i < 300 && !socket; i++) {
  list = await (await fetch(`http://127.0.0.1:${port}/`)).text()
  const row = list.split('<tr>').find((r) => r.includes('tillora://localhost/'))
  socket = row && /\/socket\/\d+\/\d+\/WebPage/.exec(row)
  if (!socket) await new Promise((r) => setTimeout(r, 200))
}
if (!socket) done({ ok: false, error: 'the page is not listed: ' + list.slice(-300) })
const ws = new WebSocket(`ws://127.0.0.1:${port}${socket[0]}`)
ws.onerror = () => done({ ok: false, error: 'the inspector socket failed' })
let target = null
const call = (id, method, params) =>
  ws.send(JSON.stringify({ id: 1000 + id, method: 'Target.sendMessageToTarget', params: { targetId: target, message: JSON.stringify({ id, method, params }) } }))
ws.onmessage = (event) => {
  const message = JSON.parse(event.data)
  if (message.method === 'Target.targetCreated' && message.params.targetInfo.type === 'page') {
    target = message.params.targetInfo.targetId
    // The code's promise, then its settled value.
    call(1, 'Runtime.evaluate', { expression: '(async () => {\n' + body + '\n})()' })
  } else if (message.method === 'Target.dispatchMessageFromTarget') {
    const answer = JSON.parse(message.params.message)
    if (answer.error) done({ ok: false, error: JSON.stringify(answer.error) })
    const r = answer.result
    if (answer.id === 1) {
      if (r.wasThrown) done({ ok: false, error: JSON.stringify(r.result.description ?? r.result) })
      call(2, 'Runtime.awaitPromise', { promiseObjectId: r.result.objectId, returnByValue: true })
    } else if (answer.id === 2) {
      if (r.wasThrown) done({ ok: false, error: JSON.stringify(r.result.description ?? r.result.value ?? r.result) })
      done({ ok: true, value: r.result.value ?? null })
    }
  }
}
)JS";

}  // namespace

// Binding to port 0 makes the kernel pick an unused port, getsockname reads it back, and closing
// the socket leaves it for the caller. Nothing reserves the number after the close, so it should
// be used soon.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The braces zero sin_port, and that zero is the request for any unused port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // getsockname takes the buffer's size here and overwrites address, so the port read below is the
  // one the kernel chose.
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  int port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// Inside single quotes the shell expands nothing, so only a quote in the text needs care: it
// closes the string, adds an escaped quote and opens the string again. For example, it's becomes
// 'it'\''s', and an empty text becomes '', which still counts as one argument.
std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The code travels to Node in a file, so it needs no quoting for the shell. The call blocks until
// the driver exits, and the driver's own timer ends it after 120 s if the page stays silent.
nlohmann::json evaluate_in_page(const fs::path& dir, int port, const std::string& code) {
  using nlohmann::json;
  // Shared by all calls in this process, so each evaluation gets a file of its own: eval-1.js,
  // eval-2.js and so on.
  static int counter = 0;
  fs::path file = dir / ("eval-" + std::to_string(++counter) + ".js");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Node reads it.
  std::ofstream(file) << code;
  fs::path driver = dir / "inspector-driver.mjs";
  // Written once per folder; later calls with the same dir reuse it.
  if (!fs::exists(driver)) std::ofstream(driver) << kInspectorDriver;
  // WebSocket is a global from Node 22 on; Node 20 offers it behind a flag.
  static const std::string flags =
      std::system("node -e \"process.exit(typeof WebSocket === 'function' ? 0 : 1)\" >/dev/null 2>&1") == 0
          ? "--no-warnings "
          : "--experimental-websocket --no-warnings ";
  // Standard error is merged into the output so that a failure of Node itself reaches the caller
  // as text. The flags silence Node's warnings, which would otherwise mix with the JSON and spoil
  // the parse.
  std::string out = command_output("node " + flags + shell_quote(driver.string()) + " " +
                                   std::to_string(port) + " " + shell_quote(file.string()) + " 2>&1");
  // With false as the last argument a parse failure gives a discarded value instead of an
  // exception; the raw output then becomes the error text.
  json answer = json::parse(out, nullptr, false);
  if (answer.is_discarded()) return json{{"ok", false}, {"error", out}};
  return answer;
}

// The port must be the one later given to evaluate_in_page, whose driver also connects to
// 127.0.0.1.
std::pair<std::string, std::string> inspector_environment(int port) {
  return {"WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:" + std::to_string(port)};
}

}  // namespace tillora::window_test
