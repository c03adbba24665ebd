#!/usr/bin/env bash
# Fails when clang-format (version 14, with the repository's .clang-format) would change any C++
# file of the project; lists those files.
set -euo pipefail
cd "$(dirname "$0")/.."
format=""
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null &&
        "$candidate" --version | grep -q 'version 14\.'; then
        format="$candidate"
        break
    fi
done
if [ -z "$format" ]; then
    echo "check-format: clang-format 14 is not installed (bash scripts/deps.sh installs it)" >&2
    exit 1
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
    mapfile -t files < <(find src tests bench -name '*.cpp' -o -name '*.h' | sort)
fi
# One run over every file; each place it would change is reported as "file:line:col: error:".
if out=$("$format" --style=file --dry-run --Werror "${files[@]}" 2>&1); then
    echo "check-format: ${#files[@]} files formatted"
    exit 0
fi
echo "check-format: clang-format would change these files (run clang-format -i on them):" >&2
bad=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$out" | cut -d: -f1 | sort -u)
if [ -n "$bad" ]; then
    sed 's/^/  /' <<<"$bad" >&2
else
    echo "$out" >&2
fi
exit 1
