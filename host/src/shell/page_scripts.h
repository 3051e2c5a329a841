#pragma once
// The scripts the shell puts into the page before any of the page's own scripts run.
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

// Every frame but the top one: the frame's print() hands the frame's document to the host,
// which prints it silently (kiosk printing), and answers a promise of the job's number.
std::string frame_print_script();

}  // namespace tillora::shell
