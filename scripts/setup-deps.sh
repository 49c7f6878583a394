#!/bin/bash
# Installs the Debian packages that the given step needs, if missing.
# usage: setup-deps.sh build|test|bench
#   build  the host compiler and CMake
#   test   also GoogleTest, and for the MIPS suites Debian's cross
#          compilers, GoogleTest's sources (built for the target) and
#          qemu-user to run them
#   bench  also valgrind (callgrind counts the instructions)
set -euo pipefail
step=${1:-build}
packages=(cmake g++ make)
case $step in
build) ;;
test) packages+=(libgtest-dev googletest g++-mipsel-linux-gnu g++-mips-linux-gnu) ;;
bench) packages+=(valgrind g++-mipsel-linux-gnu) ;;
*) echo "usage: $0 build|test|bench" >&2; exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
# Either build of the user-mode emulator runs the MIPS programs.
if [ "$step" != build ] && ! installed qemu-user && ! installed qemu-user-static; then
    missing+=(qemu-user)
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
