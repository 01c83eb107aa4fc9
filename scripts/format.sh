#!/usr/bin/env bash
# Formats every C++ source that git tracks with .clang-format; with --check, changes nothing and
# fails (listing the files) when any source differs from its formatted form.
# Usage: scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh format
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--check" ]]; then
    unformatted=()
    for file in "${sources[@]}"; do
        clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
    done
    if ((${#unformatted[@]} > 0)); then
        echo "这些文件的格式与 .clang-format 不符(运行 scripts/format.sh 修正):" >&2
        printf '  %s\n' "${unformatted[@]}" >&2
        exit 1
    fi
    echo "格式检查通过: ${#sources[@]} 个文件"
else
    clang-format -i "${sources[@]}"
fi
