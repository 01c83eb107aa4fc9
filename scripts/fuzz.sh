#!/usr/bin/env bash
# Builds the libFuzzer targets (CMake preset "fuzz", clang, ASan + UBSan, folder build-fuzz/) and
# runs each for SECONDS (default 60) from the seeds generated at build time. A crash stops the
# script with the failing input saved as build-fuzz/fuzz/findings/<target>/crash-*; turn it into a
# regression test, then delete it.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#        TARGET: loader list writer patch_ips patch_bps patch_ups png db movie (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
(($# == 0)) || shift
targets=("$@")
((${#targets[@]} > 0)) || targets=(loader list writer patch_ips patch_bps patch_ups png db movie)

scripts/install-deps.sh fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

fuzz=build-fuzz/fuzz
for target in "${targets[@]}"; do
    corpus=$fuzz/corpus/$target
    findings=$fuzz/findings/$target
    mkdir -p "$corpus" "$findings"
    echo "== fuzz_$target, ${seconds} s"
    log=$fuzz/fuzz_$target.log
    # New inputs go to the corpus folder (kept between runs); the seeds are read only.
    set +e
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$fuzz/seeds/$target" >"$log" 2>&1
    status=$?
    set -e
    grep -E '^(#[0-9]+ +DONE|stat::(number_of_executed_units|peak_rss_mb))' "$log" || true
    if ((status != 0)); then
        tail -n 60 "$log" >&2
        echo "fuzz_$target failed (exit $status); the input is in $findings" >&2
        exit 1
    fi
done
