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

# "two runs at once" is the floor for run-compare on this machine: two processes, nothing shared.
hyperfine -N --warmup 1 --runs "${RUNS:-10}" --export-json "$tmp/time.json" --output=pipe \
    -n "run 1800" "$cli run --frames 1800 $a" \
    -n "two runs at once" "bash -c '$cli run $a >/dev/null & $cli run $b >/dev/null; wait'" \
    -n "run-compare 1800" "$cli run-compare --frames 1800 $a $b"
"$python" "$repo/bench/medians.py" "$tmp/time.json" --ratio "run-compare 1800 / run 1800 <= 1.3" \
    --ratio "run-compare 1800 / two runs at once"
core_ms=$("$core_time" "$core" "$a" 1800 "${RUNS:-10}" | tee /dev/stderr | tail -n 1)
core_cpu_ms=${core_ms#* }
core_ms=${core_ms% *}
# Wall times on a busy machine include the waits for a CPU; the CPU times (user + system) do not.
"$python" - "$tmp/time.json" "$core_ms" "$core_cpu_ms" <<'PY'
import json, statistics, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
# hyperfine keeps the mean CPU time of a command, not each run's.
cpu = {name: (r["user"] + r["system"]) * 1000 for name, r in results.items()}
for name, ms in cpu.items():
    print(f"  {name:32} CPU mean {ms:5.1f} ms (user + system)")
run = statistics.median(results["run 1800"]["times"]) * 1000
core, core_cpu = float(sys.argv[2]), float(sys.argv[3])
verdict = "met" if run / core <= 1.5 else "MISSED"
print(f"  run 1800 / retro_run alone = {run / core:.2f} (target <= 1.5: {verdict})")
print(f"  run 1800 CPU / retro_run alone CPU = {cpu['run 1800'] / core_cpu:.2f}")
print(f"  run-compare 1800 CPU / run 1800 CPU = {cpu['run-compare 1800'] / cpu['run 1800']:.2f}")
PY
