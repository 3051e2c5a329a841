#!/usr/bin/env bash
# A confirmed sale, from Enter in the payment dialog to the cart emptied and the queue
# entry on disk, at 50k generated products, the store's way and the literal way; and the
# customer search over 5,000 customers. Extra arguments go to the driver.
set -euo pipefail
cd "$(dirname "$0")/../web"
exec node bench/sale.mjs "$@"
