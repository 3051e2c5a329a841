#!/usr/bin/env bash
# Builds the web application, then the host that embeds it: the till alone (`tillora`), or the
# host's build targets named as arguments (`all`: the till and every test program, as `make test`
# builds them; `benchmarks`: what `make bench` runs). BUILD_DIR picks the host build folder, JOBS
# the number of compilers at once (all cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
source ./deployment.env
export VITE_BACKEND_ORIGIN=$TILLORA_BACKEND_ORIGIN VITE_STORAGE_ORIGIN=$TILLORA_STORAGE_ORIGIN \
       VITE_STORAGE_BUCKET=$TILLORA_STORAGE_BUCKET VITE_MAKER_ORIGIN=$TILLORA_MAKER_ORIGIN
(cd web && npm run --silent build)
BUILD_DIR=${BUILD_DIR:-host/build}
dist_option=(); [[ -n ${TILLORA_WEB_DIST:-} ]] && dist_option=(-DTILLORA_WEB_DIST="$(realpath "$TILLORA_WEB_DIST")")
cmake -S host -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "${dist_option[@]}" \
  -DTILLORA_BACKEND_ORIGIN="$TILLORA_BACKEND_ORIGIN" -DTILLORA_STORAGE_ORIGIN="$TILLORA_STORAGE_ORIGIN" \
  -DTILLORA_STORAGE_BUCKET="$TILLORA_STORAGE_BUCKET" -DTILLORA_MAKER_ORIGIN="$TILLORA_MAKER_ORIGIN" \
  -DTILLORA_UPDATE_ENDPOINT="$TILLORA_UPDATE_ENDPOINT" >/dev/null
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}" --target "${@:-tillora}"
