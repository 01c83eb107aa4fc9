#!/usr/bin/env bash
# Installs what is missing, builds Kestrom in Release (CMake preset "release", folder
# build-release/) and starts the window (arguments go to it, e.g. a ROM to open).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake --preset release >/dev/null
cmake --build --preset release

if [[ -x build-release/ui/kestrom ]]; then
    if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
        echo "没有图形显示(DISPLAY 未设置)，无法打开窗口。命令行工具: build-release/cli/kestrom-cli --help" >&2
        exit 1
    fi
    exec build-release/ui/kestrom "$@"
fi
exec build-release/cli/kestrom-cli --help
