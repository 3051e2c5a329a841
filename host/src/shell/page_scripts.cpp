#include "shell/page_scripts.h"

#include <nlohmann/json.hpp>

namespace tillora::shell {
namespace {

// Inserts values into a script template as JavaScript string literals (JSON strings are
// valid JavaScript strings), never as raw text.
std::string fill(std::string_view script, std::string_view marker, std::string_view value) {
  std::string out(script);
  const std::string literal = nlohmann::json(std::string(value)).dump();
  for (std::size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + literal.size()))
    out.replace(at, marker.size(), literal);
  return out;
}

// The page's own policy forbids evaluating text as code, in injected scripts too: nothing
// here uses eval or Function. Built-ins are taken once, before page scripts can replace them.
constexpr std::string_view kBridge = R"JS((() => {
  'use strict';
  if (window !== window.top || Object.prototype.hasOwnProperty.call(window, '__TILLORA_HOST__')) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[@CHANNEL@];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const KEY = @KEY@;
  const SEPARATOR = @SEPARATOR@;
  const stringify = JSON.stringify;
  const defineProperty = Object.defineProperty;
  const hasOwn = Object.prototype.hasOwnProperty;
  const freeze = Object.freeze;
  const getRandomValues = crypto.getRandomValues.bind(crypto);
  const encode = encodeURIComponent;
  const PromiseCtor = Promise;

  const randomId = () => getRandomValues(new Uint32Array(1))[0];

  // A global "_<id>" that the host runs with a JSON value.
  function register(fn) {
    let id;
    do { id = randomId(); } while (hasOwn.call(window, '_' + id));
    defineProperty(window, '_' + id, { value: fn, writable: false, enumerable: false, configurable: true });
    return id;
  }
  function unregister(id) { delete window['_' + id]; }
  const reason = (e) => String(e && e.message ? e.message : e);

  // One call: two one-shot globals, one JSON object { cmd, callback, error, ...args }.
  function send(kind, name, args) {
    return new PromiseCtor((resolve, reject) => {
      if (typeof name !== 'string') { reject('the name of a call must be a string'); return; }
      if (args !== undefined && args !== null && (typeof args !== 'object' || Array.isArray(args))) {
        reject('the arguments of ' + name + ' must be an object');
        return;
      }
      let callback = 0;
      let error = 0;
      const settle = (fn) => (value) => { unregister(callback); unregister(error); fn(value); };
      callback = register(settle(resolve));
      error = register(settle(reject));
      let message;
      try {
        const call = {};
        for (const k of Object.keys(args || {})) call[k] = args[k];
        call.cmd = name;
        call.callback = callback;
        call.error = error;
        const encoded = stringify(call);
        if (typeof encoded !== 'string') throw new TypeError('the arguments of ' + name + ' cannot be sent');
        // The key (hex digits), the kind and the answer ids are written in directly: no
        // page-defined toJSON ever sees the key, and a call the host cannot read as a whole
        // still names where its answer goes.
        message = '{"key":"' + KEY + '","kind":"' + kind + '","callback":' + callback + ',"error":' + error +
          ',"call":' + encoded + '}';
      } catch (e) {
        // Arguments that JSON cannot carry: refuse now instead of leaving the call unanswered.
        unregister(callback);
        unregister(error);
        reject(reason(e));
        return;
      }
      post(message);
    });
  }

  function listen(event, handler, once) {
    if (typeof handler !== 'function') return PromiseCtor.reject('the handler of ' + event + ' must be a function');
    let listenerId = null;
    let stopped = false;
    const unlisten = () => {
      if (listenerId !== null) send('service', 'event.unlisten', { event, id: listenerId }).catch(() => {});
    };
    const stop = () => {
      if (stopped) return;
      stopped = true;
      unregister(handlerId);
      unlisten();
    };
    const handlerId = register((record) => {
      if (stopped) return;
      if (once) stop();
      handler(record);
    });
    return send('service', 'event.listen', { event, handler: handlerId }).then(
      (id) => {
        listenerId = id;
        if (stopped) unlisten();
        return stop;
      },
      (e) => {
        stopped = true;
        unregister(handlerId);
        throw e;
      });
  }

