#!/usr/bin/env bash
# Checks the formatting, builds everything with the sanitizers on, runs every test, then runs
# each fuzz target for 60 seconds (scripts/fuzz.sh; FUZZ_SECONDS changes the time, 0 skips it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/check-format.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DTB_SANITIZE=ON -DTB_BUILD_TESTS=ON -DTB_WERROR=ON
cmake --build build-test -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build-test --output-on-failure -j"$(nproc)"
seconds="${FUZZ_SECONDS:-60}"
if [ "$seconds" -gt 0 ]; then
    bash scripts/fuzz.sh "$seconds"
fi
