#!/usr/bin/env bash
# Builds the benchmarks in Release (no sanitizers) and runs them.
#   bash bench/run.sh                       every tree, 5 runs, then the start-up figure
#   bash bench/run.sh --trees 10k --runs 3  arguments go to bench_folder_backup
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
if ! command -v rsync >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y rsync
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTB_SANITIZE=OFF -DTB_BUILD_TESTS=OFF \
      -DTB_BUILD_BENCH=ON
cmake --build build-bench -j4 --target bench_folder_backup bench_startup
build-bench/bench/bench_folder_backup "$@"
build-bench/bench/bench_startup