  const host = freeze({
    invoke: (cmd, args) => send('invoke', cmd, args),
    service: (name, args) => send('service', name, args),
    listen: (event, handler) => listen(event, handler, false),
    once: (event, handler) => listen(event, handler, true),
    emit: (event, payload) => send('service', 'event.emit', { event, payload }).then(() => undefined),
    assetUrl: (path) => 'asset://localhost/' + encode(String(path)),
    separator: SEPARATOR,
  });
  defineProperty(window, '__TILLORA_HOST__', { value: host, writable: false, enumerable: false, configurable: false });
})();
)JS";

// A frame's document, as the frame shows it, goes to the host in place of the web view's own
// print (which would print the till screen instead of the frame). print() answers the host's
// reply: a promise of the number the host gave the job, which its outcome in the event
// "silent-print-finished" carries; the frame's name goes along for the log only. Only the caller
// of print() hears that reply and only the host sends that event, so no other script can make
// a job read as printed.
constexpr std::string_view kFramePrint = R"JS((() => {
  'use strict';
  if (window === window.top) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[@CHANNEL@];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  function print() {
    const doc = document;
    const root = doc.documentElement;
    const doctype = doc.doctype ? '<!DOCTYPE ' + doc.doctype.name + '>' : '';
    return post(stringify({ kind: 'print', html: doctype + (root ? root.outerHTML : ''), frame: String(window.name) }));
  }
  Object.defineProperty(window, 'print', { value: print, writable: true, enumerable: true, configurable: true });
})();
)JS";

void append_escape(std::string& out, std::uint32_t unit) {
  static constexpr std::string_view kHex = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xFU];
}

// The code point of the UTF-8 sequence at `at` (moved past it); U+FFFD for a broken one,
// which the host's JSON writer never produces.
std::uint32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  const std::size_t length = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  std::uint32_t point = lead & (0x3FU >> length);
  if (length == 0 || at + length > text.size()) return 0xFFFD;
  for (std::size_t i = 0; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at]);
    if ((next & 0xC0U) != 0x80U) return 0xFFFD;
    point = (point << 6U) | (next & 0x3FU);
    ++at;
  }
  return point;
}

}  // namespace

std::string page_function_script(std::uint32_t id, std::string_view json_text) {
  const std::string head =
      "(() => { const f = window['_" + std::to_string(id) + "']; if (typeof f === 'function') f(";
  constexpr std::string_view kTail = "); })();";
  // As a key of an object literal "__proto__" would set the object's prototype; in brackets it
  // is an own member, as JSON.parse makes it.
  constexpr std::string_view kProtoKey = "\"__proto__\":";
  std::string script;
  script.reserve(head.size() + json_text.size() + kTail.size());
  script += head;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t at = 0; at < json_text.size();) {
    const char c = json_text[at];
    if (!in_string && json_text.substr(at).starts_with(kProtoKey)) {
      script += "[\"__proto__\"]:";
      at += kProtoKey.size();
    } else if (static_cast<unsigned char>(c) < 0x80) {
      if (in_string && !escaped && c == '"') in_string = false;
      else if (!in_string && c == '"') in_string = true;
      escaped = in_string && !escaped && c == '\\';
      script += c;
      ++at;
    } else if (const std::uint32_t point = next_code_point(json_text, at); point < 0x10000) {
      escaped = false;
      append_escape(script, point);
    } else {
      escaped = false;
      append_escape(script, 0xD800 + ((point - 0x10000) >> 10U));
      append_escape(script, 0xDC00 + ((point - 0x10000) & 0x3FFU));
    }
  }
  script += kTail;
  return script;
}

std::string bridge_script(std::string_view key, std::string_view separator) {
  return fill(fill(fill(kBridge, "@CHANNEL@", kBridgeChannel), "@KEY@", key), "@SEPARATOR@", separator);
}

std::string frame_print_script() { return fill(kFramePrint, "@CHANNEL@", kPrintChannel); }

}  // namespace tillora::shell
