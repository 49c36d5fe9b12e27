#!/usr/bin/env bash
# Installs what the tests need, builds and runs every test.
#   ./test.sh [extra CMake arguments]
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh test "$@"
cd "${BUILD_DIR:-build}"
# --progress names each test as it ends, so a wait on the slow remote tests
# is not a silent one.
ctest --output-on-failure --progress -j"$(nproc)"
