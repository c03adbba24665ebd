#!/usr/bin/env bash
# Runs clang-tidy 14 with the repository's .clang-tidy over every source file of src/, in parallel,
# with the compile flags of a configured build (default build-test; give another as the first
# argument). Fails on any finding and lists them by file, line and check. Generated files (moc,
# resources) live in the build folder and are not checked.
#
# Each library's sources are checked as one unit that includes them all, so that the Qt headers are
# parsed once per library instead of once per file; a unit that does not compile (two files with a
# helper of the same name) is split in halves until each part does, down to single files.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${1:-build-test}"
tidy=""
for candidate in clang-tidy-14 clang-tidy; do
    if command -v "$candidate" >/dev/null &&
        "$candidate" --version | grep -q 'version 14\.'; then
        tidy="$candidate"
        break
    fi
done
if [ -z "$tidy" ]; then
    echo "tidy: clang-tidy 14 is not installed (bash scripts/deps.sh installs it)" >&2
    exit 1
fi
if [ ! -f "$build/compile_commands.json" ]; then
    echo "tidy: $build/compile_commands.json is missing (configure and build first)" >&2
    exit 1
fi

# Files not yet cleaned: their findings are listed but do not fail the run.
pending=(
)

# A NOLINT names the check it silences and says why: `// NOLINT(check-name): why`.
bare="$(grep -rnE 'NOLINT' src |
    grep -vE 'NOLINT(NEXTLINE|BEGIN)?\([a-z0-9.,*-]+\): [^ ]|NOLINTEND\([a-z0-9.,*-]+\)' || true)"
if [ -n "$bare" ]; then
    echo "tidy: a NOLINT without its check and reason (write // NOLINT(check-name): why):" >&2
    sed 's/^/  /' <<<"$bare" >&2
    exit 1
fi

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
start=$SECONDS
# python3 comes with clang-tidy (its run-clang-tidy is written in it).
python3 - "$tidy" "$build/compile_commands.json" "$root" "$out" "$(nproc)" <<'EOF'
import concurrent.futures, itertools, json, os, shlex, subprocess, sys

tidy, database, root, out, jobs = sys.argv[1:6]
src = os.path.join(root, "src") + os.sep
entries = {}
for e in json.load(open(database)):
    path = os.path.normpath(os.path.join(e["directory"], e["file"]))
    if path.startswith(src) and path.endswith(".cpp"):
        entries[path] = e
if not entries:
    sys.exit(f"tidy: no source file of src/ in {database}")
groups = {}
for path in sorted(entries):
    groups.setdefault(os.path.dirname(path), []).append(path)

def flags(entry):
    """The compiler's arguments without the compiler, the source and the output."""
    args = entry.get("arguments") or shlex.split(entry["command"])
    kept, skip = [], False
    for a in args[1:]:
        if skip:
            skip = False
        elif a == "-o":
            skip = True
        elif a != "-c" and os.path.normpath(os.path.join(entry["directory"], a)) != \
                os.path.normpath(os.path.join(entry["directory"], entry["file"])):
            kept.append(a)
    return kept

units = itertools.count()
def check(files):
    if len(files) == 1:
        unit = files[0]
    else:
        unit = os.path.join(out, f"unit{next(units)}.cpp")
        with open(unit, "w") as f:
            f.writelines(f'#include "{p}"\n' for p in files)
    first = entries[files[0]]
    run = subprocess.run([tidy, "--quiet", "--config-file=" + os.path.join(root, ".clang-tidy"),
                          unit, "--"] + flags(first), cwd=first["directory"],
                         capture_output=True, text=True)
    return files, run.returncode, run.stdout + run.stderr

failed = []
with open(os.path.join(out, "findings.log"), "w") as log, \
        concurrent.futures.ThreadPoolExecutor(max_workers=int(jobs)) as pool:
    # The largest first, so that the last to finish is a small one.
    waiting = {pool.submit(check, g) for g in sorted(groups.values(), key=len, reverse=True)}
    while waiting:
        done, waiting = concurrent.futures.wait(waiting,
                                                return_when=concurrent.futures.FIRST_COMPLETED)
        for d in done:
            files, code, text = d.result()
            if code != 0 and len(files) > 1:
                half = len(files) // 2
                waiting |= {pool.submit(check, files[:half]), pool.submit(check, files[half:])}
                continue
            log.write(text)
            if code != 0:
                failed.append(files[0])
with open(os.path.join(out, "failed"), "w") as f:
    f.writelines(p + "\n" for p in failed)
print(len(entries), file=open(os.path.join(out, "count"), "w"))
EOF
# Only lines about the project's sources (not the units); a header's finding shows once per unit.
findings="$(grep -E "^$root/src/.*:[0-9]+:[0-9]+: (warning|error): " "$out/findings.log" |
    sed "s|^$root/||" | sort -u || true)"
blocking=""
waiting=""
while IFS= read -r line; do
    [ -z "$line" ] && continue
    file="${line%%:*}"
    held=0
    for p in "${pending[@]}"; do
        [ "$file" = "$p" ] && held=1
    done
    if [ $held -eq 1 ]; then
        waiting+="$line"$'\n'
    else
        blocking+="$line"$'\n'
    fi
done <<<"$findings"
seconds=$((SECONDS - start))
count="$(cat "$out/count")"
if [ -n "$waiting" ]; then
    echo "tidy: findings in files not yet cleaned (listed, not failing):"
    printf '%s' "$waiting" | sed 's/^/  /'
fi
if [ -n "$blocking" ]; then
    echo "tidy: clang-tidy finds these (fix them, or NOLINT(check-name): why where the code is right):" >&2
    printf '%s' "$blocking" | sed 's/^/  /' >&2
    exit 1
fi
if [ -s "$out/failed" ] && ! grep -q ': error: ' <<<"$findings"; then
    # clang-tidy stopped without a finding line of ours (a crash of its own): show its output.
    echo "tidy: clang-tidy failed on:" >&2
    sed 's/^/  /' "$out/failed" >&2
    tail -40 "$out/findings.log" >&2
    exit 1
fi
if [ -n "$waiting" ]; then
    echo "tidy: $count files of src/ checked in ${seconds} s, no finding outside the files not yet cleaned"
else
    echo "tidy: $count files of src/ checked in ${seconds} s, no finding"
fi
