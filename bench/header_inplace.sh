#!/usr/bin/env bash
# Times `kestrom-cli header --in-place` on a 4 MiB ROM against `cp` of the same file (and `cp`
# followed by `sync` of the copy, as the header command makes its file durable before the rename).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cli=${1:-$build_dir/cli/kestrom-cli}
bench_need "$cli" hyperfine
# On disk, not in a memory file system, so the fsyncs the command makes cost what they cost.
bench_tmp "${TMPDIR:-/var/tmp}"

# 4 MiB + 16: an iNES header (192 x 16 KiB PRG, 128 x 8 KiB CHR) and random data.
python3 - "$tmp/rom.nes" <<'PY'
import os, sys
with open(sys.argv[1], "wb") as f:
    f.write(b"NES\x1a" + bytes([192, 128, 0x40, 0]) + bytes(8))
    f.write(os.urandom(4 * 1024 * 1024))
PY

hyperfine --warmup 3 --runs "${RUNS:-30}" -N \
    -n "kestrom-cli header --in-place" "$cli header --in-place --mapper 4 --mirroring v $tmp/rom.nes" \
    -n "cp" "cp $tmp/rom.nes $tmp/copy.nes" \
    --export-json "$tmp/header.json" >/dev/null
hyperfine --warmup 3 --runs "${RUNS:-30}" \
    -n "cp + sync" "cp $tmp/rom.nes $tmp/copy.nes && sync $tmp/copy.nes" \
    --export-json "$tmp/sync.json" >/dev/null

"$python" "$repo/bench/medians.py" "$tmp/header.json" "$tmp/sync.json" \
    --ratio "kestrom-cli header --in-place / cp" --ratio "kestrom-cli header --in-place / cp + sync"
