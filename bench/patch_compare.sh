#!/usr/bin/env bash
# kestrom-cli patch create / apply side by side with the reference patcher (built
# from ../shared/peers/flips) on the fixtures of ../shared/peers/make_patch_fixtures.py: patch size,
# create time (median of 5 with the interquartile range) and peak memory (median of 5, /usr/bin/time
# -f %M) for BPS delta, BPS linear and IPS, then the time to apply the reference's BPS delta patch.
# Checks that every patch gives the hack's bytes before timing anything.
# Usage: bench/patch_compare.sh [--big] [BUILD]   (a Release build folder; default build-bench)
#   --big  also the 24 MiB -> 40 MiB fixture (a few minutes more)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
big=()
if [[ ${1:-} == --big ]]; then
    big=(--big)
    shift
fi
cli=${1:-$build_dir}/cli/kestrom-cli
peers=${KESTROM_PEERS_DIR:-$repo/../shared/peers}
runs=5
bench_need "$cli" hyperfine /usr/bin/time g++ cmp
bench_tmp

# The reference, built once per build folder with the line its README gives.
bench_flips "${1:-$build_dir}"

fx=$tmp/fixtures
mkdir "$fx"
"$python" "$peers/make_patch_fixtures.py" "$fx" "${big[@]}"
# Two more beside them: run-heavy data (runs of one byte, some runs lengthened, shortened or
# refilled, so everything after them moves) and a tiny file with a few edits and bytes inserted.
"$python" - "$fx" <<'PY'
import random, sys
out = sys.argv[1]
rng = random.Random(25)
runs = []
while sum(n for _, n in runs) < 256 * 1024:
    runs.append((rng.choice([0x00, 0xFF, rng.randrange(256)]), rng.choice([1, 2, 3, rng.randrange(4, 600)])))
hack = [(v if rng.random() > 0.05 else rng.randrange(256), n if rng.random() > 0.05 else rng.randrange(1, 600)) for v, n in runs]
open(f"{out}/runs_orig.nes", "wb").write(b"".join(bytes([v]) * n for v, n in runs))
open(f"{out}/runs_hack.nes", "wb").write(b"".join(bytes([v]) * n for v, n in hack))
tiny = bytearray(rng.randrange(256) for _ in range(4096))
hacked = bytearray(tiny)
for at in (100, 900, 2000, 3500):
    hacked[at:at + 3] = bytes(rng.randrange(256) for _ in range(3))
