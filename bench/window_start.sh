#!/usr/bin/env bash
# Times from starting the program with a 4 MiB ROM on the command line to its window's first paint
# (bench/ui/window_start: the program's own start-up, stopped at the first paint), beside an empty
# Qt dialog started the same way (Qt's own floor on this machine). Runs under Xvfb with a session
# bus, as on a desktop, when xvfb-run is installed, else on Qt's offscreen platform. Prints the
# median of each with its spread.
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

# The runs, as a script of their own, so the same loop runs inside xvfb-run.
cat >"$tmp/runs.sh" <<'SH'
"$probe" "$rom" >/dev/null # warm the page cache and the font cache
"$probe" --bare >/dev/null
for ((i = 0; i < runs; i++)); do
    echo "kestrom $(KESTROM_LAUNCH_US=${EPOCHREALTIME/./} "$probe" "$rom")"
    echo "bare $(KESTROM_LAUNCH_US=${EPOCHREALTIME/./} "$probe" --bare)"
done
SH
export probe rom=$tmp/rom.nes runs=${RUNS:-15}

if command -v xvfb-run >/dev/null; then
    platform="Xvfb"
    session=()
    command -v dbus-run-session >/dev/null && session=(dbus-run-session --)
    xvfb-run -a -s "-screen 0 1280x800x24" "${session[@]}" bash "$tmp/runs.sh" >"$tmp/times" 2>/dev/null
else
    platform="offscreen"
    QT_QPA_PLATFORM=offscreen bash "$tmp/runs.sh" >"$tmp/times" 2>/dev/null
fi

python3 - "$tmp/times" "$platform" <<'PY'
import collections, statistics, sys
times = collections.defaultdict(list)
for line in open(sys.argv[1]):
    what, _, ms = line.partition(" ")
    if ms.strip():
        times[what].append(float(ms))
names = {"kestrom": "Kestrom, 4 MiB ROM", "bare": "empty Qt dialog"}
for what in ("kestrom", "bare"):
    t = sorted(times[what])
    q = statistics.quantiles(t, n=4)
    print(f"{names[what]:20} first paint after {statistics.median(t):6.1f} ms median "
          f"(IQR {q[0]:.1f}–{q[2]:.1f} ms, {len(t)} runs, {sys.argv[2]})")
PY
