#!/usr/bin/env bash
# The till as the cashier sees it, in the real executable's window: exec to the login screen
# drawn (cold and warm), then scans of a 50k catalogue typed through the X server as a
# wedge scanner types them, key-down to the cart's DOM change, to the next frame and to
# pixels on screen, main-thread tasks over 50 ms, a payment's Enter to "Invoice Processed!".
# Its own X server on a free display and its own session bus; the sample back end on the
# build's back-end port. Settings: see host/tests/window/till_window_bench.cpp
# (e.g. TILLORA_BENCH_SCANS=50, TILLORA_BENCH_PERF=/tmp/web.perf).
set -euo pipefail
cd "$(dirname "$0")/.."
program=${BUILD_DIR:-host/build}/tests/till_window_bench
[[ -x $program ]] || { echo "build the host first (make build)"; exit 1; }
NO_AT_BRIDGE=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  "$program" --gtest_color=no --gtest_brief=1
