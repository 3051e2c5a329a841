// http.fetch: one HTTP request on the host's side, to URLs of the HTTP scope only. A redirect is
// answered as it stands, so no request ever goes to an address the scope does not hold.
#include <chrono>

#include "shell/page_services.h"
#include "shell/shell_runtime.h"
#include "util/http_client.h"
#include "util/text.h"

namespace tillora::shell {
namespace {

using namespace std::chrono_literals;

constexpr auto kHeadTimeout = 30s;
constexpr auto kBodyTimeout = 30s;

Result<http::Request> request_of(const ServiceCall& call) {
  http::Request request;
  request.follow_redirects = false;
  if (auto m = call.args.find("method"); m != call.args.end() && !m->is_null()) {
    if (!m->is_string()) return fail("invalid args `method` for http.fetch: expected a string");
    request.method = m->get<std::string>();
    for (char& c : request.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (auto h = call.args.find("headers"); h != call.args.end() && !h->is_null()) {
    if (!h->is_object()) return fail("invalid args `headers` for http.fetch: expected an object of texts");
    for (const auto& [name, value] : h->items()) {
      if (!value.is_string()) return fail("invalid args `headers` for http.fetch: expected an object of texts");
      request.headers.emplace_back(name, value.get<std::string>());
    }
  }
  if (auto b = call.args.find("body"); b != call.args.end() && !b->is_null()) {
    if (!b->is_string()) return fail("invalid args `body` for http.fetch: expected a string");
    request.body = b->get<std::string>();
  }
  return request;
}

void fetch(ShellRuntime& shell, ServiceCall& call) {
  auto url = text_arg(call, "url");
  if (!url) return call.reply->reject(url.error());
  auto request = request_of(call);
  if (!request) return call.reply->reject(request.error());
  const AccessScopes* scopes = shell_scopes(shell);
  if (!scopes || !scopes->allows_http(*url)) return call.reply->reject("url not allowed on the configured scope: " + *url);
  // Waits on the network thread, never on a worker that a password check or a print needs.
  http::send_async(*url, *request, {.head_timeout = kHeadTimeout, .body_timeout = kBodyTimeout},
                   [reply = call.reply](std::expected<http::Response, http::Error> response) {
    if (!response) return reply->reject(response.error().text());
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, raw] : response->headers()) {
      const std::string value = util::utf8_lossy(raw);
      if (headers.contains(name)) headers[name] = headers[name].get<std::string>() + ", " + value;
      else headers[name] = value;
    }
    reply->resolve({{"status", response->status()}, {"url", util::utf8_lossy(response->url())}, {"headers", headers},
                    {"body", response->text()}});
  });
}

}  // namespace

void install_http_services(ServiceRegistry& registry) { registry.register_service("http.fetch", fetch); }

}  // namespace tillora::shell
