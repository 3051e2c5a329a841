// http.fetch: one HTTP request on the host's side, to URLs of the HTTP scope only. A redirect is
// answered as it stands, so no request ever goes to an address the scope does not hold.
#include <cctype>
#include <chrono>

#include "services/page_services.h"
#include "services/service_host.h"
#include "util/http_client.h"
#include "util/text.h"

namespace tillora::services {
namespace {

using namespace std::chrono_literals;

constexpr auto kHeadTimeout = 30s;
constexpr auto kBodyTimeout = 30s;

Result<http::Request> request_of(const ServiceCall& call) {
  auto method = argument(call, OptionalText{"method"});
  if (!method) return fail(method.error());
  auto headers = argument(call, TextMap{"headers"});
  if (!headers) return fail(headers.error());
  auto body = argument(call, OptionalText{"body"});
  if (!body) return fail(body.error());
  http::Request request;
  request.follow_redirects = false;
  if (*method) {
    request.method = std::move(**method);
    for (char& c : request.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  request.headers = std::move(*headers);
  if (*body) request.body = std::move(**body);
  return request;
}

void fetch(ServiceHost& host, ServiceCall& call) {
  auto url = argument(call, Text{"url"});
  if (!url) return call.reply->reject(url.error());
  auto request = request_of(call);
  if (!request) return call.reply->reject(request.error());
  const AccessScopes* scopes = host.scopes();
  if (!scopes || !scopes->allows_http(*url)) return call.reply->reject("url not allowed on the configured scope: " + *url);
  // Waits on the network thread, never on a worker that a password check or a print needs.
  http::send_async(*url, *request,
                   {.head_timeout = kHeadTimeout, .body_timeout = kBodyTimeout, .max_body_bytes = kMaxFetchAnswerBytes},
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

}  // namespace tillora::services
