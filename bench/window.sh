#!/usr/bin/env bash
# The till as the cashier sees it, in the real executable's window: exec to the login screen
# drawn (cold and warm), then scans of a 50k catalogue typed through the X server as a
# wedge scanner types them, key-down to the cart's DOM change, to the next frame and to
# the totals' and the new line's pixels on screen, the web and UI processes' CPU per scan,
# main-thread tasks over 50 ms, a payment's Enter to "Invoice Processed!".
# Its own X server on a free display and its own session bus; the sample back end on the
# build's back-end port. Settings: the table in host/bench/README.md
# (e.g. TILLORA_BENCH_SCANS=50, TILLORA_BENCH_PERF=/tmp/web.perf).
# TILLORA_BENCH_AGAINST=<another checkout, built with its benchmarks> runs that checkout's
# benchmark and this one's in turn, TILLORA_BENCH_ROUNDS times (2 by default), so that both
# builds meet the same load; each line is prefixed with its checkout's folder name.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -n ${TILLORA_BENCH_AGAINST:-} ]]; then
  other=$(realpath "$TILLORA_BENCH_AGAINST")
  here=$PWD
  for ((round = 1; round <= ${TILLORA_BENCH_ROUNDS:-2}; round++)); do
    for tree in "$other" "$here"; do
      echo "=== round $round: $tree ($(uptime))"
      TILLORA_BENCH_AGAINST='' bash "$tree/bench/window.sh" 2>&1 | sed "s|^|[$(basename "$tree")] |" ||
        echo "[$(basename "$tree")] the run failed"
    done
  done
  exit 0
fi
build=${BUILD_DIR:-host/build}
program=$build/bench/till_window_bench
[[ -x $program ]] || { echo "build the benchmarks first (make bench)"; exit 1; }
# What the program reads at run time: the till it drives, the fixture pages, the checkout.
export TILLORA_TEST_EXE=$(realpath -m "$build/tillora") TILLORA_TEST_PAGES=$PWD/host/tests/window/pages TILLORA_TEST_REPO=$PWD
NO_AT_BRIDGE=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  "$program" --gtest_color=no --gtest_brief=1
