#!/usr/bin/env bash
# Checks the formatting, the core's house rules (scripts/check-core-rules.sh), the error rule
# (scripts/check-errors.sh), that only the drive-kind table tests a drive's kind
# (scripts/check-drive-kinds.sh) and drive paths as a type (scripts/check-paths.sh), builds
# everything with the sanitizers on (the benchmarks too, which it does not run), runs clang-tidy
# over src/ (scripts/tidy.sh), runs every test and prints the crash test's result line, then runs
# each fuzz target for 60 seconds (scripts/fuzz.sh; FUZZ_SECONDS changes the time, 0 skips it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/check-format.sh
bash scripts/check-core-rules.sh
bash scripts/check-errors.sh
bash scripts/check-drive-kinds.sh
bash scripts/check-paths.sh
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DTB_SANITIZE=ON -DTB_BUILD_TESTS=ON -DTB_WERROR=ON
cmake --build build-test -j"$(nproc)"
bash scripts/tidy.sh build-test
export QT_QPA_PLATFORM=offscreen
# ctest hides what a passing test prints; the crash test leaves its result line in a file.
crash_result=build-test/tests/SaveCrashTest.txt
rm -f "$crash_result"
status=0
ctest --test-dir build-test --output-on-failure -j"$(nproc)" || status=$?
if [ -f "$crash_result" ]; then
    cat "$crash_result"
fi
if [ "$status" -ne 0 ]; then
    exit "$status"
fi
seconds="${FUZZ_SECONDS:-60}"
if [ "$seconds" -gt 0 ]; then
    bash scripts/fuzz.sh "$seconds"
fi
