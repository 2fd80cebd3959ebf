#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: offscreen, in UTC, with a
# throw-away HOME so that no test touches the user's own files or settings.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
BUILD_DIR="${LUMARET_BUILD_DIR:-build}"

. scripts/test-env.sh

cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600
