#!/usr/bin/env python3
"""Prints the rows that `kestrom-cli blocks -b N FILE` prints, using zlib.crc32.

A plain reimplementation for comparison: one tab-separated row per block (index, CRC-32, size with
the index of the first earlier equal block of the same kind, P or C), after a header row for iNES
files.
"""

import argparse
import sys
import zlib

DATA_AREA = 64 * 1024 * 1024
PRG_UNIT = 16 * 1024
CHR_UNIT = 8 * 1024
TRAINER_SIZE = 512
TRAINER_FLAG = 0x04
INES_MAGIC = b"NES\x1a"


def block_rows(data, kind, block_kb):
    """Rows for one kind of data; the last block is padded with zeros to the full length."""
    length = block_kb * 1024
    first_index = {}
    rows = []
    for index, offset in enumerate(range(0, len(data), length)):
        block = data[offset:offset + length]
        if len(block) < length:
            block += bytes(length - len(block))
        crc = zlib.crc32(block)
        first = first_index.setdefault(crc, index)
        if first == index:
            size = "%.2d" % block_kb
        else:
            size = "%.2d(%.2X)" % (block_kb, first)
        rows.append("%.2X\t%.8X\t%s\t%s\n" % (index, crc, size, kind))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-b", "--block-kb", type=int, default=8)
    parser.add_argument("rom")
    args = parser.parse_args()
    if not 1 <= args.block_kb <= 9999:
        parser.error("block size must be 1..9999")

    try:
        with open(args.rom, "rb") as f:
            header = f.read(16)
            if header[:4] == INES_MAGIC:
                header += bytes(16 - len(header))
                prg_size = header[4] * PRG_UNIT
                chr_size = header[5] * CHR_UNIT
                start = 16 + (TRAINER_SIZE if header[6] & TRAINER_FLAG else 0)
                f.seek(start)
                prg = f.read(prg_size)
                f.seek(start + prg_size)
                chr_ = f.read(chr_size)
                rows = ["00\tNES.HEAD\t??\tH\n"]
                rows += block_rows(prg, "P", args.block_kb)
                rows += block_rows(chr_, "C", args.block_kb)
            else:
                f.seek(0)
                rows = block_rows(f.read(DATA_AREA), "P", args.block_kb)
    except OSError:
        print("无法打开ROM文件: %s" % args.rom, file=sys.stderr)
        return 1

    sys.stdout.write("".join(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
