#!/usr/bin/env bash
# The sales screen in Chromium with real IndexedDB against the sample back end, at 50k
# generated products: scan to line, the category view after a scan, long tasks, a text
# search that finds nothing, a quantity change in a cart of 100 lines; the screen's way
# and the literal way side by side. Extra arguments go to the driver (e.g. --size 5000).
set -euo pipefail
cd "$(dirname "$0")/../web"
exec node bench/till.mjs "$@"
