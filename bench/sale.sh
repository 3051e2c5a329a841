#!/usr/bin/env bash
# A confirmed sale, from Enter in the payment dialog to the cart emptied and the queue
# entry on disk, in Chromium and in the till's own web view (WebKitGTK, the benchmark build
# of the host under Xvfb), side by side, at 20k and 50k generated products, the store's way
# and the literal way; and the customer search over 5,000 customers. Extra arguments go to
# the driver (e.g. --sizes 5000 --engines webkit).
set -euo pipefail
cd "$(dirname "$0")/../web"
exec node bench/sale.mjs "$@"
