# Sourced by the comparison scripts in bench/: where the Release benchmark build lives, their
# command line, how to build what a script times, the tool checks and the scratch folder they all
# need.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${build_dir:-$repo/build-bench}
script_name=$(basename "$0")

# The interpreter itself, not a version-manager shim, so its start-up is timed fairly.
python=$(python3 -c 'import sys; print(sys.executable)')

# Reads a script's command line, [--build] [ARG]: sets build to 1 with --build (else 0) and arg to
# ARG (else empty). -h/--help prints the script's `usage` and ends it; another option prints it to
# stderr and ends it with 2.
bench_args() {
    build=0
    arg=""
    while (($#)); do
        case $1 in
            --build) build=1 ;;
            -h | --help) usage; exit 0 ;;
            -*) usage >&2; exit 2 ;;
            *) arg=$1 ;;
        esac
        shift
    done
}

# The usage of a script that times kestrom-cli, [--build] [KESTROM_CLI], then any further LINEs.
bench_cli_usage() {
    cat <<USAGE
usage: bench/$script_name [--build] [KESTROM_CLI]
  KESTROM_CLI  path of kestrom-cli (default: $build_dir/cli/kestrom-cli)
  --build      configure and build kestrom-cli in $build_dir (Release) first
USAGE
    local line
    for line; do
        echo "$line"
    done
}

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

# Sets `flips` to the reference patcher in BUILD/peers, building it from ../shared/peers/flips (or
# $KESTROM_PEERS_DIR) the first time, with the build line of the peers' README.
bench_flips() {
    local peers=${KESTROM_PEERS_DIR:-$repo/../shared/peers}
    flips=$1/peers/flips
    if [[ ! -x $flips ]]; then
        echo "building the reference patcher from $peers/flips ..." >&2
        KESTROM_PEERS_DIR=$peers "$repo/bench/build_peer.sh" flips "$flips"
    fi
}
