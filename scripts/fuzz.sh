#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each on its
# seed corpus for the given number of seconds (default 15).
#   scripts/fuzz.sh [seconds per target] [target ...]
# Targets are named after fuzz/fuzz_<target>.cpp; all of them by default.
# Inputs that find new paths are kept in <build dir>/fuzz/corpus/<target>
# for the next run; an input that breaks a target is written to
# <build dir>/fuzz/findings/<target>/, and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-15}"
shift || true
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [seconds per target] [target ...]" >&2
    exit 2
fi
./scripts/install-deps.sh test

source_dir="$PWD"
build_dir="${FUZZ_BUILD_DIR:-build-fuzz}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DTAVRIN_FUZZ=ON -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" -j"$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in fuzz/fuzz_*.cpp; do
        name="$(basename "$source" .cpp)"
        targets+=("${name#fuzz_}")
    done
fi

export LSAN_OPTIONS="suppressions=$source_dir/tests/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# The store logs every unreadable file it is given; at thousands of inputs
# a second that would only fill the log.
export QT_LOGGING_RULES="*.debug=false"
cd "$build_dir/fuzz"
failed=()
for target in "${targets[@]}"; do
    if [ ! -x "fuzz_$target" ] || [ ! -d "$source_dir/fuzz/corpus/$target" ]; then
        echo "No fuzz target $target (fuzz/fuzz_$target.cpp and fuzz/corpus/$target/)" >&2
        exit 2
    fi
    mkdir -p "corpus/$target" "findings/$target"
    echo "== fuzz_$target for ${seconds} s"
    # The first corpus folder takes the new inputs; the committed seeds
    # stay as they are. A single input running 25 s counts as a hang. Saved
    # connections are records that live until the program ends, so the
    # store's target grows by every record it loads: long runs need room.
    if ! "./fuzz_$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
        -print_final_stats=1 \
        -artifact_prefix="findings/$target/" "corpus/$target" "$source_dir/fuzz/corpus/$target" \
        2>"fuzz_$target.log"; then
        tail -n 60 "fuzz_$target.log" >&2
        echo "fuzz_$target found a fault; the input is in $PWD/findings/$target/" >&2
        echo "replay it with: $PWD/fuzz_$target <input file>" >&2
        failed+=("$target")
        continue
    fi
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "fuzz_$target.log" || true
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "Fuzzing found faults in: ${failed[*]}" >&2
    exit 1
fi
echo "Fuzzing: ${#targets[@]} targets ran ${seconds} s each without a finding"
