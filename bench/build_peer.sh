#!/usr/bin/env bash
# Builds a peer from ../shared/peers with the build line its README table gives for it, into OUT
# (written under another name first, so a half-built program is never used).
# Usage: bench/build_peer.sh NAME OUT   (KESTROM_PEERS_DIR: another copy of the peers)
set -euo pipefail
name=$1
out=$(realpath -m "$2")
peers=${KESTROM_PEERS_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/shared/peers}

# The table row "| NAME/ | … | `BUILD LINE` (…) |": the last cell's command in backquotes.
line=$(awk -F'|' -v folder="$name/" '$2 ~ "^ *" folder " *$" { print $(NF - 1) }' "$peers/README.md" |
    sed -n 's/^[^`]*`\([^`]*\)`.*$/\1/p')
[[ -n $line ]] || { echo "build_peer.sh: no build line for $name in $peers/README.md" >&2; exit 1; }
# The line names its program after "-o"; it is written to OUT instead.
read -r -a words <<<"$line"
for i in "${!words[@]}"; do
    [[ ${words[$i]} == -o ]] && words[i + 1]=$out.building
done
mkdir -p "$(dirname "$out")"
(cd "$peers/$name" && "${words[@]}")
mv "$out.building" "$out"
