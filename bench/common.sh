# Sourced by the comparison scripts in bench/: where the Release benchmark build lives, how to build
# what a script times, the tool checks and the scratch folder they all need.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${build_dir:-$repo/build-bench}
script_name=$(basename "$0")

# The interpreter itself, not a version-manager shim, so its start-up is timed fairly.
python=$(python3 -c 'import sys; print(sys.executable)')

# Configures the Release benchmark build (preset "bench") in $build_dir and builds TARGETs there.
bench_build() {
    (cd "$repo" && cmake --preset bench -B "$build_dir" >/dev/null)
    cmake --build "$build_dir" -j2 --target "$@"
}

# Stops with a message unless every PROGRAM (a path or a command name) can be run.
bench_need() {
    local program
    for program; do
        command -v "$program" >/dev/null ||
            { echo "$script_name: $program is missing (build it with --build, or install it)" >&2; exit 1; }
    done
}

# A scratch folder in $tmp, removed when the script ends; PARENT defaults to the system's.
bench_tmp() {
    tmp=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/kestrom-bench.XXXXXX")
    trap 'rm -rf "$tmp"' EXIT
}
