#pragma once
// The page's content-security policy: the configured text and what a served page adds to it.
#include <span>
#include <string>
#include <string_view>

namespace tillora {

// Origins the page may send requests to besides its own (full origins, scheme included).
struct ConnectOrigins {
  std::string_view maker;
  std::string_view backend;
  std::string_view storage;
};

// "default-src ...; connect-src ..." for pages served under `app_scheme` (e.g. "tillora").
std::string configured_policy(std::string_view app_scheme, const ConnectOrigins& origins);

// The configured policy plus the script-src directive of one served page: 'self', then the
// digests that apply to every page, then that page's own.
std::string served_page_policy(std::string_view policy, std::span<const std::string_view> global_digests,
                               std::span<const std::string_view> page_digests);

}  // namespace tillora
