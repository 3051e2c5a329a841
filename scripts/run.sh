#!/usr/bin/env bash
# Starts the sample back end on loopback and opens the till window; stops the back end on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
source ./deployment.env
port=${TILLORA_BACKEND_ORIGIN##*:}
node sample-backend/server.mjs --port "$port" --seed demo --state "${XDG_STATE_HOME:-$HOME/.local/state}/tillora-sample-backend.json" &
backend=$!
trap 'kill $backend 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
host/build/tillora
