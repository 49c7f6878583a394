#!/bin/bash
# Installs the Debian packages (and npm packages) that the given step
# needs, if missing. Safe to run again: it installs nothing twice.
# usage: setup-deps.sh build|serve|test|bench|fuzz
#   build  the host compiler and CMake
#   serve  also lighttpd and curl, to serve the settings page
#   test   also GoogleTest and pkg-config (the install test's Makefile
#          page); for the MIPS suites Debian's cross compilers,
#          GoogleTest's sources (built for the target), musl for mipsel
#          (the static build; multiarch package musl-dev:mipsel) and
#          qemu-user; for
#          the end-to-end tests lighttpd, curl, Chromium, Node.js and the
#          locked npm packages of the browser test
#   bench  also valgrind (callgrind counts the instructions)
#   fuzz   also clang and its runtime libraries (libFuzzer, the sanitizers);
#          `test` installs them too, for the fuzz preset
set -euo pipefail
step=${1:-build}
packages=(cmake g++ make)
case $step in
build) ;;
serve) packages+=(lighttpd curl) ;;
test) packages+=(libgtest-dev googletest pkgconf g++-mipsel-linux-gnu g++-mips-linux-gnu
                 musl-dev:mipsel lighttpd curl chromium clang libclang-rt-14-dev) ;;
bench) packages+=(valgrind g++-mipsel-linux-gnu musl-dev:mipsel) ;;
fuzz) packages+=(clang libclang-rt-14-dev) ;;
*) echo "usage: $0 build|serve|test|bench|fuzz" >&2; exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${packages[@]}"; do
    installed "$p" || missing+=("$p")
done
# Either build of the user-mode emulator runs the MIPS programs.
if [ "$step" = test ] || [ "$step" = bench ]; then
    if ! installed qemu-user && ! installed qemu-user-static; then
        missing+=(qemu-user)
    fi
fi
if [ "$step" = test ] && ! command -v npm >/dev/null; then
    missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # musl for the device comes as the mipsel architecture's package.
    if [[ " ${missing[*]} " == *:mipsel* ]] && ! dpkg --print-foreign-architectures | grep -qx mipsel; then
        dpkg --add-architecture mipsel
    fi
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The browser test's Node packages, exactly as locked; again only when the
# lock file changed.
if [ "$step" = test ]; then
    e2e=$(dirname "$0")/../tests/e2e
    if ! cmp -s "$e2e/package-lock.json" "$e2e/node_modules/.installed-lock.json"; then
        (cd "$e2e" && npm ci --no-audit --no-fund --loglevel=error)
        cp "$e2e/package-lock.json" "$e2e/node_modules/.installed-lock.json"
    fi
fi
