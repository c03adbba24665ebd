#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (seconds, default 60),
# all at once, from the small corpora in fuzz/corpus. New inputs go to a scratch folder, not
# into the repository. Fails when a target finds a crash; the input is kept in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
bash scripts/deps.sh clang libclang-rt-14-dev
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTB_FUZZ=ON \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang > /dev/null
cmake --build build-fuzz --target fuzz_targets -j"$(nproc)"
targets=(settings_file record drive_map paths convert)
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$scratch/$t" "build-fuzz/crashes/$t"
    build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$t/" \
        "$scratch/$t" "fuzz/corpus/$t" > "$scratch/$t.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    if wait "${pids[$i]}"; then
        runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/${targets[$i]}.log" | grep -o '[0-9]*$' || true)"
        echo "fuzz ${targets[$i]}: ${seconds} s, ${runs:-?} inputs, no crash"
    else
        echo "fuzz ${targets[$i]}: FAILED"
        tail -n 40 "$scratch/${targets[$i]}.log"
        failed=1
    fi
done
exit "$failed"
