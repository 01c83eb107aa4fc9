#!/usr/bin/env bash
# The tile figures: checks that `kestrom-cli tiles` and the plain Python decoder (tiles_py.py)
# give the same indices, then times the decoder (tiles_bench) against the Python one, and the
# whole command (hyperfine) against the PNG encode alone (tiles_bench).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() {
    cat <<USAGE
usage: bench/tiles_compare.sh [--build] [BUILD_DIR]
  BUILD_DIR  a Release build with -DKESTROM_BUILD_BENCH=ON (default: $build_dir)
  --build    configure and build kestrom-cli and tiles_bench there first
USAGE
}

bench_args "$@"
build_dir=${arg:-$build_dir}
cli=$build_dir/cli/kestrom-cli
bench=$build_dir/bench/tiles_bench

((build)) && bench_build kestrom-cli tiles_bench
bench_need "$cli" "$bench" hyperfine
bench_tmp

# A NES 2.0 ROM with 32 KiB PRG and 2 MiB CHR (256 banks: byte 5 = 0, byte 9 high nibble = 1),
# an iNES ROM with a trainer and 8 KiB CHR, and a raw file that ends in a partial tile.
"$python" - "$tmp" <<'PY'
import random, sys
folder = sys.argv[1]
rng = random.Random(8)
KIB = 1024
header = b"NES\x1a" + bytes([2, 0, 0x00, 0x08, 0, 0x10]) + bytes(6)
open(f"{folder}/chr2m.nes", "wb").write(header + rng.randbytes(32 * KIB) + rng.randbytes(2048 * KIB))
header = b"NES\x1a" + bytes([1, 1, 0x04, 0]) + bytes(8)
open(f"{folder}/trainer.nes", "wb").write(header + rng.randbytes(512 + 16 * KIB + 8 * KIB))
open(f"{folder}/raw.bin", "wb").write(b"\0" + rng.randbytes(3 * KIB + 4))
PY
rom=$tmp/chr2m.nes

echo "== Same indices: kestrom-cli tiles (PNG read back) vs tiles_py.py"
same() {
    "$cli" tiles "$1" -o "$tmp/cli.png" --force >/dev/null 2>&1
    "$python" "$repo/bench/tiles_py.py" "$1" "$tmp/py.raw" 2>/dev/null
    # The PNG's rows without their filter bytes (kestrom-cli writes filter 0 on every row).
    "$python" - "$tmp/cli.png" "$tmp/cli.raw" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
at, idat, width, height = 8, b"", 0, 0
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        assert (depth, colour) == (8, 3), (depth, colour)
    elif kind == b"PLTE":
        assert length == 12, "palette must have exactly 4 entries"
    elif kind == b"IDAT":
        idat += body
    at += 12 + length
raw = zlib.decompress(idat)
rows = [raw[y * (width + 1):(y + 1) * (width + 1)] for y in range(height)]
assert all(row[0] == 0 for row in rows), "unexpected PNG filter"
open(sys.argv[2], "wb").write(b"".join(row[1:] for row in rows))
PY
    if ! cmp -s "$tmp/cli.raw" "$tmp/py.raw"; then
        echo "FAIL: indices differ for $1" >&2
        exit 1
    fi
    printf '  ok  %-16s %8d pixels\n' "$(basename "$1")" "$(stat -c %s "$tmp/cli.raw")"
}
same "$rom"
same "$tmp/trainer.nes"
same "$tmp/raw.bin"

echo
echo "== Decoder: 2 MiB of CHR to indices"
"$bench" --benchmark_filter='BM_DecodeTiles|BM_PngEncodeAlone|BM_DecodeAndEncode|BM_ImportSheet' \
    --benchmark_repetitions=7 --benchmark_report_aggregates_only=true 2>/dev/null |
    grep -E '^BM_|^Benchmark|^-'
"$python" "$repo/bench/tiles_py.py" --runs 5 "$rom" "$tmp/py.raw"

echo
echo "== Whole command: kestrom-cli tiles on the 2 MiB CHR ROM"
q() { printf '%q' "$1"; }
hyperfine -N --warmup 3 --runs 20 --export-json "$tmp/time.json" \
    -n "kestrom-cli tiles" "$(q "$cli") tiles $(q "$rom") -o $(q "$tmp/out.png") --force" | grep -v '^ *$'
"$python" "$repo/bench/medians.py" "$tmp/time.json"
echo "PNG size: $(stat -c %s "$tmp/out.png") bytes"

echo
echo "== Back into the ROM: kestrom-cli import-tiles of that PNG beside tiles, same run"
hyperfine -N --warmup 3 --runs 20 --export-json "$tmp/import.json" \
    -n "kestrom-cli tiles" "$(q "$cli") tiles $(q "$rom") -o $(q "$tmp/out.png") --force" \
    -n "kestrom-cli import-tiles" \
    "$(q "$cli") import-tiles $(q "$rom") $(q "$tmp/out.png") -o $(q "$tmp/back.nes") --force" |
    grep -v '^ *$'
"$python" "$repo/bench/medians.py" "$tmp/import.json"
cmp "$rom" "$tmp/back.nes" && echo "import-tiles gave the same ROM"
