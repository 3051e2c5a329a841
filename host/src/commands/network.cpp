// The online probe (on the network thread) and the blocking GET. Each call has its own handle.
#include "commands/network.h"

#include "commands/commands.h"
#include "config/host_config.h"
#include "util/http_client.h"

namespace tillora::commands {

void check_online_status_at(const std::string& origin, std::chrono::milliseconds bound, std::function<void(bool)> done) {
  const std::string root = origin.ends_with('/') ? origin : origin + "/";
  http::Options options;
  options.head_timeout = bound;
  options.read_body = false;
  http::get_async(root, options, [done = std::move(done)](auto response) { done(response.has_value()); });
}

void check_online_status(std::function<void(bool)> done) {
  check_online_status_at(deployment_settings().backend_origin, kOnlineProbeBound, std::move(done));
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
