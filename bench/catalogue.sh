#!/usr/bin/env bash
# The product catalogue with real IndexedDB against the sample back end, in Chromium and in
# the till's own web view (WebKitGTK, the benchmark build of the host under Xvfb), side by
# side: 20k and 50k generated products, the plain way and the store's way; prints medians.
# Extra arguments go to the driver (for example --sizes 20000 --engines webkit --quick).
set -euo pipefail
cd "$(dirname "$0")/../web"
exec node bench/catalogue.mjs "$@"
