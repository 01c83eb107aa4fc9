#!/usr/bin/env bash
# Installs the Debian packages Kestrom needs for a purpose, only those that are missing.
# Usage: scripts/install-deps.sh [run|test|bench|screenshot|fuzz|format]...   (default: run)
set -euo pipefail

build=(g++ cmake ninja-build pkgconf libdeflate-dev libssl-dev libcli11-dev nlohmann-json3-dev libpng-dev libexpat1-dev qt6-base-dev)
window=(qt6-translations-l10n fonts-wqy-microhei)

want=()
for purpose in "${@:-run}"; do
    case "$purpose" in
        run) want+=("${build[@]}" "${window[@]}") ;;
        # mold: the test and fuzz builds link with it when it is there (cmake/KestromBuildSpeed.cmake).
        test) want+=("${build[@]}" "${window[@]}" libgtest-dev mold) ;;
        bench) want+=("${build[@]}" libbenchmark-dev hyperfine time python3) ;;
        screenshot) want+=("${build[@]}" "${window[@]}" xvfb xauth python3) ;;
        # libFuzzer and the sanitizer runtimes for clang live in libclang-rt-14-dev, a package
        # clang only recommends.
        fuzz) want+=(cmake ninja-build pkgconf libdeflate-dev libssl-dev libpng-dev libexpat1-dev clang libclang-rt-14-dev mold) ;;
        format) want+=(clang-format git) ;;
        *) echo "未知用途: $purpose (run|test|bench|screenshot|fuzz|format)" >&2; exit 2 ;;
    esac
done

missing=()
for pkg in $(printf '%s\n' "${want[@]}" | sort -u); do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "安装缺少的软件包: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q -o DPkg::Lock::Timeout=120
"${sudo[@]}" apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=120 "${missing[@]}"
