#!/usr/bin/env bash
# Runs clang-tidy 14 with the repository's .clang-tidy over every source file of src/, in parallel,
# with the compile commands of a configured build (default build-test; give another as the first
# argument). Fails on any finding and lists them by file, line and check. Generated files (moc,
# resources) live in the build folder and are not checked.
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
    src/app/main.cpp
    src/backupdirs/KeyinPath.cpp
    src/backupdirs/KeyinPath.h
    src/core/BackupList.cpp
    src/core/MessageIds.h
    src/core/PublicUse.cpp
    src/entries/BrowseIntake.cpp
    src/entries/FolderBackup.cpp
    src/entries/InTheFolder.cpp
    src/mainwindow/frmMain_Drop.cpp
    src/mainwindow/frmMain_Rows.cpp
    src/modifytool/frmModify_Run.cpp
    src/modifytool/frmModify_Valid.cpp
    src/platform/Drives.cpp
    src/platform/Files.cpp
    src/platform/FolderTree.h
    src/platform/Shell.cpp
    src/platform_ui/BrowseForFolder.cpp
    src/platform_ui/Desktop.cpp
    src/platform_ui/Session.cpp
    src/platform_ui/Twips.cpp
    src/schedule/frmSchedule.cpp
)

# A NOLINT names the check it silences and says why: `// NOLINT(check-name): why`.
bare="$(grep -rnE 'NOLINT' src |
    grep -vE 'NOLINT(NEXTLINE|BEGIN)?\([a-z0-9.,*-]+\): [^ ]|NOLINTEND\([a-z0-9.,*-]+\)' || true)"
if [ -n "$bare" ]; then
    echo "tidy: a NOLINT without its check and reason (write // NOLINT(check-name): why):" >&2
    sed 's/^/  /' <<<"$bare" >&2
    exit 1
fi

mapfile -t files < <(grep -oE '"file": *"[^"]*"' "$build/compile_commands.json" |
    sed -E 's/^"file": *"(.*)"$/\1/' | grep -E "^$root/src/.*\.cpp$" | sort -u)
if [ ${#files[@]} -eq 0 ]; then
    echo "tidy: no source file of src/ in $build/compile_commands.json" >&2
    exit 1
fi
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
start=$SECONDS
# One process per file; each writes its own log, so the outputs never interleave.
printf '%s\n' "${files[@]}" | xargs -P"$(nproc)" -I{} sh -c \
    'log="$2/$(echo "$3" | tr / _).log"; "$0" -p "$1" --quiet "$3" >"$log" 2>&1 || echo "$3" >>"$2/failed"' \
    "$tidy" "$build" "$out" {}
# A header's finding shows once per file that includes it.
findings="$(cat "$out"/*.log | grep -E '^/.*:[0-9]+:[0-9]+: (warning|error): ' | sort -u || true)"
if [ -n "$findings" ]; then
    findings="$(sed "s|^$root/||" <<<"$findings")"
fi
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
if [ -n "$waiting" ]; then
    echo "tidy: findings in files not yet cleaned (listed, not failing):"
    printf '%s' "$waiting" | sed 's/^/  /'
fi
if [ -n "$blocking" ]; then
    echo "tidy: clang-tidy finds these (fix them, or NOLINT(check): why where the code is right):" >&2
    printf '%s' "$blocking" | sed 's/^/  /' >&2
    exit 1
fi
if [ -f "$out/failed" ]; then
    # An error without a finding line (a crash of clang-tidy itself): show its log.
    echo "tidy: clang-tidy failed on:" >&2
    while IFS= read -r f; do
        echo "  $f" >&2
        sed 's/^/    /' "$out/$(echo "$f" | tr / _).log" | tail -20 >&2
    done <"$out/failed"
    exit 1
fi
if [ -n "$waiting" ]; then
    echo "tidy: ${#files[@]} files of src/ checked in ${seconds} s, no finding outside the files not yet cleaned"
else
    echo "tidy: ${#files[@]} files of src/ checked in ${seconds} s, no finding"
fi
