#!/usr/bin/env bash
# Configures and builds Lumaret into build/ (or $LUMARET_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${LUMARET_BUILD_DIR:-build}"
EXTRA=()
if [ -n "${CI:-}" ]; then
  EXTRA+=(-DLUMARET_WERROR=ON)
fi
# CI builds without debug information: it is most of the compile time and nobody debugs there.
BUILD_TYPE="${LUMARET_BUILD_TYPE:-RelWithDebInfo}"
if [ -n "${CI:-}" ]; then
  BUILD_TYPE="${LUMARET_BUILD_TYPE:-Release}"
  # Light optimisation: CI builds to run the tests, and -O3 on test code mostly costs time.
  EXTRA+=("-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG")
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "${EXTRA[@]}" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
