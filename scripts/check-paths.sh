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
# write. Outside them, a few functions handle text that is not a drive path being compared or
# cut: what the person types before it is a path, what a row shows, a file name's extension,
# and the text helpers whose callers hand them text that need not parse. They are allowed by
# name, as "file function", so that a new function in the same file is still caught.
# Each finding is printed as "file:line: function: text".
set -euo pipefail
cd "$(dirname "$0")/.."

allowed='^src/platform/|^src/platform_ui/|^src/core/EntryPath\.(h|cpp)$|^src/core/BackupList\.cpp$'

# The functions allowed to handle such text, as "file function".
by_name=(
    "src/backupdirs/KeyinPath.cpp ValidKeyinPath"   # the typed folder, checked as it was typed
    "src/backupdirs/KeyinPath.cpp MakeBackupDir"    # the typed folder made level by level, trimmed
    "src/core/PublicUse.cpp ParentDirPath"          # the parent of text that need not parse ("C:")
    "src/core/PublicUse.cpp ExtractFileName"        # the last level of text that need not parse
    "src/core/PublicUse.cpp WithoutTrailingBackslashes"  # text as given, before it parses
    "src/core/PublicUse.cpp CreateFullPath"         # the given text's levels made, blanks trimmed
    "src/entries/Checks.cpp OverlapLevel"           # the overlap of top levels of text as given
    "src/entries/Checks.cpp ExtractFirstDirPath"    # the top level of text that need not parse
    "src/entries/Intake.cpp AcceptDropped"          # a swap file, by its extension
    "src/mainwindow/frmMain_Rows.cpp frmMain::IconForCopy"   # the icon by the name's extension
    "src/mainwindow/frmMain_Rows.cpp frmMain::CompressPath"  # a path shortened for display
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

# Every line of code outside the allowed files, with the function that holds it (the nearest
# definition still open above it; lambdas are looked through: scripts/functions-of.awk), kept
# when its text matches, as "file:line: function: text".
mapfile -t files < <(find src \( -name '*.cpp' -o -name '*.h' \) | grep -vE "$allowed" | sort)
findings=()
while IFS=$'\t' read -r file n fn text; do
    findings+=("$file:$n: $fn: $text")
done < <(awk -f scripts/functions-of.awk "${files[@]}" |
         grep -E $'^([^\t]*\t){3}.*('"$(IFS='|'; echo "${patterns[*]}")"')' || true)

if [ "${1:-}" = "--list" ]; then
    [ "${#findings[@]}" -eq 0 ] || printf '%s\n' "${findings[@]}"
    exit 0
fi

status=0
declare -A used=()
for finding in ${findings[@]+"${findings[@]}"}; do
    file="${finding%%:*}"
    rest="${finding#*: }"
    fn="${rest%%: *}"
    if [[ " ${by_name[*]/%/|} " == *" $file $fn|"* ]]; then
        used["$file $fn"]=1
    else
        echo "check-paths: a drive path cut or compared by hand (use platform::DrivePath / tb::EntryPath): $finding" >&2
        status=1
    fi
done
# A function on the list that handles no such text any more leaves it, so that none comes back.
for site in "${by_name[@]}"; do
    if [ -z "${used[$site]:-}" ]; then
        echo "check-paths: $site handles no path text now: take it off the list in scripts/check-paths.sh" >&2
        status=1
    fi
done
if [ "$status" -eq 0 ]; then
    echo "check-paths: drive paths kept as a type (${#findings[@]} text lines in ${#by_name[@]} functions allowed by name)"
fi
exit "$status"
