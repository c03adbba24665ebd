#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing. Further package
# names given as arguments are installed the same way (the fuzz script asks for clang).
set -euo pipefail
# dosfstools, exfatprogs, exfat-fuse, ntfs-3g, btrfs-progs and xfsprogs make the sticks and
# disks that the tests mount on loop devices.
packages=(qt6-base-dev qt6-multimedia-dev libgtest-dev libgmock-dev cmake g++ make xvfb xauth
          fonts-arphic-uming clang-format-14 clang-tidy-14 dosfstools exfatprogs exfat-fuse
          ntfs-3g btrfs-progs xfsprogs "$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
