#!/usr/bin/env bash
# Builds the benchmarks in Release (no sanitizers) and runs the folder backup benchmark.
# Arguments go to the benchmark, e.g.: bash bench/run.sh --files 100000 --runs 5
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
cmake --build build-bench -j4 --target bench_folder_backup
exec build-bench/bench/bench_folder_backup "$@"
