#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs every test
# (CMake preset "default", folder build/).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default
