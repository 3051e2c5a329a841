#!/usr/bin/env bash
# Runs every suite, keeps going after a failing one, and ends with one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."
results=$PWD/test-results
rm -rf "$results"; mkdir -p "$results"
failed_suites=()

suite() {  # name, command...
  local name=$1; shift
  echo "=== $name"
  if ! "$@"; then failed_suites+=("$name"); fi
}

suite host-unit ctest --test-dir host/build -L unit --output-on-failure --timeout 300 \
  --output-junit "$results/host-unit.xml"
# Window tests print into PDF files through a private CUPS queue that the wrapper starts and stops.
# A private session bus, and no accessibility bridge, so the web views leave no bus daemons behind.
suite host-window env NO_AT_BRIDGE=1 scripts/setup-print-queue.sh xvfb-run -a -s "-screen 0 1920x1080x24" \
  dbus-run-session -- ctest --test-dir host/build -L window --output-on-failure --timeout 300 --output-junit "$results/host-window.xml"
suite host-tidy node scripts/host-tidy.mjs "$results/host-tidy.xml"
suite web-unit bash -c "cd web && npx vitest run --reporter=default --reporter=junit --outputFile.junit='$results/web-unit.xml'"
suite web-lint bash -c "cd web && node scripts/lint.mjs '$results/web-lint.xml'"
suite backend bash -c "cd sample-backend && node --test --test-reporter=spec --test-reporter-destination=stdout --test-reporter=junit --test-reporter-destination=$results/backend.xml test/"
if [[ -f web/vitest.e2e.config.ts ]]; then
  suite web-e2e bash -c "cd web && npx vitest run -c vitest.e2e.config.ts --reporter=default --reporter=junit --outputFile.junit='$results/web-e2e.xml'"
fi

node scripts/junit-summary.mjs "$results"/*.xml
summary=$?
if ((${#failed_suites[@]})); then
  echo "Failing suites: ${failed_suites[*]}" >&2
  # The summary line must stay last for CI: repeat it.
  node scripts/junit-summary.mjs "$results"/*.xml
  exit 1
fi
exit $summary
