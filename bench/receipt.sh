#!/usr/bin/env bash
# The receipts in Chromium: building a 100-line paid receipt with its QR code, and the
# press of "Print" to the first copy's print call. Extra arguments go to the driver.
set -euo pipefail
cd "$(dirname "$0")/../web"
exec node bench/receipt.mjs "$@"
