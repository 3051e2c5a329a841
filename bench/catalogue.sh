#!/usr/bin/env bash
# The product catalogue in Chromium with real IndexedDB against the sample back end:
# 5k, 20k and 50k generated products, the plain way and the store's way; prints medians.
# Extra arguments go to the driver (for example --sizes 5000 --quick).
set -euo pipefail
cd "$(dirname "$0")/../web"
exec node bench/catalogue.mjs "$@"
