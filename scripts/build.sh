#!/usr/bin/env bash
# Installs what is missing for `run` or `test`, then configures and builds:
# the program alone for `run`, everything for `test`.
#   scripts/build.sh run|test [extra CMake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

purpose="${1:-run}"
shift || true
./scripts/install-deps.sh "$purpose"

build_dir="${BUILD_DIR:-build}"
jobs="$(nproc)"
cmake -S . -B "$build_dir" "$@"
targets=()
if [ "$purpose" = "run" ]; then
    targets=(--target tavrin)
fi
cmake --build "$build_dir" -j"$jobs" "${targets[@]}"
