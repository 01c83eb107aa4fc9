#!/usr/bin/env bash
# Times `kestrom-cli compare` of two 64 MiB files at 1 KiB blocks against `blocks -b 1` on one of
# them, in the same run: the block map loads and catalogues both files, then matches every block,
# and should cost no more than 2.5 times listing one file's blocks.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

usage() { bench_cli_usage "  RUNS=N       timed runs per command (default 5)"; }

bench_args "$@"
cli=${arg:-$build_dir/cli/kestrom-cli}

((build)) && bench_build kestrom-cli
bench_need "$cli" hyperfine
bench_tmp

# An original of 64 MiB of random 1 KiB blocks (one in 16 repeating an earlier one) and a hack of
# it: one block in 8 changed, one in 32 replaced by a block from elsewhere, the last 1 MiB replaced.
"$python" - "$tmp" <<'PY'
import os, random, sys
folder = sys.argv[1]
rng = random.Random(2026)
block, count = 1024, 64 * 1024
blocks = []
for i in range(count):
    blocks.append(blocks[rng.randrange(i)] if i and rng.random() < 1 / 16 else rng.randbytes(block))
open(os.path.join(folder, "a.bin"), "wb").write(b"".join(blocks))
hack = list(blocks)
for i in range(count):
    r = rng.random()
    if r < 1 / 8:
        hack[i] = rng.randbytes(block)
    elif r < 1 / 8 + 1 / 32:
        hack[i] = blocks[rng.randrange(count)]
for i in range(count - 1024, count):
    hack[i] = rng.randbytes(block)
open(os.path.join(folder, "b.bin"), "wb").write(b"".join(hack))
PY

a=$tmp/a.bin
b=$tmp/b.bin
"$cli" compare -b 1 "$a" "$b" | tail -n 5
hyperfine -N --warmup 1 --runs "${RUNS:-5}" --export-json "$tmp/time.json" --output=pipe \
    -n "compare -b 1" "$cli compare -b 1 $a $b" \
    -n "blocks -b 1" "$cli blocks -b 1 $a"
"$python" "$repo/bench/medians.py" "$tmp/time.json" --ratio "compare -b 1 / blocks -b 1 <= 2.5"
