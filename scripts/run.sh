#!/usr/bin/env bash
# Installs what is missing, builds Kestrom in Release and starts the window (arguments go to it,
# e.g. a ROM to open).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROM_BUILD_TESTS=OFF >/dev/null
cmake --build build-release

if [[ -x build-release/ui/kestrom ]]; then
    if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
        echo "没有图形显示(DISPLAY 未设置)，无法打开窗口。命令行工具: build-release/cli/kestrom-cli --help" >&2
        exit 1
    fi
    exec build-release/ui/kestrom "$@"
fi
exec build-release/cli/kestrom-cli --help
