// The online probe and the blocking GET. Each call builds its own client and drops it.
#include "commands/network.h"

#include "commands/commands.h"
#include "config/host_config.h"
#include "util/http_client.h"

namespace tillora::commands {

bool check_online_status_at(const std::string& origin, std::chrono::milliseconds bound) {
  const std::string root = origin.ends_with('/') ? origin : origin + "/";
  http::Options options;
  options.head_timeout = bound;
  options.read_body = false;
  return http::get(root, options).has_value();
}

bool check_online_status() {
  return check_online_status_at(deployment_settings().backend_origin, kOnlineProbeBound);
}

Result<std::string> make_request_with(const std::string& url, std::chrono::milliseconds head_timeout,
                                      std::chrono::milliseconds body_timeout) {
  http::Options options;
  options.head_timeout = head_timeout;
  options.body_timeout = body_timeout;
  auto response = http::get(url, options);
  if (!response) return fail(response.error().text());
  // An error page is still an answer: its body is the result, whatever the status.
  return response->text();
}

Result<std::string> make_request(const std::string& url) {
  return make_request_with(url, kRequestHeadTimeout, kRequestBodyTimeout);
}

}  // namespace tillora::commands
