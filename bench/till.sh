#!/usr/bin/env bash
# The sales screen with real IndexedDB against the sample back end, in Chromium and in the
# till's own web view (WebKitGTK, the benchmark build of the host under Xvfb), side by side,
# at 20k and 50k generated products: scan to line, the category view after a scan, long
# tasks, a text search that finds nothing, a quantity change in a cart of 100 lines; the
# screen's way and the literal way. Extra arguments go to the driver (e.g. --sizes 5000
# --engines webkit).
set -euo pipefail
cd "$(dirname "$0")/../web"
exec node bench/till.mjs "$@"
