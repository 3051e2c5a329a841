#pragma once
// What every web view of the till is set to, whatever document it shows.
#include <webkit2/webkit2.h>

namespace tillora::shell {

// No connection and no name lookup that the content policy never judges: the engine's
// speculative work (DNS prefetching, <link rel=dns-prefetch|preconnect|prefetch>, the
// preconnect of a clicked link, early hints) would reach any host a document names, even one
// the policy refuses to load from, and a looked-up name alone can carry data out.
void refuse_speculative_connections(WebKitSettings* settings);

}  // namespace tillora::shell
