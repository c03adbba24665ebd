#!/usr/bin/env bash
# Builds the benchmarks in Release (no sanitizers) and runs them.
#   bash bench/run.sh                       every tree, 5 runs, then the start-up figures
#   bash bench/run.sh --trees 10k --runs 3  arguments go to bench_folder_backup; --runs to the
#                                           start-up benchmark too
#   bash bench/run.sh --startup --runs 11   the start-up figures alone, arguments to bench_startup
#   bash bench/run.sh --help                these lines; builds and runs nothing
set -euo pipefail
cd "$(dirname "$0")/.."
for a in "$@"; do
    if [ "$a" = "--help" ] || [ "$a" = "-h" ]; then
        sed -n '2,/^set /p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
        echo "Trees: 10k, 100k, 300k (files of 1 KiB), big (20 files of 100 MiB)."
        echo "The options of each benchmark: build-bench/bench/bench_folder_backup --help,"
        echo "build-bench/bench/bench_startup --help."
        exit 0
    fi
done
startup_only=0
if [ "${1:-}" = "--startup" ]; then
    startup_only=1
    shift
fi
bash scripts/deps.sh
if [ "$startup_only" = 0 ] && ! command -v rsync >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y rsync
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTB_SANITIZE=OFF -DTB_BUILD_TESTS=OFF \
      -DTB_BUILD_BENCH=ON
cmake --build build-bench -j4 --target bench_folder_backup bench_startup
startup_args=()
if [ "$startup_only" = 0 ]; then
    # Every benchmark takes the number of runs.
    args=("$@")
    for ((i = 0; i + 1 < ${#args[@]}; i++)); do
        if [ "${args[$i]}" = "--runs" ]; then
            startup_args=(--runs "${args[$((i + 1))]}")
        fi
    done
    build-bench/bench/bench_folder_backup "$@"
else
    startup_args=("$@")
fi
QT_QPA_PLATFORM=offscreen build-bench/bench/bench_startup "${startup_args[@]}"
# A real X server too (Xvfb), where it is installed.
if command -v xvfb-run >/dev/null; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
        build-bench/bench/bench_startup "${startup_args[@]}"
fi
