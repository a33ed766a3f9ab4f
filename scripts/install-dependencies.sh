#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (skipped when present);
# arguments name further packages, for builds that need more.
set -euo pipefail

packages=(juce-modules-source cmake g++ make pkg-config libgtest-dev libbenchmark-dev ccache
          python3 openssl xvfb xauth x11-utils libgl1-mesa-dri mesa-utils imagemagick xdotool "$@")

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
