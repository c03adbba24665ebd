#!/usr/bin/env bash
# Keeps the program's one error rule: a run-time error (platform::RuntimeError) is met through
# tb::Attempt, tb::Proceed or tb::Quiet (src/core/StepPolicy.h), caught by its own type, or left
# to the caller. Fails on
#   - a catch of everything (`catch (...)`, `catch (const std::exception&)`) outside the sites
#     listed below: thread entry points, which record a failure, and the top of the event loop;
#   - a function of its own named Quiet, Attempt or Proceed outside StepPolicy.h;
#   - a bare error number or message id: `number() == 326`, `RuntimeError(326)`,
#     `LoadResString(326)`, `ShowFileError(71)`, `Passes(53)`, a number among the errors a
#     StepPolicy passes (the names are in
#     src/platform/RuntimeError.h and src/core/MessageIds.h).
# Each finding is printed as "file:line: function: text".
set -euo pipefail
cd "$(dirname "$0")/.."

# The catch-all sites allowed, as "file function" (the function that holds the catch).
allowed=(
    "src/app/Application.cpp Application::notify"  # the top of the event loop
    "src/platform/Shell.cpp Operation::Run"        # the shell operation's worker
    "src/platform/ShellCopy.cpp Operation::Work"   # the tree copy's workers
    "src/platform/Shell.cpp Operation::FailFromThread"  # a worker's failure, recorded without its text
    "src/entries/InTheFolder.cpp Work"             # the folder walk's workers
    "src/platform/Removals.cpp Run"                # the thread that removes our own scratch
)

mapfile -t files < <(find src -name '*.cpp' -o -name '*.h' | sort)

# Prints "file:line: function: text" for every catch-all, with the function that holds it: the
# nearest definition still open above it (lambdas are looked through).
catch_sites() {
    awk -f scripts/functions-of.awk "$@" |
        awk -F'\t' '$4 ~ /catch *\( *(\.\.\.|(const +)?std::exception *&?[^)]*)\)/ {
            print $1 ":" $2 ": " $3 ": " $4
        }'
}

status=0
while IFS= read -r finding; do
    file=${finding%%:*}
    fn=$(sed -E 's/^[^:]+:[0-9]+: ([^:]+(::[^:]+)*): .*/\1/' <<<"$finding")
    ok=0
    for site in "${allowed[@]}"; do
        [ "$site" = "$file $fn" ] && ok=1
    done
    if [ "$ok" -eq 0 ]; then
        echo "check-errors: a catch of everything outside the allowed sites: $finding" >&2
        status=1
    fi
done < <(catch_sites "${files[@]}")

own=$(grep -nE '^[^/]*\b(void|bool|auto|int)\s+(Quiet|Attempt|Proceed)\s*\(' "${files[@]}" |
    grep -v '^src/core/StepPolicy.h:' || true)
if [ -n "$own" ]; then
    echo "check-errors: a local error helper shadows tb::Quiet, tb::Attempt or tb::Proceed:" >&2
    sed 's/^/  /' <<<"$own" >&2
    status=1
fi

bare=$(grep -nE 'number\(\) *[!=<>]=? *[0-9]|RuntimeError *[({] *[0-9]|(LoadResString|ShowFileError|Passes) *\( *[0-9]|StepPolicy +\w+ *\{ *\{[^}]*\b[0-9]' \
    "${files[@]}" | grep -vE '^[^:]+:[0-9]+: *//' || true)
if [ -n "$bare" ]; then
    echo "check-errors: a bare error number or message id (use its name):" >&2
    sed 's/^/  /' <<<"$bare" >&2
    status=1
fi

if [ "$status" -eq 0 ]; then
    echo "check-errors: ${#files[@]} files keep the error rule"
fi
exit "$status"
