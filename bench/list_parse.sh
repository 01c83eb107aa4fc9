#!/usr/bin/env bash
# Reads a list file of 1,048,576 rows (the most a list may hold, 17 MiB) with `kestrom-cli build`:
# the last row names a block past the 64 MiB data area, so the whole list is read and checked and
# the command then refuses it without writing (exit 1). Prints the median time with its spread and
# the peak memory.
# Usage: bench/list_parse.sh [--build] [KESTROM_CLI]   (RUNS=N, default 10)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
[[ ${1:-} == --build ]] && { bench_build kestrom-cli; shift; }
cli=${1:-$build_dir/cli/kestrom-cli}
bench_need "$cli" hyperfine /usr/bin/time
bench_tmp

python3 - "$tmp" <<'PY'
import os, sys
tmp = sys.argv[1]
# iNES, 2 x 16 KiB PRG, 1 x 8 KiB CHR: five 8 KiB blocks to name.
open(f"{tmp}/rom.nes", "wb").write(b"NES\x1a\x02\x01" + bytes(10) + os.urandom(40 * 1024))
rows = ["00\t00000000\t08\tP", "01\t00000000\t08\tP", "02\t00000000\t08\tP", "03\t00000000\t08\tP",
        "00\t00000000\t08\tC"]
with open(f"{tmp}/list.txt", "w") as f:
    count = 1 << 20
    for i in range(count - 1):
        f.write(rows[i % 5] + "\n")
    f.write("FFFF\t00000000\t08\tP\n")  # past the data area: the list is refused after reading
PY

run=("$cli" build "$tmp/rom.nes" "$tmp/list.txt" -o "$tmp/out.nes" --force)
"${run[@]}" 2>"$tmp/err" && { echo "$script_name: the list was not refused" >&2; exit 1; }
grep -q '第1048576行' "$tmp/err" || { echo "$script_name: unexpected message: $(cat "$tmp/err")" >&2; exit 1; }

hyperfine --warmup 1 --runs "${RUNS:-10}" -N -i -n "read 1,048,576 rows" "${run[*]}" \
    --export-json "$tmp/times.json" >/dev/null 2>&1
"$python" "$repo/bench/medians.py" "$tmp/times.json"
peaks=()
for _ in 1 2 3; do
    /usr/bin/time -f %M -o "$tmp/rss" "${run[@]}" 2>/dev/null || true
    peaks+=("$(tail -n 1 "$tmp/rss")")
done
echo "peak memory: ${peaks[*]} KiB (target <= 65536 KiB)"
