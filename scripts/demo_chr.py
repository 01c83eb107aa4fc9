#!/usr/bin/env python3
"""Writes 8 KiB of CHR data to stdout: 256 tiles that show their own number in hex and 256 tiles
that together draw rings, so a tile view of it shows at once whether order and colours are right."""
import math, sys
# 3x5 hex digit font, rows top to bottom, 3 bits each (bit 2 = left)
FONT = {
 '0':[7,5,5,5,7],'1':[2,6,2,2,7],'2':[7,1,7,4,7],'3':[7,1,7,1,7],'4':[5,5,7,1,1],'5':[7,4,7,1,7],
 '6':[7,4,7,5,7],'7':[7,1,1,2,2],'8':[7,5,7,5,7],'9':[7,5,7,1,7],'A':[2,5,7,5,5],'B':[6,5,6,5,6],
 'C':[7,4,4,4,7],'D':[6,5,5,5,6],'E':[7,4,6,4,7],'F':[7,4,6,4,4]}
def page_hex(tile, x, y):
    if x == 7 or y == 7: return 2
    text = '%02X' % tile
    if 1 <= y <= 5:
        for i, ch in enumerate(text):
            col = x - (0 if i == 0 else 4)
            if 0 <= col < 3 and (FONT[ch][y-1] >> (2-col)) & 1: return 3
    return 1
def page_rings(px, py):
    d = math.hypot(px - 63.5, py - 63.5)
    return int(d / 6 + (px + py) / 64) % 4
def tile_bytes(colour):
    out = bytearray(16)
    for y in range(8):
        p0 = p1 = 0
        for x in range(8):
            c = colour(x, y)
            p0 |= (c & 1) << (7 - x); p1 |= (c >> 1) << (7 - x)
        out[y] = p0; out[8 + y] = p1
    return bytes(out)
chr_ = bytearray()
for t in range(256):
    chr_ += tile_bytes(lambda x, y, t=t: page_hex(t, x, y))
for t in range(256):
    tx, ty = t % 16, t // 16
    chr_ += tile_bytes(lambda x, y: page_rings(tx * 8 + x, ty * 8 + y))
sys.stdout.buffer.write(bytes(chr_))
