#!/bin/bash
# Installs the Debian packages that the given step needs, if missing.
# usage: setup-deps.sh build|test
set -euo pipefail
packages=(cmake g++ make)
if [ "${1:-build}" = test ]; then
    packages+=(libgtest-dev)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
