#!/usr/bin/env bash
# Installs the Debian packages Vekr needs to build, test and run (clang and
# its runtime libraries build the sanitizer and fuzz build); does
# nothing when they are all present. Safe to run again.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config python3 clang-format git
    clang-14 libclang-rt-14-dev
    libgdal-dev gdal-bin
    libexpat1-dev
    libnetcdf-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    openmw-cs
    qt6-base-dev qt6-svg-dev qt6-qpa-plugins libqt6opengl6-dev libgsf-1-dev libgsf-bin
    xvfb libgl1-mesa-dri
    poppler-utils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
