#!/usr/bin/env bash
# Times `kestrom-cli header --in-place` on a 4 MiB ROM against `cp` of the same file (and `cp`
# followed by `sync` of the copy, as the header command makes its file durable before the rename).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${1:-$repo/build-bench/cli/kestrom-cli}
if [[ ! -x $cli ]]; then
    echo "header_inplace.sh: no kestrom-cli at $cli (build it: cmake --preset bench && ninja -C build-bench kestrom-cli)" >&2
    exit 1
fi
command -v hyperfine >/dev/null || { echo "header_inplace.sh: hyperfine is missing" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/var/tmp}/kestrom-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# 4 MiB + 16: an iNES header (192 x 16 KiB PRG, 128 x 8 KiB CHR) and random data.
python3 - "$tmp/rom.nes" <<'PY'
import os, sys
with open(sys.argv[1], "wb") as f:
    f.write(b"NES\x1a" + bytes([192, 128, 0x40, 0]) + bytes(8))
    f.write(os.urandom(4 * 1024 * 1024))
PY

hyperfine --warmup 3 --runs "${RUNS:-30}" -N \
    "$cli header --in-place --mapper 4 --mirroring v $tmp/rom.nes" \
    "cp $tmp/rom.nes $tmp/copy.nes" \
    --export-markdown "$tmp/header.md"
hyperfine --warmup 3 --runs "${RUNS:-30}" \
    "cp $tmp/rom.nes $tmp/copy.nes && sync $tmp/copy.nes" >/dev/null \
    --export-markdown "$tmp/sync.md"
cat "$tmp/header.md"
tail -n 1 "$tmp/sync.md"
