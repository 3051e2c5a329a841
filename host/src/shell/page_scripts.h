#pragma once
// The scripts the shell puts into the page before any of the page's own scripts run.
#include <cstdint>
#include <string>
#include <string_view>

namespace tillora::shell {

// The script-message channel the bridge posts to (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kBridgeChannel = "tillora";
// The channel a frame's print() posts its document to; the host answers with the job's number.
inline constexpr std::string_view kPrintChannel = "tillora-print";

// Top frame only: defines window.__TILLORA_HOST__ (invoke, service, listen, once, emit,
// assetUrl, separator). `key` is the per-process bridge key; it lives only in this script's
// closure, so other frames and other origins cannot make calls the host accepts.
std::string bridge_script(std::string_view key, std::string_view separator);

// Runs window["_" + id](value) in the page, the value being `json_text`, which must be JSON
// from the host's own writer. The JSON goes into the script as it stands, as the literal of
// its value, so the engine reads it once and none of its escapes is escaped again (a JSON text
// is a JavaScript expression; the writer's output holds nothing else). Two things are written
// otherwise, to keep what JSON.parse would give and what the engine holds: a "__proto__" key
// goes in brackets, so that it makes a member and not the object's prototype, and each
// character beyond ASCII becomes its \u escape (inside strings, the only place JSON has such
// characters), so that the engine keeps the script at one byte a character. A function call
// rather than a script would cost the web view a little memory per call that it never gives
// back.
std::string page_function_script(std::uint32_t id, std::string_view json_text);

// Every frame but the top one: the frame's print() hands the frame's document to the host,
// which prints it silently (kiosk printing), and answers a promise of the job's number.
std::string frame_print_script();

}  // namespace tillora::shell
