#!/usr/bin/env python3
"""A plain Python NES tile decoder, for comparison with Kestrom's: decodes the CHR data of an
iNES/NES 2.0 ROM (or a whole raw file) to colour indices, 16 tiles per row, like
`kestrom-cli tiles ROM`, and writes the index grid (width 128, one byte per pixel) to OUT.
Prints the decode time (best and median of --runs) on stderr.

usage: tiles_py.py [--runs N] ROM OUT.raw
"""
import statistics
import sys
import time

# SPREAD[b]: the 8 bits of b, leftmost pixel first, as an integer with one bit per byte.
SPREAD = [int.from_bytes(bytes((b >> (7 - i)) & 1 for i in range(8)), "big") for b in range(256)]
COLUMNS = 16


def chr_bytes(data):
    """The CHR bytes as the header states them (iNES / NES 2.0 sizes); raw files are all data."""
    if data[:4] != b"NES\x1a":
        return data
    prg, chr_, flags6, flags7, byte9 = data[4], data[5], data[6], data[7], data[9]
    if flags7 & 0x0C == 0x08:  # NES 2.0: byte 9 holds the size MSBs (plain form only here)
        prg |= (byte9 & 0x0F) << 8
        chr_ |= (byte9 >> 4) << 8
    start = 16 + (512 if flags6 & 0x04 else 0) + prg * 16384
    return data[start:start + chr_ * 8192]


def decode(data):
    tiles = (len(data) + 15) // 16
    data = data + bytes(tiles * 16 - len(data))
    rows = (tiles + COLUMNS - 1) // COLUMNS
    width = COLUMNS * 8
    out = bytearray(width * rows * 8)
    spread = SPREAD
    for tile in range(tiles):
        base = tile * 16
        x = (tile % COLUMNS) * 8
        y = (tile // COLUMNS) * 8
        for r in range(8):
            pixels = spread[data[base + r]] | spread[data[base + 8 + r]] << 1
            at = (y + r) * width + x
            out[at:at + 8] = pixels.to_bytes(8, "big")
    return bytes(out)


def main(argv):
    runs = 1
    if len(argv) > 1 and argv[1] == "--runs":
        runs = int(argv[2])
        argv = argv[:1] + argv[3:]
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        data = chr_bytes(f.read())
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        grid = decode(data)
        times.append(time.perf_counter() - start)
    with open(argv[2], "wb") as f:
        f.write(grid)
    print(f"decode: {len(data)} bytes, best {min(times) * 1000:.1f} ms, "
          f"median {statistics.median(times) * 1000:.1f} ms over {runs} runs", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
