#!/usr/bin/env bash
# The long durability run: N cash sales through the real till window against the sample back
# end, with seeded host and web-process kills and back-end upload faults; prints the figures
# and the seed (a failing seed reproduces). `make test` runs the same driver short.
#   SALES (200)  KILLS (20)  FAULTS (60)  SEED (random, printed)  BUILD_DIR (host/build)
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-host/build}
SALES=${SALES:-200}
KILLS=${KILLS:-20}
FAULTS=${FAULTS:-60}
SEED=${SEED:-$(( (RANDOM << 15 | RANDOM) % 1000000 + 1 ))}
mkdir -p test-results
# What the test program reads at run time (ctest gives `make test` the same).
export TILLORA_TEST_EXE=$(realpath -m "$BUILD_DIR/tillora") TILLORA_TEST_PAGES=$PWD/host/tests/window/pages TILLORA_TEST_REPO=$PWD
report=$PWD/test-results/soak-$SEED.txt
: >"$report"
echo "soak: seed $SEED, $SALES sales, $KILLS kills, $FAULTS back-end faults (figures also in $report)"
TILLORA_SOAK_SALES=$SALES TILLORA_SOAK_KILLS=$KILLS TILLORA_SOAK_FAULTS=$FAULTS TILLORA_SOAK_SEED=$SEED \
TILLORA_SOAK_REPORT=$report NO_AT_BRIDGE=1 \
  scripts/setup-print-queue.sh xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  "$BUILD_DIR/tests/soak_window_test" --gtest_filter='SoakWindow.*' --gtest_color=no
status=$?
echo
cat "$report"
echo "soak: seed $SEED: $([[ $status == 0 ]] && echo passed || echo FAILED)"
exit $status
