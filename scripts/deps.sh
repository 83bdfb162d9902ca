#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the stand-ins need, when missing.
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config git python3
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql postgresql qt6-svg-dev libqt6svg6
    libdw-dev libunwind-dev libxcb1-dev libxcb-randr0-dev libfontconfig-dev
    libopus-dev qt6-multimedia-dev libsdl2-dev opus-tools libxcb-xtest0-dev
    libsodium-dev openssl libssl-dev libcurl4-openssl-dev libarchive-dev coturn libasio-dev zlib1g-dev
    clang libclang-rt-dev
    xvfb xauth iproute2 nftables util-linux procps fonts-dejavu-core
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
