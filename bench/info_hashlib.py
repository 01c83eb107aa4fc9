#!/usr/bin/env python3
"""The digests `kestrom-cli info --json -r DIR` gives, by hashlib and zlib: one JSON line per file
with path and crc32/md5/sha1/sha256 of file, headerless, rom, prg and chr (iNES files and raw data)."""
import hashlib, json, os, sys, zlib

def digests(data):
    return {"crc32": "%08X" % zlib.crc32(data), "md5": hashlib.md5(data).hexdigest(),
            "sha1": hashlib.sha1(data).hexdigest(), "sha256": hashlib.sha256(data).hexdigest()}

def parts(data):
    if data[:4] != b"NES\x1a":
        return {"file": data, "headerless": data, "rom": data[:64 << 20], "prg": data[:64 << 20], "chr": b""}
    start = 16 + (512 if data[6] & 4 else 0)
    prg = data[start:start + data[4] * 16384]
    chr_ = data[start + data[4] * 16384:start + data[4] * 16384 + data[5] * 8192]
    return {"file": data, "headerless": data[16:], "rom": prg + chr_, "prg": prg, "chr": chr_}

files = sorted(os.path.join(d, f) for d, _, names in os.walk(sys.argv[1]) for f in names)
for path in files:
    with open(path, "rb") as f:
        p = parts(f.read())
    record = {"path": path}
    d = {name: digests(data) for name, data in p.items()}
    for algo in ("crc32", "md5", "sha1", "sha256"):
        record[algo] = {name: d[name][algo] for name in p}
    print(json.dumps(record))
