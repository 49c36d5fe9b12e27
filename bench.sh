#!/usr/bin/env bash
# Builds the big-journal benchmark and runs it: the journal viewer, through
# the local runner and over SSH, on generated journals of a million entries
# and more, each figure beside the bare journalctl command.
#   ./bench.sh [--smoke] [--runs=N] [--appends=N] [--local-only] [--no-follow] [size ...]
# Sizes are numbers of entries (20000, 1M, ...); the default is 1M and 2M,
# --smoke is 20k (under a minute once built). Journals are generated once
# and cached in $BENCH_CACHE, else ${XDG_CACHE_HOME:-~/.cache}/tavrin-bench.
# BUILD_DIR picks the build directory (default: build).
set -euo pipefail
cd "$(dirname "$0")"

build_dir="${BUILD_DIR:-build}"
# The benchmark runs journalctl on files that systemd-journal-remote writes
# and logs in to an sshd of its own, as the tests do.
./scripts/install-deps.sh test
mkdir -p "$build_dir"
log="$build_dir/bench-build.log"
if ! { cmake -S . -B "$build_dir" && cmake --build "$build_dir" -j"$(nproc)" --target bench_bigjournal; } > "$log" 2>&1; then
    cat "$log" >&2
    echo "bench.sh: the build failed (log: $log)" >&2
    exit 1
fi
exec "$build_dir/bench/bench_bigjournal" "$@"
