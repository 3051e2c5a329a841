#include "security/content_policy.h"

#include <cctype>

#include <nlohmann/json.hpp>

namespace tillora {

std::string configured_policy(std::string_view app_scheme, const ConnectOrigins& origins) {
  // The asset protocol is reached as "asset:" here and as https://asset.localhost on Windows
  // web views; both stay listed so pictures of the image cache load either way.
  std::string policy = "default-src 'self' asset: https://asset.localhost data: ";
  policy += app_scheme;
  policy += ": 'unsafe-eval' 'unsafe-inline'; connect-src 'self'";
  for (std::string_view origin : {origins.maker, origins.backend, origins.storage}) {
    if (origin.empty()) continue;  // a deployment without that host
    policy += ' ';
    policy += origin;
  }
  return policy;
}

std::string served_page_policy(std::string_view policy, std::span<const std::string_view> global_digests,
                               std::span<const std::string_view> page_digests) {
  std::string text(policy);
  text += "; script-src 'self'";
  for (auto digests : {global_digests, page_digests}) {
    for (std::string_view digest : digests) {
      text += ' ';
      text += digest;
    }
  }
  return text;
}

namespace {

// A scheme as a rule's regular expression matches it at the start of a URL.
std::string scheme_filter(std::string_view scheme, std::string_view rest) {
  std::string filter = "^";
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c))) filter += '\\';
    filter += c;
  }
  filter += rest;
  return filter;
}

nlohmann::ordered_json rule(std::string filter, const char* action) {
  nlohmann::ordered_json entry;
  entry["trigger"]["url-filter"] = std::move(filter);
  entry["action"]["type"] = action;
  return entry;
}

}  // namespace

std::string print_view_rules(std::string_view app_scheme) {
  nlohmann::ordered_json rules = nlohmann::ordered_json::array();
  rules.push_back(rule(".*", "block"));
  for (std::string filter : {scheme_filter(app_scheme, ":"), scheme_filter("asset", "://localhost/"), scheme_filter("data", ":")})
    rules.push_back(rule(std::move(filter), "ignore-previous-rules"));
  return rules.dump();
}

}  // namespace tillora
