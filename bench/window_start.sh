#!/usr/bin/env bash
# Times from starting the program with a 4 MiB ROM on the command line to its window's first paint
# (bench/ui/window_start: the program's own start-up, stopped at the first paint), under Xvfb when
# it is installed, else on Qt's offscreen platform. Prints each run and the median with its spread.
# Usage: bench/window_start.sh [--build]   (RUNS=N, default 15)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
[[ ${1:-} == --build ]] && bench_build window_start
probe=$build_dir/bench/ui/window_start
bench_need "$probe"
bench_tmp

# NES 2.0, 2 MiB PRG and 2 MiB CHR (byte 9 holds the CHR size's high bits), random data.
python3 - "$tmp/rom.nes" <<'PY'
import os, sys
with open(sys.argv[1], "wb") as f:
    f.write(b"NES\x1a" + bytes([128, 0, 0x10, 0x08, 0, 0x10]) + bytes(6))
    f.write(os.urandom(4 * 1024 * 1024))
PY

# The window's remembered settings must neither come from nor go to the user's own.
export XDG_CONFIG_HOME=$tmp/config LC_ALL=C.UTF-8

runs() {
    local i
    "$probe" "$tmp/rom.nes" >/dev/null # warm the page cache and the font cache
    for ((i = 0; i < ${RUNS:-15}; i++)); do
        KESTROM_LAUNCH_US=${EPOCHREALTIME/./} "$probe" "$tmp/rom.nes"
    done
}
export -f runs
export probe tmp RUNS

if command -v xvfb-run >/dev/null; then
    platform="Xvfb"
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c runs >"$tmp/times"
else
    platform="offscreen"
    QT_QPA_PLATFORM=offscreen runs >"$tmp/times"
fi

python3 - "$tmp/times" "$platform" <<'PY'
import statistics, sys
times = sorted(float(line) for line in open(sys.argv[1]) if line.strip())
q = statistics.quantiles(times, n=4)
print("runs (ms):", " ".join(f"{t:.1f}" for t in times))
print(f"window appears after {statistics.median(times):.1f} ms median "
      f"(IQR {q[0]:.1f}–{q[2]:.1f} ms, {len(times)} runs, {sys.argv[2]})")
PY
