#!/usr/bin/env bash
# Patch sizes of kestrom-cli against the reference patcher (built from ../shared/peers/flips) on
# thirteen kinds of hack of one ROM-like file (128 KiB of code-like PRG, 64 KiB of tile-like CHR):
# scattered edits, a trainer added, banks swapped or moved, PRG doubled with 00, FF or a mirror,
# tiles redrawn, text rewritten, a NES 2.0 header, bytes inserted, CHR halves swapped, and a heavy
# rework. Prints BPS delta, BPS linear and IPS sizes for both, after checking that every patch of
# Kestrom's gives the hack's bytes when the reference applies it. Sizes only: they are exact, so one
# run is enough.
# Usage: bench/patch_kinds.sh [BUILD]   (a Release build folder; default build-bench)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cli=${1:-$build_dir}/cli/kestrom-cli
bench_need "$cli" cmp
bench_tmp

# The reference, built once per build folder with the line its README gives.
bench_flips "${1:-$build_dir}"

kinds=$("$python" - "$tmp" <<'PY'
import random, sys
out = sys.argv[1]
r = random.Random(7)
K = 1024

def code(n):
    """Opcode-like bytes with operands, short repeats, fills of 00/FF/EA and odd bytes."""
    ops = [0xA9, 0x85, 0xA5, 0x8D, 0xAD, 0x20, 0x60, 0xD0, 0xF0, 0x4C, 0xE8, 0xC8, 0x18, 0x69,
           0x29, 0xC9, 0x10, 0x30, 0xBD, 0x9D]
    b = bytearray()
    while len(b) < n:
        x = r.random()
        if x < 0.6:
            b += bytes([r.choice(ops), r.randrange(256)])
            if r.random() < 0.5:
                b.append(r.randrange(256))
        elif x < 0.7 and len(b) > 64:
            s = r.randrange(len(b) - 32)
            b += b[s:s + r.randrange(4, 32)]
        elif x < 0.75:
            b += bytes([r.choice([0, 0xFF, 0xEA])]) * r.randrange(3, 200)
        else:
            b.append(r.randrange(256))
    return bytes(b[:n])

def tiles(n):
    """Tiles: blank, filled, made of a few row patterns, or noise."""
    b = bytearray()
    while len(b) < n:
        x = r.random()
        if x < 0.3:
            b += bytes(16)
        elif x < 0.4:
            b += bytes([0xFF]) * 16
        elif x < 0.7:
            row = [r.choice([0, 0x18, 0x3C, 0x7E, 0xFF, 0x81, 0x66]) for _ in range(8)]
            b += bytes(row) + bytes(row if r.random() < 0.5 else [0] * 8)
        else:
            b += r.randbytes(16)
    return bytes(b[:n])

def header(prg, chr_, trainer=False, nes2=False):
    return bytes([0x4E, 0x45, 0x53, 0x1A, prg, chr_, 0x10 | (4 if trainer else 0) | 1,
                  8 if nes2 else 0]) + bytes(8)

def edits(b, count):
    b = bytearray(b)
    for _ in range(count):
        b[r.randrange(16, len(b))] = r.randrange(256)
    return bytes(b)

prg, chr_ = code(128 * K), tiles(64 * K)
orig = header(8, 8) + prg + chr_
hacks = {}
hacks["edits"] = edits(orig, 40)
hacks["trainer"] = header(8, 8, trainer=True) + r.randbytes(512) + prg + chr_
p = bytearray(prg)
p[16 * K:32 * K], p[48 * K:64 * K] = prg[48 * K:64 * K], prg[16 * K:32 * K]
hacks["swap"] = header(8, 8) + bytes(p) + chr_
hacks["move"] = header(8, 8) + prg[:32 * K] + prg[64 * K:96 * K] + prg[32 * K:64 * K] + prg[96 * K:] + chr_
hacks["double00"] = header(16, 8) + prg + bytes(128 * K) + chr_
hacks["doubleFF"] = header(16, 8) + prg + bytes([0xFF]) * (128 * K) + chr_
hacks["mirror"] = header(16, 8) + prg[:112 * K] + prg + prg[112 * K:] + chr_
c = bytearray(chr_)
for _ in range(60):
    at = r.randrange(len(c) - 16)
    c[at:at + 16] = tiles(16)
hacks["tiles"] = header(8, 8) + prg + bytes(c)
t = bytearray(prg)
for _ in range(20):
    at = r.randrange(len(t) - 40)
    t[at:at + 30] = bytes(r.randrange(0x30, 0x5B) for _ in range(30))
hacks["text"] = header(8, 8) + bytes(t) + chr_
hacks["nes2"] = header(8, 8, nes2=True) + prg + chr_
i = bytearray(prg)
i[5000:5000] = code(300)
hacks["insert"] = header(8, 8) + bytes(i[:128 * K]) + chr_
hacks["chrswap"] = header(8, 8) + prg + chr_[32 * K:] + chr_[:32 * K]
hacks["heavy"] = edits(header(8, 8) + code(64 * K) + prg[64 * K:] + chr_, 200)
open(f"{out}/orig.nes", "wb").write(orig)
for name, data in hacks.items():
    open(f"{out}/{name}.nes", "wb").write(data)
print(" ".join(hacks))
PY
)

size() { stat -c %s "$1"; }
echo "| hack | delta Kestrom | delta flips | linear Kestrom | linear flips | IPS Kestrom | IPS flips |"
echo "|---|---|---|---|---|---|---|"
for k in $kinds; do
    hack=$tmp/$k.nes
    "$cli" patch create "$tmp/orig.nes" "$hack" -o "$tmp/kd.bps" --force >/dev/null 2>&1
    "$cli" patch create "$tmp/orig.nes" "$hack" -o "$tmp/kl.bps" --linear --force >/dev/null 2>&1
    "$cli" patch create "$tmp/orig.nes" "$hack" -o "$tmp/ki.ips" --force >/dev/null 2>&1
    "$flips" --create --exact --bps-delta "$tmp/orig.nes" "$hack" "$tmp/pd.bps" >/dev/null
    "$flips" --create --exact --bps-linear "$tmp/orig.nes" "$hack" "$tmp/pl.bps" >/dev/null
    "$flips" --create --exact --ips "$tmp/orig.nes" "$hack" "$tmp/pi.ips" >/dev/null
    for patch in kd.bps kl.bps ki.ips; do
        "$flips" --apply --exact "$tmp/$patch" "$tmp/orig.nes" "$tmp/out.nes" >/dev/null
        cmp -s "$tmp/out.nes" "$hack" || { echo "$k: Kestrom's $patch gives other bytes" >&2; exit 1; }
    done
    echo "| $k | $(size "$tmp/kd.bps") | $(size "$tmp/pd.bps") | $(size "$tmp/kl.bps") | $(size "$tmp/pl.bps") |" \
        "$(size "$tmp/ki.ips") | $(size "$tmp/pi.ips") |"
done
