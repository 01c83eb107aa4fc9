#!/usr/bin/env bash
# Opens eight 4 MiB ROMs in the window at once (bench/ui/sources_window) and prints its resident
# memory and the time to show another source, painted. Targets: below 200 MB resident, a switch
# under 50 ms. Runs under Xvfb when xvfb-run is installed, else on Qt's offscreen platform.
# Usage: bench/window_sources.sh [--build]
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
[[ ${1:-} == --build ]] && bench_build sources_window
probe=$build_dir/bench/ui/sources_window
bench_need "$probe"
bench_tmp

# Eight iNES ROMs of 2 MiB PRG and 2 MiB CHR (NES 2.0 byte 9 holds the sizes' high bits), random.
"$python" - "$tmp" <<'PY'
import os, random, sys
rng = random.Random(2026)
for n in range(8):
    with open(os.path.join(sys.argv[1], f"rom{n}.nes"), "wb") as f:
        f.write(b"NES\x1a" + bytes([128, 0, 0x10, 0x08, 0, 0x10]) + bytes(6))
        f.write(rng.randbytes(4 * 1024 * 1024))
PY

export XDG_CONFIG_HOME=$tmp/config LC_ALL=C.UTF-8
if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x800x24" "$probe" "$tmp"/rom*.nes
else
    QT_QPA_PLATFORM=offscreen "$probe" "$tmp"/rom*.nes
fi
