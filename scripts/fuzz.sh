#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (seconds, default 60),
# all at once, from the small corpora in fuzz/corpus. New inputs go to a scratch folder, not
# into the repository. Fails when a target finds a crash; its input is kept in
# build-fuzz/crashes/<target>/ and its path printed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
# libFuzzer takes 0 for no limit at all.
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "fuzz: give the seconds of each run as a whole number from 1 up" >&2
    exit 2
fi
bash scripts/deps.sh clang-14 libclang-rt-14-dev
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTB_FUZZ=ON \
      -DCMAKE_CXX_COMPILER=clang++-14 > /dev/null
cmake --build build-fuzz --target fuzz_targets -j"$(nproc)"
targets=(settings_file record drive_map paths convert)
# In RAM where there is some: the settings-file target flushes every write.
scratch="$(mktemp -d -p /dev/shm tb-fuzz.XXXXXX 2>/dev/null || mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export TB_FUZZ_SCRATCH="$scratch"
touch "$scratch/start"
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$scratch/$t" "build-fuzz/crashes/$t"
    # The outer limit only guards against a target that stops answering.
    timeout --kill-after=10 $((seconds + 120)) \
        build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$t/" \
        "$scratch/$t" "fuzz/corpus/$t" > "$scratch/$t.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    t="${targets[$i]}"
    if wait "${pids[$i]}"; then
        runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$t.log" | grep -o '[0-9]*$' || true)"
        echo "fuzz $t: ${seconds} s, ${runs:-?} inputs, no crash"
    else
        echo "fuzz $t: FAILED"
        tail -n 40 "$scratch/$t.log"
        found="$(find "build-fuzz/crashes/$t" -type f -newer "$scratch/start")"
        if [ -n "$found" ]; then
            sed 's/^/fuzz '"$t"': input kept in /' <<<"$found"
            echo "fuzz $t: run it again with build-fuzz/fuzz/fuzz_$t <input>"
        fi
        failed=1
    fi
done
exit "$failed"
