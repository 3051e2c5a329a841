#pragma once
// The page's content-security policy: the configured text and what a served page adds to it;
// and the narrower rules of the view that prints the page's documents.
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

// The content rules (WebKit's content-blocker JSON) of the hidden view that prints a document:
// every load is refused before it is sent, but the application scheme's, the asset scheme's
// (which keeps to the asset scope itself) and data: pictures such as a QR code. Nothing of the
// network, and no file the page itself could not show.
std::string print_view_rules(std::string_view app_scheme);

}  // namespace tillora
