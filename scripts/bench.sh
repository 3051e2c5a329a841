#!/usr/bin/env bash
# Prints figures; never fails a test run. Each benchmark lives beside its area.
set -euo pipefail
cd "$(dirname "$0")/.."
for b in bench/*.sh; do [[ -e $b ]] || continue; echo "=== $b"; bash "$b" || echo "benchmark $b failed"; done
