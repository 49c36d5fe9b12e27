#!/usr/bin/env bash
# Builds the library, the program, the tests and the benchmarks with
# AddressSanitizer, UndefinedBehaviorSanitizer and leak checking in a build
# dir of their own, then runs every test with CTest. Any sanitizer report
# ends its test program with a failure.
#   scripts/sanitize.sh [extra CMake arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh test

build_dir="${SANITIZE_BUILD_DIR:-build-sanitize}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_SANITIZE=ON "$@"
cmake --build "$build_dir" -j"$(nproc)"

# Exported, so that the test programs and every program they start inherit
# them. Qt is built without frame pointers: only the slow unwinder follows a
# leak's allocation back through Qt's frames to the code that asked for it,
# which the suppressions need to tell Qt's own leaks from ours. The frames
# they name lie within the first dozen; unwinding the default 30 on every
# allocation slows the GUI enough to break the tests' responsiveness bounds.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:fast_unwind_on_malloc=0:malloc_context_size=16:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$build_dir"
ctest --output-on-failure -j"$(nproc)"
