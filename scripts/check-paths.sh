#!/usr/bin/env bash
# Keeps drive paths as a type (platform::DrivePath, and tb::EntryPath for an entry's paths):
# outside the files that handle path text, no new hand-made slicing of a drive path (`left(3)`,
# a search for a backslash, `mid`/`chop`/`left`/`right` of a path-named text) and no
# case-insensitive compare of one; both go through the type's operations instead. Names inside
# a folder walk are host names, compared as bytes, and are not matched here; nor are compares
# of entry names or extensions.
#
# The files allowed to handle path text: the platform layer and its windows (they translate
# drive paths to host paths and back), the path types themselves, and the record's parse and
# write.
# Files still to be moved onto the type are listed in `pending` with how many such lines they
# hold; one more line in any of them, or one in another file, fails the check.
# Each finding is printed as "file:line: text".
set -euo pipefail
cd "$(dirname "$0")/.."

allowed='^src/platform/|^src/platform_ui/|^src/core/EntryPath\.(h|cpp):|^src/core/BackupList\.cpp:'

# file count
pending=(
    "src/backupdirs/KeyinPath.cpp 4"      # the typed backup folder, read as the person types it
    "src/core/DriveTable.cpp 1"           # the rule of a path given as text
    "src/core/PublicUse.cpp 7"            # the text helpers (ParentDirPath, CreateFullPath...)
    "src/entries/Checks.cpp 5"            # ExtractFirstDirPath and the overlap of top levels
    "src/entries/Delete.cpp 1"            # DeleteBackupDir of a folder given as text
    "src/entries/Intake.cpp 1"            # a dropped swap file, by its extension
    "src/mainwindow/frmMain_Rows.cpp 4"   # a path shown in a row: its icon, CompressPath
)

path_word='[A-Za-z_]*(path|Path|dir|Dir|source|Source|folder|Folder|root|Root|guard|Guard|prefix|Prefix|copy|Copy)[A-Za-z_0-9]*'
patterns=(
    # a case-insensitive compare on a path-named text or a drive literal
    "Qt::CaseInsensitive.*(${path_word}|\"[A-Za-z]:\\\\\\\\)|(${path_word}|\"[A-Za-z]:\\\\\\\\).*Qt::CaseInsensitive"
    # the drive of a path by its first characters
    '\.left\((1|2|3)\)'
    # a search for a backslash
    "(indexOf|lastIndexOf)\\(u?'\\\\\\\\'"
    # a path-named text cut by hand
    "\\b${path_word}(\\(\\))?\\.(mid|chop|chopped|left|right)\\("
    # a path-named text compared in upper case
    "\\b${path_word}(\\([^)]*\\))?\\.toUpper\\(\\) *[!=]="
)

hits=$(grep -rnE --include='*.cpp' --include='*.h' "$(IFS='|'; echo "${patterns[*]}")" src |
       grep -vE "$allowed" | grep -vE '^[^:]+:[0-9]+:\s*//' || true)

if [ "${1:-}" = "--list" ]; then
    echo "$hits"
    exit 0
fi

status=0
declare -A limit=()
for p in "${pending[@]}"; do
    limit["${p% *}"]="${p##* }"
done
declare -A seen=()
while IFS= read -r line; do
    [ -n "$line" ] || continue
    file="${line%%:*}"
    seen["$file"]=$(( ${seen["$file"]:-0} + 1 ))
done <<< "$hits"
for file in "${!seen[@]}"; do
    if [ "${seen[$file]}" -gt "${limit[$file]:-0}" ]; then
        echo "Drive paths cut or compared by hand in $file (${seen[$file]}, allowed ${limit[$file]:-0}); use platform::DrivePath / tb::EntryPath:"
        grep -F "$file:" <<< "$hits"
        status=1
    fi
done
# A pending file that has fewer lines now: lower its count, so that none comes back.
for file in "${!limit[@]}"; do
    if [ "${seen[$file]:-0}" -lt "${limit[$file]}" ]; then
        echo "$file holds ${seen[$file]:-0} hand-made path lines now, fewer than its pending ${limit[$file]}: lower the count in scripts/check-paths.sh"
        status=1
    fi
done
exit $status
