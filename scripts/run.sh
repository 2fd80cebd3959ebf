#!/usr/bin/env bash
# Installs what is missing, builds and starts Lumaret (without debug information unless
# LUMARET_BUILD_TYPE asks for it). With --demo, first writes a synthetic sample backup under
# build/demo and starts Lumaret on that folder.
set -euo pipefail
cd "$(dirname "$0")/.."
DEMO=0
ARGS=()
for a in "$@"; do
  if [ "$a" = "--demo" ]; then DEMO=1; else ARGS+=("$a"); fi
done
scripts/install-deps.sh
# Only what this script starts: the window, its library and the demo backup's writer; the tests and
# benchmarks are scripts/test.sh's.
scripts/build.sh Lumaret App make_demo_backup
BUILD_DIR="${LUMARET_BUILD_DIR:-build}"
if [ "$DEMO" -eq 1 ]; then
  DEMO_DIR="$(pwd)/$BUILD_DIR/demo"
  mkdir -p "$DEMO_DIR"
  "$BUILD_DIR/bin/make_demo_backup" "$DEMO_DIR" >/dev/null
  export ZQ_DIR="$DEMO_DIR"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting Lumaret under Xvfb." >&2
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$BUILD_DIR/bin/Lumaret" "${ARGS[@]}"
fi
exec "$BUILD_DIR/bin/Lumaret" "${ARGS[@]}"