hacked[1500:1500] = b"INSERTED-BYTES!!"
open(f"{out}/tiny_orig.nes", "wb").write(tiny)
open(f"{out}/tiny_hack.nes", "wb").write(hacked)
PY
fixtures=(small mid swap runs tiny)
((${#big[@]})) && fixtures+=(big)

# "KIB MS": the median peak resident memory in KiB and the median CPU time (user + system) in
# ms of $runs runs of the command. The CPU time leaves out waiting for the disk, so it shows the
# codec's own work apart from syncing the written file.
peak_and_cpu() {
    local i
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f "%M %U %S" -o "$tmp/mem" "$@" >/dev/null 2>&1
        cat "$tmp/mem"
    done | "$python" -c '
import statistics, sys
rows = [line.split() for line in sys.stdin]
print(int(statistics.median(int(r[0]) for r in rows)),
      round(statistics.median((float(r[1]) + float(r[2])) * 1000 for r in rows)))'
}

rows=$tmp/rows.tsv
: >"$rows"
for f in "${fixtures[@]}"; do
    orig=$fx/${f}_orig.nes
    hack=$fx/${f}_hack.nes
    inputs=$(($(stat -c %s "$orig") + $(stat -c %s "$hack")))
    for mode in delta linear ips; do
        if [[ $mode == ips ]] && (($(stat -c %s "$hack") > 16 * 1024 * 1024)); then
            echo "== $f ips: skipped, IPS offsets end at 16 MiB"
            continue
        fi
        case $mode in
        delta) ext=bps ours=() theirs=--bps-delta ;;
        linear) ext=bps ours=(--linear) theirs=--bps-linear ;;
        ips) ext=ips ours=() theirs=--ips ;;
        esac
        k=(kestrom-cli patch create "$orig" "$hack" -o "$tmp/k.$ext" --force "${ours[@]}")
        p=(flips --create --exact "$theirs" "$orig" "$hack" "$tmp/p.$ext")
        k[0]=$cli
        p[0]=$flips
        "${k[@]}" >/dev/null 2>"$tmp/k.err"
        "${p[@]}" >/dev/null
        # Each patch must give the hack with the other program.
        "$flips" --apply --exact "$tmp/k.$ext" "$orig" "$tmp/out.nes" >/dev/null
        cmp -s "$tmp/out.nes" "$hack" || { echo "$f $mode: Kestrom's patch gives other bytes" >&2; exit 1; }
        "$cli" patch apply "$orig" "$tmp/p.$ext" -o "$tmp/out.nes" --force >/dev/null
        cmp -s "$tmp/out.nes" "$hack" || { echo "$f $mode: the reference's patch gives other bytes" >&2; exit 1; }
        if [[ $f == big && $mode == delta ]]; then
            grep -q '创建补丁: 100%' "$tmp/k.err" && echo "big delta: progress was reported on stderr" ||
                echo "big delta: NO progress on stderr"
        fi
        echo "== $f $mode"
        hyperfine -N -w 1 -r "$runs" --export-json "$tmp/$f-$mode.json" \
            -n "kestrom $f $mode" "${k[*]}" -n "flips $f $mode" "${p[*]}" >/dev/null
        "$python" "$repo/bench/medians.py" "$tmp/$f-$mode.json" \
            --ratio "kestrom $f $mode / flips $f $mode <= $([[ $mode == delta ]] && echo 0.5 || echo 1.0)"
        read -r kmem kcpu < <(peak_and_cpu "${k[@]}")
        read -r pmem pcpu < <(peak_and_cpu "${p[@]}")
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$f" "$mode" "$(stat -c %s "$tmp/k.$ext")" \
            "$(stat -c %s "$tmp/p.$ext")" "$kmem" "$pmem" "$inputs" "$kcpu" "$pcpu" >>"$rows"
    done
    # Applying the same patch (the reference's BPS delta) with each program.
    "$flips" --create --exact --bps-delta "$orig" "$hack" "$tmp/apply.bps" >/dev/null
    echo "== $f apply"
    hyperfine -N -w 1 -r "$runs" --export-json "$tmp/$f-apply.json" \
        -n "kestrom $f apply" "$cli patch apply $orig $tmp/apply.bps -o $tmp/k-applied.nes --force" \
        -n "flips $f apply" "$flips --apply --exact $tmp/apply.bps $orig $tmp/p-applied.nes" >/dev/null
    "$python" "$repo/bench/medians.py" "$tmp/$f-apply.json" \
        --ratio "kestrom $f apply / flips $f apply <= 1.0"
done

echo
"$python" - "$tmp" "$rows" "${fixtures[@]}" <<'PY'
import json, statistics, sys
tmp, rows = sys.argv[1], sys.argv[2]

def times(name):
    return {r["command"].split()[0]: sorted(t * 1000 for t in r["times"])
            for r in json.load(open(f"{tmp}/{name}.json"))["results"]}

def ms(values):
    q = statistics.quantiles(values, n=4)
    return f"{statistics.median(values):.0f} ({q[0]:.0f}–{q[2]:.0f})"

print("| fixture | mode | Kestrom bytes | flips bytes | size ratio | Kestrom ms | flips ms |"
      " speed-up | CPU ms Kestrom / flips | Kestrom MB (× inputs) | flips MB (× inputs) |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for line in open(rows):
    f, mode, kb, pb, km, pm, inputs, kc, pc = line.split("\t")
    t = times(f"{f}-{mode}")
    k, p = t["kestrom"], t["flips"]
    km, pm, inputs = int(km) * 1024, int(pm) * 1024, int(inputs)
    print(f"| {f} | {mode} | {int(kb):,} | {int(pb):,} | {int(kb) / int(pb):.3f} | {ms(k)} | {ms(p)} |"
          f" {statistics.median(p) / statistics.median(k):.2f}× | {int(kc)} / {int(pc)} |"
          f" {km / 1e6:.0f} ({km / inputs:.1f}×) |"
          f" {pm / 1e6:.0f} ({pm / inputs:.1f}×) |")
print()
print("| fixture | Kestrom apply ms | flips apply ms | ratio |")
print("|---|---|---|---|")
for f in sys.argv[3:]:
    t = times(f"{f}-apply")
    k, p = t["kestrom"], t["flips"]
    print(f"| {f} | {ms(k)} | {ms(p)} | {statistics.median(k) / statistics.median(p):.2f} |")
PY
