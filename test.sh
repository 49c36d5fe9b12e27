#!/usr/bin/env bash
# Installs what the tests need, builds and runs every test.
#   ./test.sh [extra CMake arguments]
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh test "$@"
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j"$(nproc)"
