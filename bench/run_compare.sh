#!/usr/bin/env bash
# Times `kestrom-cli run` of 1800 frames (30 s of play) against the emulator core's own time for
# the same frames (bench/core_time: the frame calls alone, no start-up, loading or output), and
# `run-compare` of two ROMs against one `run`: the two sides run at once on two cores. The ROM is
# the tests' 6502 program (tests/support/roms/pad_rom.s), assembled here with cc65; the second ROM
# differs in a byte the program never reads, so run-compare runs all frames.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() { bench_cli_usage "  RUNS=N       timed runs per command (default 10)"; }

bench_args "$@"
cli=${arg:-$build_dir/cli/kestrom-cli}
core_time=$build_dir/bench/core_time

((build)) && bench_build kestrom-cli core_time
bench_need "$cli" "$core_time" hyperfine ca65 ld65
bench_tmp

(cd "$tmp" && ca65 -o pad.o "$repo/tests/support/roms/pad_rom.s" &&
    ld65 -C "$repo/tests/support/roms/nrom.cfg" -o a.nes pad.o)
# B differs from A in a fill byte just before the vectors that the program never reads.
"$python" - "$tmp" <<'PY'
import sys, os
a = bytearray(open(os.path.join(sys.argv[1], "a.nes"), "rb").read())
a[16 + 0x4000 - 7] ^= 0xFF
open(os.path.join(sys.argv[1], "b.nes"), "wb").write(a)
PY
a=$tmp/a.nes
b=$tmp/b.nes
core=$("$cli" run --frames 1 --json "$a" | "$python" -c 'import json,sys; print(json.load(sys.stdin)["core"])')
"$cli" run-compare "$a" "$b"

hyperfine -N --warmup 1 --runs "${RUNS:-10}" --export-json "$tmp/time.json" --output=pipe \
    -n "run 1800" "$cli run --frames 1800 $a" \
    -n "run-compare 1800" "$cli run-compare --frames 1800 $a $b"
"$python" "$repo/bench/medians.py" "$tmp/time.json" --ratio "run-compare 1800 / run 1800 <= 1.3"
core_ms=$("$core_time" "$core" "$a" 1800 "${RUNS:-10}" | tee /dev/stderr | tail -n 1)
"$python" - "$tmp/time.json" "$core_ms" <<'PY'
import json, statistics, sys
runs = {r["command"]: r["times"] for r in json.load(open(sys.argv[1]))["results"]}
run = statistics.median(runs["run 1800"]) * 1000
core = float(sys.argv[2])
print(f"  run 1800 / retro_run alone = {run / core:.2f} ({'meets' if run / core <= 1.5 else 'misses'} <= 1.5)")
PY
