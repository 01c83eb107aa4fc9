#!/usr/bin/env bash
# Starts the window under Xvfb (1280×800) with a generated iNES ROM loaded and some rows copied
# to the output list, and saves the picture (default docs/screenshot.png); then the same with the
# tile window open on the CHR row (default docs/tiles.png), and the tile window with the preview of
# an edited picture imported (default docs/tile_import.png).
# Then a hack of that ROM beside it, coloured by the 对比 view (default docs/compare.png), and the
# window with its 编辑 menu open (default docs/menu.png).
# Usage: scripts/screenshot.sh [OUT.png [TILES.png [IMPORT.png [COMPARE.png [MENU.png]]]]]
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-docs/screenshot.png}")"
tiles_out="$(realpath -m "${2:-docs/tiles.png}")"
import_out="$(realpath -m "${3:-docs/tile_import.png}")"
compare_out="$(realpath -m "${4:-docs/compare.png}")"
menu_out="$(realpath -m "${5:-docs/menu.png}")"

scripts/install-deps.sh screenshot
cmake --preset release >/dev/null
cmake --build --preset release --target kestrom-screenshot

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# 2 x 16 KiB PRG and 1 x 8 KiB CHR; PRG blocks of repeated phrases, so some 8 KiB blocks
# repeat; CHR tiles drawn by demo_chr.py.
block() { yes "$1" | head -c 8192 || true; }
rom="$work/demo.nes"
{
    printf 'NES\x1a\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    block "Kestrom PRG bank 0"
    block "Kestrom PRG bank 1"
    block "Kestrom PRG bank 0"
    block "Kestrom PRG bank 3"
    python3 scripts/demo_chr.py
} >"$rom"
# A hack of it: banks moved and repeated, one changed, two new ones, the same CHR.
hack="$work/demo_hack.nes"
{
    printf 'NES\x1a\x03\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    block "Kestrom PRG bank 3"
    block "Kestrom PRG bank 0"
    block "Kestrom PRG bank 1, translated"
    block "Kestrom PRG bank 0"
    block "Kestrom PRG bank 4, new"
    block "Kestrom PRG bank 5, new"
    python3 scripts/demo_chr.py
} >"$hack"

# The tile window's remembered settings must neither come from nor go to the user's own.
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$(dirname "$out")" "$(dirname "$tiles_out")" "$(dirname "$import_out")" \
    "$(dirname "$compare_out")" "$(dirname "$menu_out")"
LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1280x800x24" \
    build-release/ui/kestrom-screenshot "$rom" "$out"
LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1280x800x24" \
    build-release/ui/kestrom-screenshot "$rom" "$tiles_out" --tiles
LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1280x800x24" \
    build-release/ui/kestrom-screenshot "$rom" "$import_out" --tile-import
LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1280x800x24" \
    build-release/ui/kestrom-screenshot "$hack" "$compare_out" --compare "$rom"
LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1280x800x24" \
    build-release/ui/kestrom-screenshot "$rom" "$menu_out" --menu
echo "$out"
echo "$tiles_out"
echo "$import_out"
echo "$compare_out"
echo "$menu_out"
