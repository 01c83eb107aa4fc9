#!/usr/bin/env bash
# Runs `kestrom-cli blocks` side by side with a plain Python/zlib script doing the same job: first
# checks that both print the same rows, then times them (hyperfine) and measures peak memory.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() { bench_cli_usage; }

bench_args "$@"
cli=${arg:-$build_dir/cli/kestrom-cli}

((build)) && bench_build kestrom-cli
bench_need "$cli" hyperfine /usr/bin/time cmp
script=$repo/bench/blocks_zlib.py
bench_tmp

# Test files: 64 MiB of random 1 KiB blocks where one block in 16 repeats an earlier one, the same
# with 5 KiB more (only the first 64 MiB count), a 40 KiB iNES ROM (32 KiB PRG with a repeated
# bank, 8 KiB CHR), an iNES ROM with a trainer and one whose CHR is cut short.
"$python" - "$tmp" <<'PY'
import random, sys
folder = sys.argv[1]
rng = random.Random(2026)
KIB = 1024
blocks = [rng.randbytes(KIB) for _ in range(64 * KIB)]
for i in range(16, len(blocks), 16):
    blocks[i] = blocks[rng.randrange(i)]
blocks[0] = b"\0" + blocks[0][1:]  # never the iNES magic
raw = b"".join(blocks)
open(f"{folder}/raw64m.bin", "wb").write(raw)
open(f"{folder}/raw64m5k.bin", "wb").write(raw + rng.randbytes(5 * KIB))

bank = rng.randbytes(16 * KIB)
header = b"NES\x1a" + bytes([2, 1, 0x01, 0]) + bytes(8)
open(f"{folder}/rom40k.nes", "wb").write(header + bank + bank + rng.randbytes(8 * KIB))
header = b"NES\x1a" + bytes([1, 1, 0x04, 0]) + bytes(8)
open(f"{folder}/trainer.nes", "wb").write(header + rng.randbytes(512 + 16 * KIB + 8 * KIB))
header = b"NES\x1a" + bytes([2, 4, 0, 0]) + bytes(8)
open(f"{folder}/short.nes", "wb").write(header + rng.randbytes(32 * KIB + 5 * KIB + 100))
PY
raw=$tmp/raw64m.bin
rom=$tmp/rom40k.nes

echo "== Same output: kestrom-cli blocks vs blocks_zlib.py"
same() {
    "$cli" blocks "$@" >"$tmp/cli.txt"
    "$python" "$script" "$@" >"$tmp/py.txt"
    if ! cmp -s "$tmp/cli.txt" "$tmp/py.txt"; then
        echo "FAIL: outputs differ for blocks $*" >&2
        diff "$tmp/cli.txt" "$tmp/py.txt" | head -20 >&2
        exit 1
    fi
    printf '  ok  blocks %-40s %6d rows\n' "$*" "$(wc -l <"$tmp/cli.txt")"
}
same -b 1 "$raw"
same -b 3 "$raw"
same -b 9999 "$raw"
same -b 1 "$tmp/raw64m5k.bin"
same -b 8 "$rom"
same -b 1 "$rom"
same -b 4 "$tmp/trainer.nes"
same -b 3 "$tmp/short.nes"

echo
echo "== Time: 64 MiB raw file at 1 KiB blocks (65,536 rows), output to /dev/null"
q() { printf '%q' "$1"; }
hyperfine -N --warmup 2 --runs "${RUNS:-20}" --export-markdown "$tmp/time.md" --export-json "$tmp/time.json" \
    -n kestrom-cli "$(q "$cli") blocks -b 1 $(q "$raw")" \
    -n blocks_zlib.py "$(q "$python") $(q "$script") -b 1 $(q "$raw")" \
    -n cat "cat $(q "$raw")"
cat "$tmp/time.md"
"$python" "$repo/bench/medians.py" "$tmp/time.json" \
    --ratio "kestrom-cli / cat <= 2.5" --ratio "blocks_zlib.py / kestrom-cli"

echo
echo "== Peak memory (maximum resident set size)"
peak_kib() {
    /usr/bin/time -v "$@" 2>"$tmp/time.txt" >/dev/null
    sed -n 's/.*Maximum resident set size (kbytes): //p' "$tmp/time.txt"
}
verdict() { # label, KiB, limit KiB
    local state="target met"
    (($2 <= $3)) || state="TARGET MISSED"
    printf '  %-40s %8d KiB (%.1f MiB)  target <= %d KiB: %s\n' "$1" "$2" "$(awk -v k="$2" 'BEGIN { print k / 1024 }')" "$3" "$state"
}
verdict "kestrom-cli blocks, 40 KiB iNES ROM" "$(peak_kib "$cli" blocks "$rom")" $((16 * 1024))
# No second copy of the data: 64 MiB of data plus program, block tables and the rows' text, which
# take whole 2 MiB pages; a second copy would add another 64 MiB.
verdict "kestrom-cli blocks -b 1, 64 MiB raw" "$(peak_kib "$cli" blocks -b 1 "$raw")" $((64 * 1024 + 16 * 1024))
printf '  %-40s %8d KiB (for comparison)\n' "blocks_zlib.py -b 1, 64 MiB raw" \
    "$(peak_kib "$python" "$script" -b 1 "$raw")"
