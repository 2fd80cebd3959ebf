#!/usr/bin/env bash
# Builds the interface tests of the thread, report, exports, automation, evidence and assistant
# with AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of their own
# (build-sanitize/, or $LUMARET_SANITIZE_DIR), and runs them through CTest like scripts/test.sh:
# a use-after-free or undefined behaviour in a window fails the run. Lean on purpose: -O1, no
# debug information, no benchmarks, fuzz targets or other tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_DIR="${LUMARET_SANITIZE_DIR:-build-sanitize}"
EXTRA=()
if [ -n "${CI:-}" ]; then
  EXTRA+=(-DLUMARET_WERROR=ON)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" \
  -DLUMARET_SANITIZE=ON -DLUMARET_BENCHMARKS=OFF "${EXTRA[@]}" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)"

. scripts/test-env.sh
# Leaks of the libraries at exit are not what this run looks for; a bad access ends the process
# (and the programs the tests start) with a report.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
