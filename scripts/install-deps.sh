#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test tools is missing. Safe to run again.
# With package names as arguments it installs those instead (the benchmark brings its own).
set -euo pipefail
default_packages=(cmake ninja-build g++ git zlib1g-dev libgtest-dev googletest
          g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 xvfb xauth x11-utils fonts-wine
          clang libclang-rt-14-dev util-linux osslsigncode openssl binutils-mingw-w64-x86-64)
if [ $# -gt 0 ]; then packages=("$@"); else packages=("${default_packages[@]}"); fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
