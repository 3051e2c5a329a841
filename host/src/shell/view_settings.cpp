#include "shell/view_settings.h"

#include <array>
#include <string_view>

namespace tillora::shell {
namespace {

// The engine's features behind those hints, by their identifiers; one this engine does not
// know is simply not there to switch off. (The older DNS-prefetching setting is off by default
// and no longer does anything.)
constexpr std::array<std::string_view, 4> kSpeculativeFeatures = {
    "LinkDNSPrefetch", "LinkPreconnect", "LinkPreconnectEarlyHints", "LinkPrefetch"};

}  // namespace

void refuse_speculative_connections(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const char* id = webkit_feature_get_identifier(feature);
    for (auto name : kSpeculativeFeatures)
      if (id && name == id) webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

}  // namespace tillora::shell
