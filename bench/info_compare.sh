#!/usr/bin/env bash
# kestrom-cli info --json -r over 600 generated iNES ROMs of 16-512 KiB, side by side with the
# hashlib/zlib script; checks that both give the same digests.
# Usage: bench/info_compare.sh [BUILD]   (a Release build folder; default build-bench)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cli=${1:-$build_dir}/cli/kestrom-cli
bench_need "$cli" hyperfine cmp
bench_tmp
dir=$tmp/roms
mkdir "$dir"
"$python" - "$dir" <<'PY'
import os, random, sys
random.seed(6)
for i in range(600):
    prg = random.randint(1, 28)           # 16..448 KiB of PRG
    chr_ = random.randint(0, 8)           # 0..64 KiB of CHR
    head = b"NES\x1a" + bytes([prg, chr_, random.randint(0, 255) & 0xF3, 0]) + bytes(8)
    tail = bytes(4096) if i % 50 == 0 else b""
    body = random.randbytes(prg * 16384 + chr_ * 8192)
    os.makedirs(os.path.join(sys.argv[1], "d%02d" % (i % 20)), exist_ok=True)
    with open(os.path.join(sys.argv[1], "d%02d" % (i % 20), "r%03d.nes" % i), "wb") as f:
        f.write(head + body + tail)
PY
du -sh "$dir"
"$cli" info --json -r "$dir" | "$python" -c '
import json, sys
for l in sys.stdin:
    r = json.loads(l); print(json.dumps({k: r[k] for k in ("path", "crc32", "md5", "sha1", "sha256")}))' > "$tmp/ours"
"$python" "$repo/bench/info_hashlib.py" "$dir" > "$tmp/py"
if cmp -s "$tmp/ours" "$tmp/py"; then echo "outputs equal ($(wc -l < "$tmp/ours") files)"; else echo "OUTPUTS DIFFER"; exit 1; fi
hyperfine -w 2 -r 10 -N "$cli info --json -r $dir" "$python $repo/bench/info_hashlib.py $dir"
