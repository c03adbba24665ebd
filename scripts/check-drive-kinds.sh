#!/usr/bin/env bash
# Keeps the drive-kind rules in the one table: what may be done on each kind of drive is read
# from src/core/DriveTable.* (applied by src/entries/DriveRules.*), and no other code in src/
# tests the kind itself. Outside the platform (src/platform/) and those files, it fails on
#   - a drive-kind constant (DRIVE_REMOVABLE, DRIVE_FIXED, ..., platform::DriveKind);
#   - the result of GetDriveType(...), Kind() or DriveColumnOf(...) compared, switched on or
#     used as an index, directly or through a variable that holds it;
#   - a drive's kind field compared with a bare number.
# Uses that show a kind and decide nothing are allowed by function below. Each finding is
# printed as "file:line: function: text". An argument names another tree to check (its src/).
# Likewise what a file system keeps (names, inode numbers) is told by its magic number only in
# the file-system table, src/platform/FileSystemKinds.cpp: no other code reads statfs's f_type.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The uses allowed, as "file function": they show a drive's kind, they decide nothing.
allowed=(
    "src/platform_ui/BrowseForFolder.cpp DriveName"  # the browse dialog's name of a drive
    "src/platform_ui/BrowseForFolder.cpp DriveIcon"  # the browse dialog's icon of a drive
)

mapfile -t files < <(find src \( -name '*.cpp' -o -name '*.h' \) |
    grep -vE '^src/platform/|^src/core/DriveTable\.(cpp|h)$|^src/entries/DriveRules\.(cpp|h)$' |
    sort)

findings=$(perl -e '
use strict;
use warnings;

my $args = qr/(?<a>\((?:[^()]++|(?&a))*\))/;
# A call that answers a drive kind, or a table column chosen by it.
my $call = qr/\b(?:(?:\w+::)*GetDriveType\s*$args|Kind\s*\(\s*\)|(?:\w+::)*DriveColumnOf\s*$args)/;
# What may stand before such a call: an object, a call answering one, a qualifier.
my $recv = qr/(?:[\w:]+\s*(?:$args)?\s*(?:\.|->)\s*)*/;
my $cmp = qr/(?:==|!=|<=|>=|(?<![<\-])<(?![<=])|(?<![>\-])>(?![>=]))/;
my $constant = qr/\b(?:DRIVE_(?:UNKNOWN|NO_ROOT_DIR|REMOVABLE|FIXED|REMOTE|CDROM|RAMDISK)|DriveKind)\b/;
my $control = qr/^(?:if|for|while|switch|catch|return|else|do|case|try|namespace|class|struct|enum)\b/;

# The function that holds line $i: a definition on that line itself, else the nearest
# definition above whose block encloses it.
sub function_of {
    my ($lines, $i) = @_;
    (my $self = $lines->[$i]) =~ s/^\s+//;
    if ($self !~ $control && $self =~ /^[\w:<>,*&~ ]*?[\w>*&]\s+([\w:~]+)\s*\([^;{]*\)\s*(?:const\s*)?(?:noexcept\s*)?\{/) {
        return $1;
    }
    my ($limit) = $lines->[$i] =~ /^( *)/;
    $limit = length $limit;
    for (my $k = $i - 1; $k >= 0; --$k) {
        my $l = $lines->[$k];
        next if $l =~ /^\s*$/;
        my ($ind) = $l =~ /^( *)/;
        $ind = length $ind;
        next if $ind >= $limit;
        (my $t = $l) =~ s/^\s+//;
        if ($t !~ $control && $t !~ /^[^(]*=/ && $t =~ /^[\w:<>,*&~ ]*?([\w:~]+)\s*\(/) {
            return $1;
        }
        $limit = $ind;
    }
    return "(file level)";
}

for my $file (@ARGV) {
    open my $fh, "<", $file or die "$file: $!";
    local $/;
    my $text = <$fh>;
    close $fh;
    # Comments, strings and character literals go; the lines stay where they were.
    $text =~ s{/\*.*?\*/|//[^\n]*|"(?:[^"\\\n]|\\.)*"|\x27(?:[^\x27\\\n]|\\.)+\x27}{
        my $m = $&; $m =~ /^\/[\/*]/ ? ($m =~ tr/\n//cdr) : substr($m, 0, 1) x 2
    }gse;
    my @lines = split /\n/, $text, -1;
    my %held;  # "function variable" of the variables that hold a drive kind
    for my $i (0 .. $#lines) {
        my $l = $lines[$i];
        if ($l =~ /\b(?:auto|int|unsigned|DriveKind|DriveColumn)\s*&?\s+(\w+)\s*[={(][^;]*$call/) {
            $held{function_of(\@lines, $i) . " " . $1} = 1;
        }
    }
    for my $i (0 .. $#lines) {
        my $l = $lines[$i];
        my $hit = $l =~ $constant
            || $l =~ /$call\s*$cmp/
            || $l =~ /$cmp\s*$recv$call/
            || $l =~ /\bswitch\s*\(.*$call/
            || $l =~ /\[\s*$recv$call\s*\]/
            || $l =~ /(?:\.|->)kind\s*(?:==|!=)\s*\d|\d\s*(?:==|!=)\s*[\w:]+(?:\.|->)kind\b/;
        my $fn;
        if (!$hit && %held) {
            $fn = function_of(\@lines, $i);
            for my $key (keys %held) {
                my ($f, $v) = split / /, $key;
                next unless $f eq $fn;
                if ($l =~ /\b\Q$v\E\s*$cmp|$cmp\s*\Q$v\E\b|\bswitch\s*\(\s*\Q$v\E\s*\)|\[\s*\Q$v\E\s*\]/) {
                    $hit = 1;
                }
            }
        }
        next unless $hit;
        $fn //= function_of(\@lines, $i);
        (my $shown = $l) =~ s/^\s+|\s+$//g;
        print "$file:" . ($i + 1) . ": $fn: $shown\n";
    }
}
' "${files[@]}")

status=0
while IFS= read -r finding; do
    [ -n "$finding" ] || continue
    file=${finding%%:*}
    fn=$(sed -E 's/^[^:]+:[0-9]+: ([^ ]+): .*/\1/' <<<"$finding")
    ok=0
    for site in "${allowed[@]}"; do
        [ "$site" = "$file $fn" ] && ok=1
    done
    if [ "$ok" -eq 0 ]; then
        echo "check-drive-kinds: a test of the drive kind outside the table (give the use a rule in src/core/DriveTable.*): $finding" >&2
        status=1
    fi
done <<<"$findings"

if fs_hits=$(grep -rnE --include='*.cpp' --include='*.h' '\bf_type\b' src |
             grep -v '^src/platform/FileSystemKinds\.cpp:' | grep -vE '^[^:]+:[0-9]+:\s*//'); then
    while IFS= read -r hit; do
        echo "check-drive-kinds: a file system told by its magic number outside the table (give it a row in src/platform/FileSystemKinds.cpp): $hit" >&2
    done <<<"$fs_hits"
    status=1
fi

if [ "$status" -eq 0 ]; then
    echo "check-drive-kinds: ${#files[@]} files leave the drive kinds to the table"
fi
exit "$status"
