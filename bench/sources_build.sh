#!/usr/bin/env bash
# Times `kestrom-cli build` of a version 3 list drawing on eight 3 MiB ROMs against a list that
# writes the same number of bytes from one of them, in the same run: drawing on several sources
# should cost no more per written byte than drawing on one.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() { bench_cli_usage "  RUNS=N       timed runs per command (default 5)"; }

bench_args "$@"
cli=${arg:-$build_dir/cli/kestrom-cli}

((build)) && bench_build kestrom-cli
bench_need "$cli" hyperfine
bench_tmp

# Eight iNES ROMs of 2 MiB PRG and 1 MiB CHR of random bytes.
"$python" - "$tmp" <<'PY'
import os, random, sys
folder = sys.argv[1]
rng = random.Random(2026)
for n in range(8):
    header = bytes([0x4E, 0x45, 0x53, 0x1A, 128, 128, 0x10, 0]) + bytes(8)
    with open(os.path.join(folder, f"rom{n}.nes"), "wb") as f:
        f.write(header + rng.randbytes(3 * 1024 * 1024))
PY

cd "$tmp"
# The eight sources' rows (headers left out), 24 MiB in all; and one source's rows eight times.
# Both lists name their sources' SHA-1, so both builds check what they read.
"$cli" blocks -b 8 rom0.nes rom1.nes rom2.nes rom3.nes rom4.nes rom5.nes rom6.nes rom7.nes |
    grep -v NES.HEAD >eight.txt
"$cli" blocks -b 8 rom0.nes | grep -v NES.HEAD >rows.txt
{
    echo "#! kestrom-list 2"
    echo "#! source-sha1 $(tail -c +17 rom0.nes | sha1sum | cut -d' ' -f1)"
    for _ in 1 2 3 4 5 6 7 8; do cat rows.txt; done
} >one.txt
"$cli" build --header none eight.txt -o eight.nes
"$cli" build --header none rom0.nes one.txt -o one.nes
[[ $(stat -c %s eight.nes) == $(stat -c %s one.nes) ]] ||
    { echo "$script_name: the two builds wrote different sizes" >&2; exit 1; }
echo "each build writes $(stat -c %s one.nes) bytes"
hyperfine -N --warmup 1 --runs "${RUNS:-5}" --export-json "$tmp/time.json" --output=pipe \
    -n "build from 8 sources" "$cli build --header none $tmp/eight.txt -o $tmp/eight.nes --force" \
    -n "build from 1 source" "$cli build --header none $tmp/rom0.nes $tmp/one.txt -o $tmp/one.nes --force" \
    -n "unchecked, 8 sources" "$cli build --header none --ignore-source $tmp/eight.txt -o $tmp/eight.nes --force" \
    -n "unchecked, 1 source" "$cli build --header none --ignore-source $tmp/rom0.nes $tmp/one.txt -o $tmp/one.nes --force"
# The first pair reads and hashes eight times the input bytes; the second leaves the SHA-1 checks
# out, so it measures the writer drawing on several sources.
"$python" "$repo/bench/medians.py" "$tmp/time.json" \
    --ratio "build from 8 sources / build from 1 source <= 1.0" \
    --ratio "unchecked, 8 sources / unchecked, 1 source <= 1.0"
