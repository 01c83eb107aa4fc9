#!/usr/bin/env bash
# kestrom-cli info --json -r over 600 generated iNES ROMs, with --db and a generated NES 2.0
# database of 20,000 games (the 600 among them) against without it, in the same run: medians of
# 5 runs each with their spread, and the ratio against its target (at most 1.3x, the database's
# loading included). Checks first that every ROM is found under its own name.
# Usage: bench/db_compare.sh [--build] [BUILD]   (a Release build folder; default build-bench)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
if [[ "${1:-}" == "--build" ]]; then
    shift
    bench_build kestrom-cli
fi
cli=${1:-$build_dir}/cli/kestrom-cli
bench_need "$cli" hyperfine
bench_tmp
dir=$tmp/roms
mkdir "$dir"
"$python" - "$dir" "$tmp/nes20db.xml" <<'PY'
import hashlib, os, random, sys, zlib
random.seed(6)
roms, db = sys.argv[1], sys.argv[2]

def chip(tag, data):
    return '<%s size="%d" crc32="%08X" sha1="%s"/>' % (
        tag, len(data), zlib.crc32(data), hashlib.sha1(data).hexdigest().upper())

def fake(tag, size):
    return '<%s size="%d" crc32="%08X" sha1="%s"/>' % (
        tag, size, random.getrandbits(32), "%040X" % random.getrandbits(160))

games = []
for i in range(600):
    prg = random.randint(1, 28)           # 16..448 KiB of PRG
    chr_ = random.randint(0, 8)           # 0..64 KiB of CHR
    head = b"NES\x1a" + bytes([prg, chr_, random.randint(0, 255) & 0xF3, 0]) + bytes(8)
    p = random.randbytes(prg * 16384)
    c = random.randbytes(chr_ * 8192)
    os.makedirs(os.path.join(roms, "d%02d" % (i % 20)), exist_ok=True)
    with open(os.path.join(roms, "d%02d" % (i % 20), "r%03d.nes" % i), "wb") as f:
        f.write(head + p + c)
    parts = [chip("rom", p + c), chip("prgrom", p)] + ([chip("chrrom", c)] if c else [])
    games.append(("r%03d" % i, parts))
for i in range(20000 - 600):
    prg, chr_ = random.randint(1, 32) * 16384, random.randint(0, 16) * 8192
    parts = [fake("rom", prg + chr_), fake("prgrom", prg)] + ([fake("chrrom", chr_)] if chr_ else [])
    games.append(("Game %05d (USA)" % i, parts))
random.shuffle(games)
with open(db, "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<nes20db date="2024-01-01">\n')
    for name, parts in games:
        f.write("  <game>\n    <!-- %s -->\n" % name)
        for part in parts:
            f.write("    %s\n" % part)
        f.write('    <prgram size="8192"/>\n'
                '    <pcb mapper="%d" submapper="0" mirroring="V" battery="0"/>\n'
                '    <console type="0" region="0"/>\n    <expansion type="1"/>\n  </game>\n'
                % random.randint(0, 255))
    f.write("</nes20db>\n")
PY
du -sh "$dir" "$tmp/nes20db.xml"
found=$("$cli" info --json -r --db "$tmp/nes20db.xml" "$dir" | "$python" -c '
import json, os, sys
ok = 0
for line in sys.stdin:
    r = json.loads(line)
    ok += r["db"] is not None and r["db"]["name"] == os.path.basename(r["path"])[:-4]
print(ok)')
[[ "$found" == 600 ]] || { echo "only $found of 600 ROMs found under their names" >&2; exit 1; }
echo "all 600 ROMs found under their names"
hyperfine -w 2 -r 5 -N --export-json "$tmp/db.json" \
    -n "info" "$cli info --json -r $dir" \
    -n "info --db" "$cli info --json -r --db $tmp/nes20db.xml $dir" \
    -n "database alone" "$cli info --json --db $tmp/nes20db.xml $dir/d00/r000.nes" >/dev/null
"$python" "$repo/bench/medians.py" "$tmp/db.json" --ratio "info --db / info <= 1.3"
