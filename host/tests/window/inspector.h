// The web view's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER, set for a test's run only):
// a small Node script evaluates code in the till's page and prints what it returns.
#pragma once

#include <nlohmann/json.hpp>

#include "window_harness.h"

namespace tillora::window_test {

// A loopback port nobody listens on now.
int free_port();

std::string shell_quote(const std::string& text);

// The value that `code` (an async function body) returns in the page of the host whose
// inspector listens on `port`: {"ok":true,"value":...} or {"ok":false,"error":...}. `dir`
// holds the script files.
nlohmann::json evaluate_in_page(const fs::path& dir, int port, const std::string& code);

// The environment that opens a run's inspector on `port`.
std::pair<std::string, std::string> inspector_environment(int port);

}  // namespace tillora::window_test
