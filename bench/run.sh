#!/usr/bin/env bash
# Builds the benchmarks in Release (no sanitizers) and runs them.
#   bash bench/run.sh                       every tree, 5 runs, the disk cases, then the
#                                           start-up figures
#   bash bench/run.sh --trees 10k --runs 3  arguments go to bench_folder_backup; --runs to the
#                                           start-up benchmark too
#   bash bench/run.sh --startup --runs 11   the start-up figures alone, arguments to bench_startup
#   bash bench/run.sh --disks ntfs,exfat --runs 5
#                                           the no-op re-sync onto disk images alone (ntfs,
#                                           exfat, ext4), further arguments to the benchmark
#   bash bench/run.sh --help                these lines; builds and runs nothing
# Without arguments the disk cases run after the trees: each disk a sparse image of 1 GiB on a
# loop device, made and mounted here (as root; skipped, saying why, where that is refused),
# with the source on the trees' own disk (--dir, else /tmp).
set -euo pipefail
cd "$(dirname "$0")/.."
for a in "$@"; do
    if [ "$a" = "--help" ] || [ "$a" = "-h" ]; then
        sed -n '2,/^set /p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
        echo "Trees: 10k, 100k, 300k (files of 1 KiB), big (20 files of 100 MiB); sparse and"
        echo "noop on demand. Disks: ntfs (ntfs-3g), exfat (exfat-fuse), ext4."
        echo "The options of each benchmark: build-bench/bench/bench_folder_backup --help,"
        echo "build-bench/bench/bench_startup --help."
        exit 0
    fi
done
startup_only=0
disks_only=0
disks=""
[ $# -eq 0 ] && disks="ntfs,exfat"
if [ "${1:-}" = "--startup" ]; then
    startup_only=1
    shift
elif [ "${1:-}" = "--disks" ]; then
    disks_only=1
    disks="${2:?--disks needs a list: ntfs,exfat,ext4}"
    shift 2
fi
bash scripts/deps.sh
if [ "$startup_only" = 0 ] && ! command -v rsync >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y rsync
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTB_SANITIZE=OFF -DTB_BUILD_TESTS=OFF \
      -DTB_BUILD_BENCH=ON
cmake --build build-bench -j4 --target bench_folder_backup bench_startup

# The no-op re-sync of 10,000 files onto a disk of the given kind, on an image of its own.
status=0
disk_dir=""
disk_dev=""
disk_clean() {
    if [ -n "$disk_dir" ]; then
        umount "$disk_dir/mnt" 2>/dev/null || true
        if [ -n "$disk_dev" ]; then
            # A FUSE daemon lets go of the device a moment after the unmount.
            for _ in $(seq 50); do losetup -d "$disk_dev" 2>/dev/null && break; sleep 0.1; done
        fi
        rm -rf "$disk_dir"
    fi
    disk_dir=""
    disk_dev=""
}
trap disk_clean EXIT
disk_case() {
    local kind=$1 image_dir=$2
    shift 2
    echo
    echo "noop onto $kind:"
    if [ "$(id -u)" -ne 0 ]; then
        echo "  skipped: a loop mount needs root"
        return 0
    fi
    disk_dir=$(mktemp -d "$image_dir/tb-disk-XXXXXX")
    truncate -s 1G "$disk_dir/disk.img"
    mkdir "$disk_dir/mnt"
    local made=0
    case $kind in
        ntfs) mkntfs -F -Q -q "$disk_dir/disk.img" >/dev/null 2>&1 && made=1 ;;
        exfat) mkfs.exfat "$disk_dir/disk.img" >/dev/null 2>&1 && made=1 ;;
        ext4) mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$disk_dir/disk.img" >/dev/null 2>&1 && made=1 ;;
        *) echo "  unknown disk kind $kind (ntfs, exfat, ext4)"; disk_clean; return 1 ;;
    esac
    if [ "$made" = 0 ]; then
        echo "  skipped: the file system cannot be made on an image"
        disk_clean
        return 0
    fi
    if ! disk_dev=$(losetup -f --show "$disk_dir/disk.img" 2>/dev/null); then
        disk_dev=""
        echo "  skipped: no loop device is given"
        disk_clean
        return 0
    fi
    local mounted=0
    case $kind in
        ntfs) ntfs-3g "$disk_dev" "$disk_dir/mnt" 2>/dev/null && mounted=1 ;;
        exfat) mount.exfat-fuse "$disk_dev" "$disk_dir/mnt" >/dev/null 2>&1 && mounted=1 ;;
        ext4) mount -t ext4 "$disk_dev" "$disk_dir/mnt" 2>/dev/null && mounted=1 ;;
    esac
    if [ "$mounted" = 0 ]; then
        echo "  skipped: the mount of $kind is refused"
        disk_clean
        return 0
    fi
    echo "  a sparse image of 1 GiB on $disk_dev, mounted at $disk_dir/mnt"
    build-bench/bench/bench_folder_backup --trees noop --copy-dir "$disk_dir/mnt" "$@" ||
        status=$?
    disk_clean
}
# The disk cases take the number of runs and the trees' folder.
disk_args=()
image_dir=/tmp
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
    case ${args[$i]} in
        --runs) disk_args+=(--runs "${args[$((i + 1))]}") ;;
        --dir)
            disk_args+=(--dir "${args[$((i + 1))]}")
            image_dir=${args[$((i + 1))]}
            ;;
    esac
done
run_disks() {
    local kind
    for kind in ${disks//,/ }; do
        disk_case "$kind" "$image_dir" "${disk_args[@]}" || status=1
    done
}
if [ "$disks_only" = 1 ]; then
    run_disks
    exit "$status"
fi

startup_args=()
if [ "$startup_only" = 0 ]; then
    # Every benchmark takes the number of runs.
    args=("$@")
    for ((i = 0; i + 1 < ${#args[@]}; i++)); do
        if [ "${args[$i]}" = "--runs" ]; then
            startup_args=(--runs "${args[$((i + 1))]}")
        fi
    done
    build-bench/bench/bench_folder_backup "$@"
    run_disks
else
    startup_args=("$@")
fi
QT_QPA_PLATFORM=offscreen build-bench/bench/bench_startup "${startup_args[@]}"
# A real X server too (Xvfb), where it is installed.
if command -v xvfb-run >/dev/null; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
        build-bench/bench/bench_startup "${startup_args[@]}"
fi
exit "$status"
