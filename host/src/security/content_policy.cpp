#include "security/content_policy.h"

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

}  // namespace tillora
