#!/usr/bin/env bash
# Host figures: exec to the page's load event, peak RSS, and the bridge round trip of
# 1,000 app_ready calls, measured with the real shell on a fixture page under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
probe=host/build/tests/bridge_test
[[ -x $probe ]] || { echo "build the host first (make build)"; exit 1; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache
# Start the X server first so its own start-up is not counted.
xvfb-run -a bash -c '
  start=$(date +%s%3N)
  /usr/bin/time -f "BENCH peak-rss-kb %M" "$0" --probe-shell bench.html >"$1/out" 2>"$1/err" || true
  echo "$start" >"$1/start"' "$probe" "$tmp"
start=$(cat "$tmp/start")
load=$(awk '/^BENCH load-epoch-ms/ {print $3}' "$tmp/out")
[[ -n $load ]] || { echo "no figures"; cat "$tmp/err"; exit 1; }
echo "BENCH exec-to-load-event-ms $((load - start))"
grep -h '^BENCH app_ready' "$tmp/out"
grep -h '^BENCH peak-rss' "$tmp/err"
