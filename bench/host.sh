#!/usr/bin/env bash
# Host figures, measured with the real shell on fixture pages under Xvfb:
#  - exec to the page's load event, with a fresh profile (cold) and again with the same one (warm);
#  - peak memory (VmHWM) of the host process, of its web processes, and their sum;
#  - the bridge round trip of 1,000 app_ready calls: median, mean, 99th percentile;
#  - the host's memory (VmRSS) before and after BENCH_BRIDGE_CALLS bridge calls (1,000,000).
set -euo pipefail
cd "$(dirname "$0")/.."
probe=$PWD/host/build/tests/bridge_test
[[ -x $probe ]] || { echo "build the benchmarks first (make bench)"; exit 1; }
# The probe shell serves the fixture pages from here.
export TILLORA_TEST_PAGES=$PWD/host/tests/window/pages
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/data XDG_STATE_HOME=$tmp/state XDG_CACHE_HOME=$tmp/cache
export BENCH_PROBE=$probe BENCH_TMP=$tmp BENCH_CALLS=${BENCH_BRIDGE_CALLS:-1000000}

# One X server for every run, started first so its own start-up is not counted; xvfb-run -a
# takes a display no other run holds. A private session bus and no accessibility bridge, so
# the runs leave no bus or at-spi process behind.
export NO_AT_BRIDGE=1
xvfb-run -a dbus-run-session -- bash <<'INNER'
set -uo pipefail
field() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/status" 2>/dev/null; }
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do echo "$child"; descendants "$child"; done
}
wait_line() {  # file, line, pid: true once the line is there, false when the process ended first
  until grep -qx "$2" "$1" 2>/dev/null; do kill -0 "$3" 2>/dev/null || return 1; sleep 0.05; done
}
# The host and every web process it started, read while the page waits at its last mark.
peaks() {
  local host=$1 web=0 n=0 p kb
  for p in $(descendants "$host"); do
    kb=$(field "$p" VmHWM); [[ -n $kb ]] || continue
    web=$((web + kb)); n=$((n + 1))
  done
  kb=$(field "$host" VmHWM)
  echo "BENCH $2-host-peak-rss-kb $kb"
  echo "BENCH $2-web-processes-peak-rss-kb $web ($n processes)"
  echo "BENCH $2-host-and-web-peak-rss-kb $((kb + web))"
}
start_page() {  # name, page
  date +%s%3N >"$BENCH_TMP/$1.start"
  "$BENCH_PROBE" --probe-shell "$2" >"$BENCH_TMP/$1.out" 2>"$BENCH_TMP/$1.err" &
  echo $! >"$BENCH_TMP/$1.pid"
}
load_figures() {  # name, pid
  local start load
  start=$(cat "$BENCH_TMP/$1.start")
  load=$(awk '/^BENCH load-epoch-ms/ {print $3}' "$BENCH_TMP/$1.out")
  [[ -n $load ]] && echo "BENCH $1-exec-to-load-event-ms $((load - start))"
}

for run in cold warm; do
  start_page "$run" bench.html; pid=$(cat "$BENCH_TMP/$run.pid")
  if wait_line "$BENCH_TMP/$run.out" "BENCH mark end" "$pid"; then
    load_figures "$run"
    [[ $run == cold ]] && grep -h '^BENCH app_ready' "$BENCH_TMP/$run.out"
    peaks "$pid" "$run"
  else
    echo "no figures for the $run start"; cat "$BENCH_TMP/$run.err"
  fi
  wait "$pid" || true
done

start_page calls "load.html?calls=$BENCH_CALLS"; pid=$(cat "$BENCH_TMP/calls.pid")
if wait_line "$BENCH_TMP/calls.out" "BENCH mark before" "$pid"; then
  before=$(field "$pid" VmRSS)
  if wait_line "$BENCH_TMP/calls.out" "BENCH mark after" "$pid"; then
    after=$(field "$pid" VmRSS)
    grep -h '^BENCH bridge-calls' "$BENCH_TMP/calls.out"
    echo "BENCH host-rss-before-calls-kb $before"
    echo "BENCH host-rss-after-calls-kb $after"
    echo "BENCH host-rss-growth-bytes-per-call $(( (after - before) * 1024 / BENCH_CALLS ))"
  fi
else
  echo "no figures for the bridge calls"; cat "$BENCH_TMP/calls.err"
fi
wait "$pid" || true
INNER
