#!/usr/bin/env bash
# kestrom-cli info --json -r over 600 generated iNES ROMs of 16-512 KiB, side by side with the
# hashlib/zlib script; checks that both give the same digests. Usage: bench/info_compare.sh [BUILD]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../build-release}/cli/kestrom-cli
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir" <<'PY'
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
"$cli" info --json -r "$dir" | python3 -c '
import json, sys
for l in sys.stdin:
    r = json.loads(l); print(json.dumps({k: r[k] for k in ("path", "crc32", "md5", "sha1", "sha256")}))' > "$dir.ours"
python3 "$here/info_hashlib.py" "$dir" > "$dir.py"
if cmp -s "$dir.ours" "$dir.py"; then echo "outputs equal ($(wc -l < "$dir.ours") files)"; else echo "OUTPUTS DIFFER"; exit 1; fi
rm -f "$dir.ours" "$dir.py"
hyperfine -w 2 -r 10 -N "$cli info --json -r $dir" "python3 $here/info_hashlib.py $dir"
