#!/usr/bin/env bash
# Configures and builds Lumaret into build/ (or $LUMARET_BUILD_DIR): the targets named as
# arguments, or everything (tests, benchmarks, fuzz seeds) when none is named.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${LUMARET_BUILD_DIR:-build}"
EXTRA=()
if [ -n "${CI:-}" ]; then
  EXTRA+=(-DLUMARET_WERROR=ON)
fi
# Without debug information unless asked for (LUMARET_BUILD_TYPE=RelWithDebInfo or Debug): it is
# most of the compile time. One default for every script, so that starting the window and running
# the tests share one build folder without rebuilding it from scratch in turn.
BUILD_TYPE="${LUMARET_BUILD_TYPE:-Release}"
if [ -n "${CI:-}" ]; then
  # Light optimisation: CI builds to run the tests, and -O3 on test code mostly costs time.
  EXTRA+=("-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG")
else
  # -O2, as with debug information: -O3 takes longer to compile, and GCC 12 then warns of values
  # it thinks may be used uninitialised in the message readers.
  EXTRA+=("-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")
fi
TARGETS=()
for t in "$@"; do TARGETS+=(--target "$t"); done
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "${EXTRA[@]}" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)" "${TARGETS[@]}"
