#!/usr/bin/env bash
# Start-up of the till in its own web view: exec to the login screen on screen, cold and
# warm, with the web process's memory, for both compositing policies (the till draws with the
# CPU; see host/src/shell/compositing.cpp). Runs the benchmark build of the host on the web
# build the till embeds, under Xvfb, on a private session bus as a desktop session has one.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=${TILLORA_WEB_DIST:-web/dist}
[[ -f $dist/index.html ]] || { echo "build the web application first (make build)"; exit 1; }
NO_AT_BRIDGE=1 exec dbus-run-session -- node web/bench/startup.mjs --dist "$dist" "$@"
